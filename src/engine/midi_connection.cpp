#include "engine/midi_connection.h"

#include <utility>

#include "engine/events.h"

namespace trovix {

std::optional<MidiConnection> connect_midi_output(MidiBackend& backend, EventSink& events,
                                                  const std::optional<std::string>& preferred,
                                                  Guarded<MidiStatus>& status) {
  auto opened = open_midi_output(backend, preferred);
  MidiStatus next;
  std::optional<MidiConnection> connection;
  if (opened) {
    next = {true, opened->port_name, std::nullopt};
    connection = std::move(*opened);
  } else {
    emit_engine_notice(events, std::string(INPUT_ONLY_PREFIX) + opened.error());
    next = {false, std::nullopt, opened.error()};
  }
  // A poisoned record is left as it is; the page still hears the outcome.
  if (auto record = status.lock()) **record = next;
  events.emit(event_name::MIDI_STATUS, midi_status_json(next));
  return connection;
}

}  // namespace trovix
