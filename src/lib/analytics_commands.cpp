#include "lib/analytics_commands.h"

#include "analytics/analytics.h"
#include "analytics/device_id.h"

namespace trovix {

void track(Analytics& analytics, std::string_view event, const Json& props) {
  // Run-time properties keep their keys in byte order: rebuild the value in that form.
  analytics.track(event, Properties::parse(to_compact_json(props)));
}

void analytics_flag(Analytics& analytics, std::string_view name) { (void)analytics.flag(name); }

Result<std::string> get_device_id(const std::filesystem::path& mapping_path) { return get_or_create_device_id(mapping_path); }

}  // namespace trovix
