#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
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

namespace {

constexpr int TEMPORARY_NAME_TRIES = 16;

std::string temporary_prefix(std::string_view file_name) { return "." + std::string(file_name) + ".tmp-"; }

std::uint64_t unpredictable_token() {
  thread_local std::mt19937_64 random([] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }());
  return random();
}

// Flushes a folder's entries, so that a rename in it survives a power loss.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view contents) {
  return write_file_atomic(path, contents, unpredictable_token);
}

Status write_file_atomic(const fs::path& path, std::string_view contents, const NameTokens& tokens) {
  fs::path temp = path;
  int fd = -1;
  // A name that is taken (left by a save that was cut short, or another process) is skipped.
  for (int attempt = 0; fd < 0 && attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    char token[17];
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(tokens()));
    temp.replace_filename(temporary_prefix(path.filename().string()) + token);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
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
  sync_folder(path.parent_path());
  return {};
}

void remove_leftover_temporaries(const fs::path& folder, std::span<const std::string_view> file_names) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (std::string_view file_name : file_names) {
      if (!name.starts_with(temporary_prefix(file_name))) continue;
      std::error_code ignored;
      fs::remove(it->path(), ignored);
      break;
    }
  }
}

void set_aside_if_unreadable(const fs::path& path,
                             const std::function<bool(std::string_view)>& readable) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return;
  auto text = read_file(path);
  if (text && readable(*text)) return;
  set_aside(path);
}

void set_aside(const fs::path& path) {
  fs::path aside = path;
  aside += ".bad";
  std::error_code ec;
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
