#pragma once
// Commands for the pad: its published status, the debug flag, the per-device button overrides
// and rumble. A poisoned lock never stops them: each answers a default or skips the record.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "lib/app_state.h"

namespace trovix {

class Analytics;

PadStatus pad_status(AppState& state);
bool get_debug(AppState& state);
void set_debug(AppState& state, bool on);
ButtonOverrides get_device_overrides(AppState& state, std::string_view device_key);
bool set_device_override(AppState& state, std::string_view device_key, std::string_view code,
                         std::string_view control);
void clear_device_overrides(AppState& state, std::string_view device_key);
// One rumble pulse of this strength on the pad channel.
void pulse_rumble(AppState& state, std::uint8_t strength);
// Plays the pattern after the reply; "off" does nothing at all.
void preview_rumble(AppState& state, Analytics& analytics, Rumble rumble);

}  // namespace trovix
