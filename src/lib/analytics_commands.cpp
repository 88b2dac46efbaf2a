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

namespace {

CommandOutcome track_command(CommandArgs& a) {
  auto event = a.text("event");
  auto props = a.any("props");
  auto analytics = a.analytics();
  if (!a.ok()) return command_reply::rejected(a);
  track(*analytics, event, props);
  return command_reply::nothing();
}

CommandOutcome analytics_flag_command(CommandArgs& a) {
  auto name = a.text("name");
  auto analytics = a.analytics();
  if (!a.ok()) return command_reply::rejected(a);
  analytics_flag(*analytics, name);
  return command_reply::nothing();
}

CommandOutcome get_device_id_command(CommandArgs& a) {
  auto path = a.path();
  if (!a.ok()) return command_reply::rejected(a);
  auto id = get_device_id(path);
  if (!id) return Result<Json>(make_error(id.error()));
  return command_reply::value(std::move(*id));
}

const Command ANALYTICS_COMMANDS[] = {
    {"track", track_command},
    {"analytics_flag", analytics_flag_command},
    {"get_device_id", get_device_id_command},
};

}  // namespace

std::span<const Command> analytics_command_rows() { return ANALYTICS_COMMANDS; }

}  // namespace trovix
