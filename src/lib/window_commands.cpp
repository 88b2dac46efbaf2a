#include "lib/window_commands.h"

#include "core/log.h"
#include "platform/launcher.h"

namespace trovix {

void set_aspect_ratio(double, double) {}

void open_config_dir(const std::filesystem::path& mapping_path, const ProgramStarter& start) {
  log_if_failed(start(show_folder_command(configuration_folder_of(mapping_path))), "the file manager did not start");
}

namespace {

CommandOutcome set_aspect_ratio_command(CommandArgs& a) {
  auto width = a.number("width");
  auto height = a.number("height");
  if (!a.ok()) return command_reply::rejected(a);
  set_aspect_ratio(width, height);
  return command_reply::nothing();
}

CommandOutcome open_config_dir_command(CommandArgs& a) {
  return with_state(a, [](AppState& s) {
    open_config_dir(s.mapping_path, system_program_starter());
    return command_reply::nothing();
  });
}

const Command WINDOW_COMMANDS[] = {
    {"set_aspect_ratio", set_aspect_ratio_command},
    {"open_config_dir", open_config_dir_command},
};

}  // namespace

std::span<const Command> window_command_rows() { return WINDOW_COMMANDS; }

}  // namespace trovix
