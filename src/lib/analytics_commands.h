#pragma once
// Commands for usage recording and the installation identifier.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "lib/command_table.h"

namespace trovix {

class Analytics;

void track(Analytics& analytics, std::string_view event, const Json& props);
void analytics_flag(Analytics& analytics, std::string_view name);
Result<std::string> get_device_id(const std::filesystem::path& mapping_path);

// The rows of this subject's commands, in table order.
std::span<const Command> analytics_command_rows();

}  // namespace trovix
