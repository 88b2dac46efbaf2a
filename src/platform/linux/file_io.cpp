/*
 * Puts a new file in an old one's place so that a crash leaves one or the other whole. The caller
 * writes and flushes the new file first, then renames it over the target. A failed step takes
 * errno before its cleanup, because close and unlink can overwrite it.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace trovix {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Flushes a folder's entries, so that a rename in it survives a power loss.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already happened by now, so a folder that cannot be flushed is not reported.
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::error_code write_new_file_flushed(const std::filesystem::path& path, std::string_view contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  auto fail = [&](std::error_code error) {
    ::close(fd);
    ::unlink(path.c_str());
    return error;
  };
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    // A write may take fewer bytes than offered; the next one starts where it stopped.
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(last_error());
  // Linux frees the descriptor even when close fails, so fail, which would close it again, is not
  // used here.
  if (::close(fd) != 0) {
    const auto error = last_error();
    ::unlink(path.c_str());
    return error;
  }
  return {};
}

std::error_code rename_over_flushed(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const auto error = last_error();
    ::unlink(from.c_str());
    return error;
  }
  sync_folder(to.parent_path());
  return {};
}

bool nothing_at_path(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

}  // namespace trovix
