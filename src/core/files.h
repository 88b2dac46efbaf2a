#pragma once
// File reading and safe file replacement for the configuration folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace trovix {

// The whole content of a file, or why it could not be read.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates the folder that holds `path`, with every missing folder above it.
Status create_parent_folders(const std::filesystem::path& path);

// Replaces the file's whole content so that a crash at any moment leaves either the old or
// the new content: a temporary file beside it, ".<name>.tmp-<token>", is created (never an
// existing one), written, flushed to disk and renamed over it, and the rename is flushed too.
// Does not create the folder.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents);

// Where the tokens of temporary names come from: unpredictable ones, unless a test gives its own.
using NameTokens = std::function<std::uint64_t()>;
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                         const NameTokens& tokens);

// Removes the temporary files that saves of these files in `folder` left when they were cut
// short. Only at start-up, before anything saves.
void remove_leftover_temporaries(const std::filesystem::path& folder,
                                 std::span<const std::string_view> file_names);

// Moves a file to "<name>.bad", replacing an older one.
void set_aside(const std::filesystem::path& path);

// Moves a file that exists but cannot be read, or whose content `readable` rejects, to
// "<name>.bad" (replacing an older one), so that the next write does not destroy it.
void set_aside_if_unreadable(const std::filesystem::path& path,
                             const std::function<bool(std::string_view)>& readable);

// set_aside_if_unreadable, then write_file_atomic: the save every stored file goes through.
Status replace_file(const std::filesystem::path& path, std::string_view contents,
                    const std::function<bool(std::string_view)>& readable);

// The path of a file that lies beside `anchor` in the same folder.
std::filesystem::path sibling_path(const std::filesystem::path& anchor, std::string_view file_name);

}  // namespace trovix
