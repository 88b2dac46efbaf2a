#pragma once
// The installation identifier: one random id per installation, kept in the plain-text file
// device_id beside mapping.json.

#include <filesystem>
#include <string>

#include "core/result.h"

namespace trovix {

// A random UUID version 4 from the operating system's secure random source, in lower-case
// hyphenated form (36 characters); the system's error when that source fails.
Result<std::string> new_uuid_v4();

// The trimmed content of device_id when it is UTF-8 and not blank; otherwise a new UUID
// written there without a line break (the folder is not created; a failed write is ignored,
// so the next call makes another one). Fails, without throwing, only when no random id can be made.
Result<std::string> get_or_create_device_id(const std::filesystem::path& mapping_path);

}  // namespace trovix
