#include "platform/launcher.h"
#include "platform/linux/spawn.h"

#include <dirent.h>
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

// Marks every descriptor from 3 up close-on-exec, whoever opened it; false when that cannot be
// done. Runs between fork and exec, so only async-signal-safe calls.
bool close_on_exec_from_3() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return true;
  // Kernels before 5.11 know no such flag: each descriptor that /proc lists, one by one.
  const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  alignas(dirent64) char buffer[4096];
  bool done = true;
  for (;;) {
    const ssize_t got = ::getdents64(listing, buffer, sizeof buffer);
    if (got <= 0) {
      done = done && got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      int fd = 0;
      const char* digit = entry->d_name;
      for (; *digit >= '0' && *digit <= '9'; ++digit) fd = fd * 10 + (*digit - '0');
      if (*digit != '\0' || digit == entry->d_name || fd < 3 || fd == listing) continue;
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) done = false;
    }
  }
  ::close(listing);
  return done;
}

// Whether the held program is a script ("#!"): its interpreter reads it through /dev/fd/N.
bool is_script(int program) {
  char start[2] = {};
  ssize_t got;
  while ((got = ::pread(program, start, sizeof start, 0)) < 0 && errno == EINTR) {
  }
  return got == 2 && start[0] == '#' && start[1] == '!';
}

}  // namespace

Status spawn_detached(const std::string& name, char* const* argv, int program) {
  // Everything the children use is prepared before fork: they only call async-signal-safe
  // functions.
  const int null = program >= 0 ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  const bool script = program >= 0 && is_script(program);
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
        // Every other descriptor closes with the exec, whoever opened it without O_CLOEXEC;
        // a script's interpreter opens the script through the one it is named by, which stays.
        errno = 0;
        if (close_on_exec_from_3() && (!script || ::fcntl(program, F_SETFD, 0) == 0))
          ::fexecve(program, argv, environ);
        if (errno == 0) errno = EBADF;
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
