/*
 * Reads whole files and replaces them by way of a temporary sibling. replace_file first judges
 * what is on disk, moves it aside if it is rejected, then lets write_file_atomic fill a new
 * sibling and rename it over the target. The writer and the start-up cleaner share one name
 * prefix. Reads and writes report failures with path and cause; cleaning and setting aside report
 * nothing.
 */
#include "core/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/file_io.h"

namespace trovix {
namespace fs = std::filesystem;

namespace {

Error io_error(std::string_view what, const fs::path& path, int err) {
  return make_error(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

Error io_error(std::string_view what, const fs::path& path, std::error_code error) {
  return make_error(std::string(what) + " " + path.string() + ": " + error.message());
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
  // A bare name such as "a.json" has no parent part, so there is nothing to create.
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

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view contents) {
  return write_file_atomic(path, contents, unpredictable_token);
}

Status write_file_atomic(const fs::path& path, std::string_view contents, const NameTokens& tokens) {
  fs::path temp = path;
  // Starting from file_exists lets the loop run once; any other result, success included, ends it.
  // After 16 taken names that error remains and is reported.
  std::error_code written = std::make_error_code(std::errc::file_exists);
  // A name that is taken (left by a save that was cut short, or another process) is skipped.
  for (int attempt = 0; written == std::errc::file_exists && attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    // Sixteen hex digits and the closing NUL: a token of 255 gives "00000000000000ff".
    char token[17];
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(tokens()));
    // Only the last path part changes, so the later rename stays within one folder.
    temp.replace_filename(temporary_prefix(path.filename().string()) + token);
    written = write_new_file_flushed(temp, contents);
  }
  if (written) return io_error("cannot write", path, written);
  if (auto renamed = rename_over_flushed(temp, path)) return io_error("cannot replace", path, renamed);
  return {};
}

void remove_leftover_temporaries(const fs::path& folder, std::span<const std::string_view> file_names) {
  std::error_code ec;
  // increment(ec) ends the loop on an error where ++ would throw; a missing folder ends it at
  // once.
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
  // symlink_status does not follow links, so a dangling link counts as existing and is set aside.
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
  // Must come before the write, whose rename would destroy the rejected content.
  set_aside_if_unreadable(path, readable);
  return write_file_atomic(path, contents);
}

fs::path sibling_path(const fs::path& anchor, std::string_view file_name) {
  fs::path result = anchor;
  result.replace_filename(fs::path(std::string(file_name)));
  return result;
}

}  // namespace trovix
