/*
 * Opens the MIDI output and makes the outcome known in two places, the shared status record and an
 * event to the page. The first attempt reports success and failure alike, a loss is reported with
 * its reason, and a reconnect attempt speaks up only if it succeeds. The opened connection goes to
 * the caller; nothing here keeps it.
 */
#include "engine/midi_connection.h"

#include <utility>

#include "engine/events.h"

namespace trovix {
namespace {

// The record is written before the event goes out, so a page that asks for the status on hearing
// it finds the new one.
void publish(EventSink& events, Guarded<MidiStatus>& status, const MidiStatus& next) {
  // A poisoned record is left as it is; the page still hears the outcome.
  if (auto record = status.lock()) **record = next;
  events.emit(event_name::MIDI_STATUS, midi_status_json(next));
}

}  // namespace

std::optional<MidiConnection> connect_midi_output(MidiBackend& backend, EventSink& events,
                                                  const std::optional<std::string>& preferred,
                                                  Guarded<MidiStatus>& status) {
  auto opened = open_midi_output(backend, preferred);
  MidiStatus next;
  std::optional<MidiConnection> connection;
  if (opened) {
    // The port name is copied here, before the connection it belongs to is moved away.
    next = {true, opened->port_name, std::nullopt};
    connection = std::move(*opened);
  } else {
    emit_engine_notice(events, std::string(INPUT_ONLY_PREFIX) + opened.error());
    next = {false, std::nullopt, opened.error()};
  }
  publish(events, status, next);
  return connection;
}

std::string lost_output_message(std::string_view port, std::string_view why) {
  std::string text = "MIDI port \"";
  text.append(port).append("\" was lost: ").append(why).append(".");
  return text;
}

void report_lost_output(EventSink& events, Guarded<MidiStatus>& status, std::string_view port,
                        std::string_view why) {
  std::string message = lost_output_message(port, why);
  // The notice takes a copy of the message, so it has to come before the message is moved into the
  // status.
  emit_engine_notice(events, std::string(LOST_PREFIX) + message);
  publish(events, status, {false, std::nullopt, std::move(message)});
}

std::optional<MidiConnection> reconnect_midi_output(MidiBackend& backend, EventSink& events,
                                                    const std::optional<std::string>& preferred,
                                                    Guarded<MidiStatus>& status) {
  auto opened = open_midi_output(backend, preferred);
  if (!opened) return std::nullopt;
  publish(events, status, {true, opened->port_name, std::nullopt});
  return std::move(*opened);
}

}  // namespace trovix
