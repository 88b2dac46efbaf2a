/*
 * Names the system and ends the process; the dialog and log hooks are empty.
 */
#include "platform/system.h"

#include <cstdlib>

namespace trovix {

std::string_view system_name() { return "linux"; }

void show_fatal_error(std::string_view, std::string_view) {}
void show_fatal_error(std::string_view, std::string_view, std::string_view, std::string_view) {}
void set_error_dialogs(bool) {}

// Runs no atexit handlers; unflushed stdio buffers are lost.
void end_process(int code) { std::_Exit(code); }
void route_log_without_terminal() {}

}  // namespace trovix
