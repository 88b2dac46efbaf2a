#pragma once
// A real process that runs under a chosen program name until the test ends: a copy of
// `sleep` under that name, started by its full path, stopped by its process id.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

extern char** environ;

namespace trovix {

class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    program_ = folder_.path() / name;
    std::filesystem::copy_file("/bin/sleep", program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    std::string path = program_.string(), seconds = "600";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~NamedProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  TempDir folder_;
  std::filesystem::path program_;
  pid_t pid_ = -1;
};

}  // namespace trovix
