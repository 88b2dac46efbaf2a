#pragma once
// The operating system's side of a safe file replacement: a new file written and flushed to
// disk, then renamed over the old one, with the rename flushed too. Errors are the system's.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace trovix {

// Creates `path` (never an existing file: a taken name fails with std::errc::file_exists),
// writes `contents` and flushes them to disk. On any other failure the new file is removed.
std::error_code write_new_file_flushed(const std::filesystem::path& path, std::string_view contents);

// Renames `from` over `to` in one step, then flushes the folder of `to` so that the rename
// survives a power loss. When the rename fails, `from` is removed.
std::error_code rename_over_flushed(const std::filesystem::path& from, const std::filesystem::path& to);

// True only when the system reports that nothing exists at `path`; false when something is
// there or its metadata cannot be read for another reason (a permission, an I/O error).
bool nothing_at_path(const std::filesystem::path& path);

}  // namespace trovix
