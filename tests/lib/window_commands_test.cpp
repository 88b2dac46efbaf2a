/*
 * Checks that open_config_dir, given the mapping file's path, hands its launcher callback the
 * command that shows the containing folder, without starting a process.
 */
#include "lib/window_commands.h"

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "platform/launcher.h"

namespace trovix {
namespace {

TEST(WindowCommands, OpenConfigDirShowsTheFolder) {
  CommandFixture f;
  std::vector<std::string> started;
  open_config_dir(f.mapping_path, [&](const std::vector<std::string>& argv) {
    started = argv;
    return Status{};
  });
  EXPECT_EQ(started, show_folder_command(f.folder));
}

}  // namespace
}  // namespace trovix
