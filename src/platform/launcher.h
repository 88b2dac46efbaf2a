#pragma once
// Starting other programs: always with an argument vector, never through a shell, and never
// waiting for them to finish.

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace trovix {

// Starts argv[0] (looked up in PATH when it has no slash) with these arguments, detached: the
// program becomes a child of the system, so it is reaped without us. Returns once the program
// has been executed, or the reason it could not be.
Status start_detached(const std::vector<std::string>& argv);

// The argument vectors that show a folder, or one file selected in its folder, in the
// desktop's file manager.
std::vector<std::string> show_folder_command(const std::filesystem::path& folder);
std::vector<std::string> show_file_command(const std::filesystem::path& file);

}  // namespace trovix
