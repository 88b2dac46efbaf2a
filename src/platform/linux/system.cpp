#include "platform/system.h"

namespace trovix {

std::string_view system_name() { return "linux"; }

}  // namespace trovix
