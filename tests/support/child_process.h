#pragma once
// A program a test starts and always ends: started from an argument vector (never a shell),
// with the environment and the standard streams the test chooses, and stopped with SIGTERM, a
// bounded wait, then SIGKILL, and reaped. On Windows it takes arguments only, and stopping
// terminates the process.

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows/command_line.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace trovix {

#ifdef _WIN32

class ChildProcess {
 public:
  // argv[0] is looked up as Windows does; started() says whether it ran.
  explicit ChildProcess(const std::vector<std::string>& argv) {
    std::wstring line = windows_command_line(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
      process_ = {};
    if (process_.hThread) CloseHandle(process_.hThread);
  }
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_.hProcess != nullptr; }
  unsigned long pid() const { return process_.dwProcessId; }

  // Terminates the process and waits for it, at most `grace`.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) {
    if (!process_.hProcess) return;
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, static_cast<DWORD>(grace.count()));
    CloseHandle(process_.hProcess);
    process_.hProcess = nullptr;
  }

 private:
  PROCESS_INFORMATION process_{};
};

#else

// Where one of the child's standard streams goes.
struct Redirect {
  enum class Kind { Inherit, Null, File, AppendFile, Pipe, Stdout };
  Kind kind = Kind::Inherit;
  std::filesystem::path file;

  static Redirect inherit() { return {}; }
  static Redirect null() { return {Kind::Null, {}}; }
  static Redirect to_file(std::filesystem::path path) { return {Kind::File, std::move(path)}; }  // truncated
  static Redirect append_to(std::filesystem::path path) { return {Kind::AppendFile, std::move(path)}; }
  static Redirect pipe() { return {Kind::Pipe, {}}; }  // stdout only: read it with read_output()
  static Redirect to_stdout() { return {Kind::Stdout, {}}; }  // stderr only: wherever stdout goes
};

// What a child gets besides its arguments, set in a chain: ChildOptions().out(...).err(...).
struct ChildOptions {
  // The whole environment ("NAME=value"); the test's own when empty.
  ChildOptions& env(std::vector<std::string> vars) {
    environment = std::move(vars);
    return *this;
  }
  ChildOptions& in(Redirect r) {
    redirects[0] = std::move(r);
    return *this;
  }
  ChildOptions& out(Redirect r) {
    redirects[1] = std::move(r);
    return *this;
  }
  ChildOptions& err(Redirect r) {
    redirects[2] = std::move(r);
    return *this;
  }
  // Its own process group: stopping it ends the group, so what it starts ends with it.
  ChildOptions& own_group() {
    group = true;
    return *this;
  }
  // Sent to the child when the test process dies (a time-out kills it), so nothing outlives it.
  ChildOptions& parent_death_signal(int signal) {
    death_signal = signal;
    return *this;
  }
  // Descriptors it keeps under their numbers (a pipe named on its command line); every other
  // descriptor of the test's is closed for it.
  ChildOptions& keep(std::vector<int> fds) {
    keep_fds = std::move(fds);
    return *this;
  }

  std::vector<std::string> environment;
  Redirect redirects[3];
  bool group = false;
  int death_signal = 0;
  std::vector<int> keep_fds;
};

// How a child ended: its exit code, or the signal that ended it (code -1).
struct ChildExit {
  int code = -1;
  int signal = 0;
  bool success() const { return code == 0; }
  std::string text() const { return code >= 0 ? std::to_string(code) : "signal " + std::to_string(signal); }
};

class ChildProcess {
 public:
  // argv[0] is looked up in PATH when it has no slash. started() says whether it was executed;
  // error() says why not.
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {}) {
    start(argv, options);
  }
  ~ChildProcess() {
    stop();
    if (output_ >= 0) ::close(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Sends `signal` to the child (its group when it has one) while it has not been reaped.
  void signal(int signal) const {
    if (pid_ > 0 && !exit_) ::kill(group_ ? -pid_ : pid_, signal);
  }

  // How it ended, once it has; never waits.
  std::optional<ChildExit> poll() {
    if (pid_ > 0 && !exit_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_ = decode(status);
    }
    return exit_;
  }

  // Waits at most `timeout` for it to end.
  std::optional<ChildExit> wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!poll() && pid_ > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return exit_;
  }

  // SIGTERM, at most `grace` to end, then SIGKILL; reaped in any case. With its own group,
  // what is left of the group is killed too.
  std::optional<ChildExit> stop(std::chrono::milliseconds grace = std::chrono::seconds(10)) {
    if (pid_ <= 0) return exit_;
    if (!poll()) {
      if (grace.count() > 0) {
        signal(SIGTERM);
        wait_for(grace);
      }
      if (!exit_) {
        signal(SIGKILL);
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) exit_ = decode(status);
      }
    }
    if (group_) ::kill(-pid_, SIGKILL);
    group_ = false;
    return exit_;
  }

  // Ends it at once, as a crash would: SIGKILL, then reaped.
  void kill() { stop(std::chrono::milliseconds(0)); }

  // Everything it wrote to a piped stdout, up to its end (or its closing stdout).
  std::string read_output() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; output_ >= 0 && ((n = ::read(output_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR));)
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  static ChildExit decode(int status) {
    if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
    return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
  }

  // The descriptor a redirect opens in the parent, before the fork; -1 for none.
  static int open_for(const Redirect& r, bool input) {
    const int mode = input ? O_RDONLY : O_WRONLY;
    switch (r.kind) {
      case Redirect::Kind::Null: return ::open("/dev/null", mode | O_CLOEXEC);
      case Redirect::Kind::File: return ::open(r.file.c_str(), mode | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      case Redirect::Kind::AppendFile: return ::open(r.file.c_str(), mode | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      default: return -1;
    }
  }

  void start(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) {
      error_ = "no program";
      return;
    }
    // Everything is prepared before the fork: the child only calls async-signal-safe functions.
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& v : options.environment) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    char** env = options.environment.empty() ? environ : vars.data();

    const Redirect* redirects = options.redirects;
    int fds[3] = {open_for(redirects[0], true), open_for(redirects[1], false), open_for(redirects[2], false)};
    int output[2] = {-1, -1};
    if (redirects[1].kind == Redirect::Kind::Pipe && ::pipe2(output, O_CLOEXEC) == 0) fds[1] = output[1];
    if (redirects[2].kind == Redirect::Kind::Stdout) fds[2] = fds[1] >= 0 ? fds[1] : 1;
    // A failed exec writes its errno here; a successful one closes it.
    int report[2];
    const bool reporting = ::pipe2(report, O_CLOEXEC) == 0;

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (options.group) ::setpgid(0, 0);
      if (options.death_signal != 0) {
        ::prctl(PR_SET_PDEATHSIG, options.death_signal);
        if (::getppid() != parent) ::_exit(1);
      }
      // A copy made by dup2 stays open across the exec.
      for (int fd = 0; fd < 3; ++fd)
        if (fds[fd] == fd) {
          ::fcntl(fd, F_SETFD, 0);
        } else if (fds[fd] >= 0) {
          ::dup2(fds[fd], fd);
        }
      ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
      for (int fd : options.keep_fds) ::fcntl(fd, F_SETFD, 0);
      ::execvpe(args[0], args.data(), env);
      const int error = errno;
      if (reporting) (void)!::write(report[1], &error, sizeof error);
      ::_exit(127);
    }

    const int fork_error = errno;
    for (int fd : {fds[0], fds[1], redirects[2].kind == Redirect::Kind::Stdout ? -1 : fds[2]})
      if (fd >= 0) ::close(fd);
    output_ = output[0];
    int error = 0;
    ssize_t n = 0;
    if (reporting) {
      ::close(report[1]);
      while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
      }
      ::close(report[0]);
    }
    if (pid < 0) {
      error_ = std::string("fork: ") + std::strerror(fork_error);
    } else if (n == sizeof error) {
      error_ = "cannot start " + argv[0] + ": " + std::strerror(error);
      ::waitpid(pid, nullptr, 0);
    } else {
      pid_ = pid;
      group_ = options.group;
    }
  }

  pid_t pid_ = -1;
  bool group_ = false;
  int output_ = -1;
  std::optional<ChildExit> exit_;
  std::string error_;
};

#endif

}  // namespace trovix
