#pragma once
// Commands for usage recording, rumble, the window's proportions, the configuration folder
// and the installation identifier.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "lib/app_state.h"
#include "lib/preset_commands.h"

namespace trovix {

class Analytics;

void track(Analytics& analytics, std::string_view event, const Json& props);
void analytics_flag(Analytics& analytics, std::string_view name);
// One rumble pulse of this strength on the pad channel.
void pulse_rumble(AppState& state, std::uint8_t strength);
// Plays the pattern after the reply; "off" does nothing at all.
void preview_rumble(AppState& state, Analytics& analytics, Rumble rumble);
// The window keeps its size on this platform.
void set_aspect_ratio(double width, double height);
void open_config_dir(const std::filesystem::path& mapping_path, const ProgramStarter& start);
Result<std::string> get_device_id(const std::filesystem::path& mapping_path);

}  // namespace trovix
