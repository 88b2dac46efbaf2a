/*
 * Checks how names of running programs are read: program_base_name on raw command lines,
 * process_names_in on a made-up proc folder, and running_process_names on this machine's /proc.
 * The made-up folder fixes cases a live system shows only by chance, such as an empty argv[0],
 * bytes that are not UTF-8 or a process that has just ended. The live tests then compare with real
 * kernel threads and a real child.
 */
#include "platform/processes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/named_process.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the bytes can be read back at
// once.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Processes, ProgramBaseName) {
  struct Case {
    std::string_view cmdline, name;
  };
  // Explicit lengths keep the zero bytes, at which a plain literal would end. In the first row the
  // 21 bytes are cut at the first zero to "/usr/bin/reaper", and what follows the last slash is
  // "reaper".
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
  // Linux cuts comm to 15 bytes, exactly this text; the expected name is the full one from
  // cmdline.
  write(proc.path() / "1" / "comm", "Ableton Live 12\n");
  write(proc.path() / "2" / "cmdline", "");  // a kernel thread is no program: left out
  write(proc.path() / "2" / "comm", "oom_reaper\n");
  write(proc.path() / "5" / "cmdline", std::string_view("\0-x\0", 4));  // no argv[0]: the short name
  write(proc.path() / "5" / "comm", "kworker/0:1\n");
  // The byte ff is not valid UTF-8 and is expected back as U+FFFD, the bytes ef bf bd. The literal
  // is split so that the "a" isn't read as part of the hex escape.
  write(proc.path() / "3" / "cmdline", "/bin/Re\xff" "ason");
  // Not a number, so not a process.
  write(proc.path() / "self" / "cmdline", "not-a-process");
  fs::create_directories(proc.path() / "4");  // ended while we listed: nothing to read

  auto names = process_names_in(proc.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ableton Live 12 Suite.exe", "Re\xef\xbf\xbd" "ason",
                                             "kworker/0:1"}));
}

TEST(Processes, KernelThreadsOfThisMachineAreNotListed) {
  // The short names of the kernel threads in view: kthreadd and its children (a container may
  // show none).
  std::vector<std::string> kernel;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat"), comm(entry.path() / "comm");
    std::string line, name;
    // Skips entries that are no process and processes that ended after being listed.
    if (!std::getline(stat, line) || !std::getline(comm, name)) continue;
    // The name stands in parentheses and may itself contain spaces or ")", so the fields are
    // counted from the last one: "2 (kthreadd) S 0" gives state "S" and parent "0".
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    // kthreadd is process 2 and has parent 0, so it is matched by its folder name and its children
    // by their parent.
    if (parent == "2" || entry.path().filename() == "2") kernel.push_back(name);
  }
  if (kernel.empty()) GTEST_SKIP() << "no kernel threads in view";
  const auto names = running_process_names();
  for (const auto& name : kernel) EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(Processes, RealProcessKeepsItsLongName) {
  // The name has 40 bytes, of which comm keeps only "a-program-name-", so finding it whole shows
  // that it came from cmdline.
  NamedProcess child("a-program-name-longer-than-fifteen-bytes");
  ASSERT_TRUE(child.started());
  const auto names = running_process_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "a-program-name-longer-than-fifteen-bytes"), names.end());
}

}  // namespace
}  // namespace trovix
