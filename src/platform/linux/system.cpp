#include "platform/system.h"

namespace trovix {

std::string_view system_name() { return "linux"; }

void show_fatal_error(std::string_view, std::string_view) {}
void set_error_dialogs(bool) {}
void route_log_without_terminal() {}

}  // namespace trovix
