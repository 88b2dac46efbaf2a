#pragma once
// A real process that runs under a chosen program name until the test ends: a copy of
// `sleep` (on Windows, of the tests' idle program) under that name, started by its full path.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace trovix {

class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    const auto program = folder_.path() / name;
#ifdef _WIN32
    std::filesystem::copy_file(IDLE_PROGRAM, program);
    child_ = std::make_unique<ChildProcess>(std::vector<std::string>{program.string()});
#else
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    child_ = std::make_unique<ChildProcess>(std::vector<std::string>{program.string(), "600"});
    // The start returns while the kernel may still be setting up the new program's arguments:
    // its command line reads empty until then, and an empty one is a kernel thread's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // only for a hang
    while (started() && !has_command_line() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
  }

  bool started() const { return child_->started(); }
  auto pid() const { return child_->pid(); }

 private:
#ifndef _WIN32
  bool has_command_line() const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/cmdline", std::ios::binary);
    return in && std::istreambuf_iterator<char>(in) != std::istreambuf_iterator<char>();
  }
#endif

  TempDir folder_;  // removed after the process has ended
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace trovix
