#pragma once
// Which operating system this build is for.

#include <string_view>

namespace trovix {

// "linux" or "windows": the name usage events give the system.
std::string_view system_name();

}  // namespace trovix
