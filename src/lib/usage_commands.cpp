#include "lib/usage_commands.h"

#include "analytics/analytics.h"
#include "analytics/device_id.h"
#include "core/log.h"
#include "engine/engine.h"
#include "platform/launcher.h"

namespace trovix {

void track(Analytics& analytics, std::string_view event, const Json& props) {
  // Run-time properties keep their keys in byte order: rebuild the value in that form.
  analytics.track(event, Properties::parse(to_compact_json(props)));
}

void analytics_flag(Analytics& analytics, std::string_view name) { (void)analytics.flag(name); }

void pulse_rumble(AppState& state, std::uint8_t strength) {
  if (auto pad = state.pad_tx.lock()) (void)(*pad)->send(PadRumble{strength});
}

void preview_rumble(AppState& state, Analytics& analytics, Rumble rumble) {
  // The pad sender stays locked while the usage flag is raised: pad_tx, then analytics.
  if (auto pad = state.pad_tx.lock()) play_rumble(*state.rumble, **pad, rumble, &analytics);
}

void set_aspect_ratio(double, double) {}

void open_config_dir(const std::filesystem::path& mapping_path, const ProgramStarter& start) {
  log_if_failed(start(show_folder_command(configuration_folder_of(mapping_path))), "the file manager did not start");
}

Result<std::string> get_device_id(const std::filesystem::path& mapping_path) { return get_or_create_device_id(mapping_path); }

}  // namespace trovix
