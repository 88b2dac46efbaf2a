#pragma once
// Commands for usage recording and the installation identifier.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace trovix {

class Analytics;

void track(Analytics& analytics, std::string_view event, const Json& props);
void analytics_flag(Analytics& analytics, std::string_view name);
Result<std::string> get_device_id(const std::filesystem::path& mapping_path);

}  // namespace trovix
