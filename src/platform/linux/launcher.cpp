#include "platform/launcher.h"
#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace trovix {
namespace {

// Percent-encodes a path for a file:// address.
std::string file_uri(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

Status errno_error(const std::string& what, int error) {
  return make_error(what + ": " + std::strerror(error));
}

}  // namespace

Status spawn_detached(const std::string& name, char* const* argv, int program) {
  // Everything the children use is prepared before fork: they only call async-signal-safe
  // functions.
  const int null = program >= 0 ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  if (program >= 0 && null < 0) return errno_error("cannot start " + name, errno);
  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    if (null >= 0) ::close(null);
    return errno_error("cannot start " + name, error);
  }

  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (null >= 0) ::close(null);
    return errno_error("cannot start " + name, error);
  }
  if (child == 0) {
    ::close(report[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (program >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // Every other descriptor closes with the exec, whoever opened it without O_CLOEXEC.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::fexecve(program, argv, environ);
      } else {
        ::execvp(argv[0], argv);
      }
      const int error = errno;
      [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    if (grandchild < 0) {
      const int error = errno;
      [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
    }
    ::_exit(0);
  }

  ::close(report[1]);
  if (null >= 0) ::close(null);
  // The middle child ends at once; reaping it here leaves no zombie behind.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) return errno_error("cannot start " + name, error);
  return {};
}

Status start_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return make_error("no program to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return spawn_detached(argv[0], args.data(), -1);
}

std::vector<std::string> show_folder_command(const std::filesystem::path& folder) {
  return {"xdg-open", folder.string()};
}

std::vector<std::string> show_file_command(const std::filesystem::path& file) {
  // The freedesktop file-manager interface opens the folder with the file selected.
  return {"dbus-send",
          "--session",
          "--dest=org.freedesktop.FileManager1",
          "--type=method_call",
          "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1.ShowItems",
          "array:string:" + file_uri(file),
          "string:"};
}

}  // namespace trovix
