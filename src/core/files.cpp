#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace trovix {
namespace fs = std::filesystem;

namespace {

Error io_error(std::string_view what, const fs::path& path, int err) {
  return make_error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return io_error("cannot open", path, errno);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return io_error("cannot read", path, errno);
  return buffer.str();
}

Status create_parent_folders(const fs::path& path) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) return {};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return make_error("cannot create " + folder.string() + ": " + ec.message());
  return {};
}

Status write_file_atomic(const fs::path& path, std::string_view contents) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = path;
  temp.replace_filename("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                        "-" + std::to_string(counter++));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return io_error("cannot write", path, errno);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return io_error("cannot write", path, err);
  };
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return io_error("cannot write", path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return io_error("cannot replace", path, err);
  }
  return {};
}

void set_aside_if_unreadable(const fs::path& path,
                             const std::function<bool(std::string_view)>& readable) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  auto text = read_file(path);
  if (text && readable(*text)) return;
  fs::path aside = path;
  aside += ".bad";
  fs::rename(path, aside, ec);
}

Status replace_file(const fs::path& path, std::string_view contents,
                    const std::function<bool(std::string_view)>& readable) {
  set_aside_if_unreadable(path, readable);
  return write_file_atomic(path, contents);
}

fs::path sibling_path(const fs::path& anchor, std::string_view file_name) {
  fs::path result = anchor;
  result.replace_filename(fs::path(std::string(file_name)));
  return result;
}

}  // namespace trovix
