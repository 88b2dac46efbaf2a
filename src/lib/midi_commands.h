#pragma once
// Commands for the MIDI port: the ports there are, the chosen one and the output's status. A
// poisoned settings lock never stops them: each answers a default or skips the record.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/app_state.h"
#include "lib/command_table.h"
#include "midi/midi_output.h"

namespace trovix {

class Analytics;

std::vector<std::string> list_midi_ports(MidiBackend& backend);
// The system's ports, listed on a thread of their own within a bound, answered later: the
// window's thread does not wait for them.
Deferred list_system_midi_ports();
bool midi_needs_port();
std::optional<std::string> get_midi_port(AppState& state);
// Saves the port, records a change of port, and always has the engine reopen its output.
void set_midi_port(AppState& state, Analytics& analytics, std::optional<std::string> port);
MidiStatus midi_status(AppState& state);

}  // namespace trovix
