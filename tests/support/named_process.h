#pragma once
// A real process that runs under a chosen program name until the test ends: a copy of
// `sleep` (on Windows, of the tests' idle program) under that name, started by its full path,
// stopped by its process id.

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/temp_dir.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace trovix {

#ifdef _WIN32

class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    program_ = folder_.path() / name;
    std::filesystem::copy_file(IDLE_PROGRAM, program_);
    std::wstring line = L"\"" + program_.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(program_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process_)) {
      CloseHandle(process_.hThread);
    }
  }
  ~NamedProcess() {
    if (process_.hProcess) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
    }
  }
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  unsigned long pid() const { return process_.dwProcessId; }

 private:
  TempDir folder_;
  std::filesystem::path program_;
  PROCESS_INFORMATION process_{};
};

#else

class NamedProcess {
 public:
  explicit NamedProcess(const std::string& name) {
    program_ = folder_.path() / name;
    std::filesystem::copy_file("/bin/sleep", program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
    std::string path = program_.string(), seconds = "600";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // The spawn returns while the kernel may still be setting up the new program's arguments:
    // its command line reads empty until then, and an empty one is a kernel thread's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && !has_command_line() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
  bool has_command_line() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
    return in && std::istreambuf_iterator<char>(in) != std::istreambuf_iterator<char>();
  }

  TempDir folder_;
  std::filesystem::path program_;
  pid_t pid_ = -1;
};

#endif

}  // namespace trovix
