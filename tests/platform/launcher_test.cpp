/*
 * Starts real programs through start_detached and checks them from outside: by the file one
 * creates, by /proc, and by whether this process has a child left. The file manager commands are
 * only compared as argument lists and never run. has_children() asks about the whole process, so a
 * child left by other code in it would fail these tests.
 */
#include "platform/launcher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/processes.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

// Our children that have ended but were not reaped, or still run.
bool has_children() {
  // waitpid gives 0 for a child still running and an id for one that ended, which it also reaps.
  // Only -1 with ECHILD means there is none.
  return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
}

TEST(Launcher, ArgumentsReachTheProgramUntouchedByAnyShell) {
  TempDir dir;
  // A shell would split this name at the space and the semicolon and expand $HOME.
  const fs::path odd = dir.path() / "a b; touch $HOME'x'";
  ASSERT_TRUE(start_detached({"touch", odd.string()}).ok());
  EXPECT_TRUE(wait_until([&] { return fs::exists(odd); }));
  // Exactly one entry: no part of the name became a file of its own.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(has_children());
}

TEST(Launcher, DoesNotWaitForTheProgram) {
  TempDir dir;
  const fs::path program = dir.path() / "trovix-launcher-sleeper";
  // The copy's path is unique to this test, so the search through /proc can't find some other
  // sleep.
  fs::copy_file("/bin/sleep", program);
  ASSERT_TRUE(start_detached({program.string(), "600"}).ok());
  // Returned while the program still runs, and it is not our child to reap.
  EXPECT_FALSE(has_children());
  pid_t pid = -1;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string argv0;
      // Arguments in cmdline are separated by zero bytes, so this reads argv[0] alone.
      std::getline(cmdline, argv0, '\0');
      // Entries such as "self" show this test's own command line and never match, so stoi sees
      // only numeric names.
      if (argv0 == program.string()) pid = std::stoi(entry.path().filename().string());
    }
    return pid > 0;
  }));
  ::kill(pid, SIGKILL);
}

TEST(Launcher, ReportsAProgramThatCannotStart) {
  auto missing = start_detached({"/nonexistent/trovix-no-such-program"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  // An empty list names no program and must come back as an error.
  EXPECT_FALSE(start_detached({}).ok());
  EXPECT_FALSE(has_children());
}

TEST(Launcher, FileManagerCommands) {
  EXPECT_EQ(show_folder_command("/home/u/.config/app"),
            (std::vector<std::string>{"xdg-open", "/home/u/.config/app"}));
  const auto select = show_file_command("/home/u/My Presets,1/presets.json");
  // Ends the test on a wrong length before the fixed indexes below are read.
  ASSERT_EQ(select.size(), 8u);
  EXPECT_EQ(select[0], "dbus-send");
  EXPECT_EQ(select[5], "org.freedesktop.FileManager1.ShowItems");
  // dbus-send splits array items at commas: the address keeps none.
  EXPECT_EQ(select[6], "array:string:file:///home/u/My%20Presets%2C1/presets.json");
}

}  // namespace
}  // namespace trovix
