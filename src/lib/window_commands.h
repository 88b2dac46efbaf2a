#pragma once
// Commands for the window's proportions and the configuration folder.

#include <filesystem>
#include <span>

#include "lib/app_state.h"
#include "lib/preset_commands.h"

namespace trovix {

// The window keeps its size on this platform.
void set_aspect_ratio(double width, double height);
void open_config_dir(const std::filesystem::path& mapping_path, const ProgramStarter& start);
// The same with the system's file manager.
void open_configuration_folder(AppState& state);

}  // namespace trovix
