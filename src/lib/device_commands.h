#pragma once
// Commands for the MIDI port, the published pad and MIDI status, the debug flag and the
// per-device button overrides. A poisoned lock never stops them: each answers a default or
// skips the poisoned record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_state.h"
#include "midi/midi_output.h"

namespace trovix {

class Analytics;

std::vector<std::string> list_midi_ports(MidiBackend& backend);
std::optional<std::string> get_midi_port(AppState& state);
// Saves the port, records a change of port, and always has the engine reopen its output.
void set_midi_port(AppState& state, Analytics& analytics, std::optional<std::string> port);
MidiStatus midi_status(AppState& state);
PadStatus pad_status(AppState& state);
bool get_debug(AppState& state);
void set_debug(AppState& state, bool on);
ButtonOverrides get_device_overrides(const std::filesystem::path& mapping_path, std::string_view device_key);
bool set_device_override(AppState& state, std::string_view device_key, std::string_view code,
                         std::string_view control);
void clear_device_overrides(AppState& state, std::string_view device_key);

}  // namespace trovix
