/*
 * Opens the folder that holds the mapping file through a program starter; a failed start is only
 * logged, so the caller learns nothing of it.
 */
#include "lib/window_commands.h"

#include "core/log.h"
#include "platform/launcher.h"

namespace trovix {

void set_aspect_ratio(double, double) {}

void open_config_dir(const std::filesystem::path& mapping_path, const ProgramStarter& start) {
  log_if_failed(start(show_folder_command(configuration_folder_of(mapping_path))), "the file manager did not start");
}

void open_configuration_folder(AppState& state) { open_config_dir(state.mapping_path, system_program_starter()); }

}  // namespace trovix
