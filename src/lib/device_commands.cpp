/*
 * Answers the page from the shared AppState and writes its choices back. Setters that touch the
 * settings change them and save the file under one lock; a failed save is logged and the new value
 * stays in force for this run. Status reads take a snapshot and fall back to a default one.
 */
#include "lib/device_commands.h"

#include "analytics/analytics.h"
#include "core/log.h"
#include "midi/midi_port.h"

namespace trovix {

std::vector<std::string> list_midi_ports(MidiBackend& backend) { return midi_output_names(backend); }

// None means either that no port is chosen or that the settings are poisoned; the caller can't
// tell which.
std::optional<std::string> get_midi_port(AppState& state) {
  auto settings = state.settings->lock();
  if (!settings) return std::nullopt;
  return (*settings)->midi_port;
}

void set_midi_port(AppState& state, Analytics& analytics, std::optional<std::string> port) {
  bool changed = false;
  if (auto settings = state.settings->lock()) {
    // Must come before the assignment, which would make both sides equal. The port is copied here
    // because it is moved to the engine only at the end.
    changed = (*settings)->midi_port != port;
    (*settings)->midi_port = port;
    log_if_failed(save_settings(state.mapping_path, **settings), "settings.json not saved");
  }
  // Stays false when the settings are poisoned, so no event is recorded, though the engine still
  // gets the port. The event carries only what midi_port_kind makes of the port.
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

PadStatus pad_status(AppState& state) { return state.pad_status->snapshot().value_or(PadStatus{}); }

// Relaxed order makes the flag itself atomic but orders no other data, so it can't signal that
// something else is ready.
bool get_debug(AppState& state) { return state.debug->load(std::memory_order_relaxed); }

void set_debug(AppState& state, bool on) {
  // The live flag changes first and whatever happens to the file.
  state.debug->store(on, std::memory_order_relaxed);
  if (auto settings = state.settings->lock()) {
    (*settings)->debug = on;
    log_if_failed(save_settings(state.mapping_path, **settings), "settings.json not saved");
  }
}

// Reads the file on each call and not the live table in the state; an unknown device gives an
// empty set.
ButtonOverrides get_device_overrides(const std::filesystem::path& mapping_path, std::string_view device_key) {
  auto all = load_device_overrides(mapping_path);
  auto found = all.find(device_key);
  return found == all.end() ? ButtonOverrides{} : std::move(found->second);
}

bool set_device_override(AppState& state, std::string_view device_key, std::string_view code,
                         std::string_view control) {
  return remap_device_button(state.mapping_path, *state.overrides, device_key, code, control);
}

void clear_device_overrides(AppState& state, std::string_view device_key) {
  reset_device_buttons(state.mapping_path, *state.overrides, device_key);
}

}  // namespace trovix
