#pragma once
// The names of the running processes.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

// One name per running program, read from /proc: the base name of argv[0] (so long names are
// whole), else the kernel's short name. Kernel threads (no command line) are left out.
// Invalid UTF-8 is replaced by U+FFFD.
std::vector<std::string> running_process_names();

// The same for a /proc-like folder (for tests).
std::vector<std::string> process_names_in(const std::filesystem::path& proc);

// The base name of argv[0] as found in a cmdline file's bytes; empty when there is none.
// Windows programs run through a compatibility layer show a path with backslashes.
std::string program_base_name(std::string_view cmdline);

}  // namespace trovix
