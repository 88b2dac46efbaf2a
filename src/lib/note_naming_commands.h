#pragma once
// Commands for the note naming: its mode, and what DAW detection made of it.

#include <span>

#include "lib/command_table.h"

namespace trovix {

// The rows of this subject's commands, in table order.
std::span<const Command> note_naming_command_rows();

}  // namespace trovix
