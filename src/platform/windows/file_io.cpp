#include "platform/file_io.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <thread>

namespace trovix {
namespace {

std::error_code error_of(DWORD code) {
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
  return {static_cast<int>(code), std::system_category()};
}

// Another program (a virus scanner, an indexer, an editor) holding the file shows as one of
// these for as long as it holds it.
bool held_by_another_program(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

constexpr auto RENAME_RETRY_STEP = std::chrono::milliseconds(50);
constexpr int RENAME_TRIES = 20;  // about one second

}  // namespace

std::error_code write_new_file_flushed(const std::filesystem::path& path, std::string_view contents) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return error_of(GetLastError());
  auto fail = [&](DWORD code) {
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return error_of(code);
  };
  for (std::size_t done = 0; done < contents.size();) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(contents.size() - done, 1u << 30));
    if (!WriteFile(file, contents.data() + done, piece, &written, nullptr)) return fail(GetLastError());
    done += written;
  }
  if (!FlushFileBuffers(file)) return fail(GetLastError());
  if (!CloseHandle(file)) {
    const DWORD code = GetLastError();
    DeleteFileW(path.c_str());
    return error_of(code);
  }
  return {};
}

std::error_code rename_over_flushed(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Windows renames over a file only while nobody else has it open: wait briefly for them.
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < RENAME_TRIES; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(RENAME_RETRY_STEP);
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    code = GetLastError();
    if (!held_by_another_program(code)) break;
  }
  DeleteFileW(from.c_str());
  return error_of(code);
}

bool nothing_at_path(const std::filesystem::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace trovix
