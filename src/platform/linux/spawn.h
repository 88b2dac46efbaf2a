#pragma once
// Starting a program detached (a grandchild that the system reaps), shared by the launcher and
// the private download.

#include <string>

#include "core/result.h"

namespace trovix {

// Starts `argv` detached and returns once it has been executed, or why it could not be. With
// `program` at -1 argv[0] is looked up in PATH; otherwise the program held open as `program`
// is executed itself (no path, no search, no shell), with standard input and output on
// /dev/null and no other descriptor of ours; a "#!" script keeps `program` itself, which its
// interpreter reads as /dev/fd/N.
Status spawn_detached(const std::string& name, char* const* argv, int program);

}  // namespace trovix
