#include "platform/processes.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "support/named_process.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Processes, ProgramBaseName) {
  struct Case {
    std::string_view cmdline, name;
  };
  const Case cases[] = {
      {std::string_view("/usr/bin/reaper\0-new\0", 21), "reaper"},
      {std::string_view("bitwig-studio\0", 14), "bitwig-studio"},
      {"C:\\Program Files\\Image-Line\\FL Studio 2024\\FL64.exe", "FL64.exe"},
      {std::string_view("\0", 1), ""},
      {"", ""},
      {"/opt/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(program_base_name(c.cmdline), c.name) << c.cmdline;
}

TEST(Processes, NamesFromProcFolder) {
  TempDir proc;
  write(proc.path() / "1" / "cmdline", std::string_view("/opt/Ableton Live 12 Suite.exe\0--x\0", 35));
  write(proc.path() / "1" / "comm", "Ableton Live 12\n");
  write(proc.path() / "2" / "cmdline", "");  // a kernel thread: only the short name
  write(proc.path() / "2" / "comm", "kworker/0:1\n");
  write(proc.path() / "3" / "cmdline", "/bin/Re\xff" "ason");
  write(proc.path() / "self" / "cmdline", "not-a-process");
  fs::create_directories(proc.path() / "4");  // ended while we listed: nothing to read

  auto names = process_names_in(proc.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ableton Live 12 Suite.exe", "Re\xef\xbf\xbd" "ason",
                                             "kworker/0:1"}));
}

TEST(Processes, RealProcessKeepsItsLongName) {
  NamedProcess child("a-program-name-longer-than-fifteen-bytes");
  ASSERT_TRUE(child.started());
  const auto names = running_process_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "a-program-name-longer-than-fifteen-bytes"), names.end());
}

}  // namespace
}  // namespace trovix
