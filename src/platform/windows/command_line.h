#pragma once
// An argument vector as one Windows command line.

#include <string>
#include <vector>

namespace trovix {

// Each argument quoted so that the C runtime's parser (CommandLineToArgvW) gives it back
// unchanged; explorer's "/select,<path>" keeps its switch outside the quotes.
std::wstring windows_command_line(const std::vector<std::string>& argv);

}  // namespace trovix
