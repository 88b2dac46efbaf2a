#include "lib/midi_commands.h"

#include "analytics/analytics.h"
#include "engine/events.h"
#include "midi/midi_port.h"
#include "midi/port_lister.h"

namespace trovix {

std::vector<std::string> list_midi_ports(MidiBackend& backend) { return midi_output_names(backend); }

std::optional<std::string> get_midi_port(AppState& state) {
  auto settings = state.settings->lock();
  if (!settings) return std::nullopt;
  return (*settings)->midi_port;
}

void set_midi_port(AppState& state, Analytics& analytics, std::optional<std::string> port) {
  bool changed = false;
  std::optional<Status> saved;
  if (auto settings = state.settings->lock()) {
    changed = (*settings)->midi_port != port;
    (*settings)->midi_port = port;
    saved = save_settings(state.mapping_path, **settings);
  }
  if (saved) state.saves->saved("settings.json", *saved);
  if (changed) {
    Properties properties = Properties::object();
    properties["port_kind"] = midi_port_kind(port);
    analytics.track("midi_port_selected", std::move(properties));
  }
  // Sent also when nothing changed: choosing the same port again reopens it.
  if (auto engine = state.engine_tx.lock())
    (void)(*engine)->send(engine_message::SetMidiPort{std::move(port)});
}

MidiStatus midi_status(AppState& state) { return state.midi_status->snapshot().value_or(MidiStatus{}); }

namespace {

// The page waits this long at most for its answer.
constexpr std::chrono::seconds PORT_LIST_BOUND{2};

}  // namespace

Deferred list_system_midi_ports() {
  return {[](LaterAnswer answer) {
    // Never destroyed: a listing that missed its bound may still run at exit.
    static auto& lister = *new BoundedPortLister(make_system_midi_backend, PORT_LIST_BOUND);
    lister.names([answer](BoundedPortLister::Names listed) { answer(Result<Json>(Json(listed.names))); });
  }};
}

bool midi_needs_port() { return true; }

}  // namespace trovix
