#include "lib/pad_commands.h"

#include "analytics/analytics.h"
#include "engine/engine.h"
#include "engine/events.h"

namespace trovix {

PadStatus pad_status(AppState& state) { return state.pad_status->snapshot().value_or(PadStatus{}); }

bool get_debug(AppState& state) { return state.debug->load(std::memory_order_relaxed); }

void set_debug(AppState& state, bool on) {
  // The live flag changes first and whatever happens to the file.
  state.debug->store(on, std::memory_order_relaxed);
  std::optional<Status> saved;
  if (auto settings = state.settings->lock()) {
    (*settings)->debug = on;
    saved = save_settings(state.mapping_path, **settings);
  }
  if (saved) state.saves->saved("settings.json", *saved);
}

ButtonOverrides get_device_overrides(const std::filesystem::path& mapping_path, std::string_view device_key) {
  auto all = load_device_overrides(mapping_path);
  auto found = all.find(device_key);
  return found == all.end() ? ButtonOverrides{} : std::move(found->second);
}

bool set_device_override(AppState& state, std::string_view device_key, std::string_view code,
                         std::string_view control) {
  std::optional<Status> saved;
  const bool accepted = remap_device_button(state.mapping_path, *state.overrides, device_key, code, control, &saved);
  if (saved) state.saves->saved("controllers.json", *saved);
  return accepted;
}

void clear_device_overrides(AppState& state, std::string_view device_key) {
  std::optional<Status> saved;
  reset_device_buttons(state.mapping_path, *state.overrides, device_key, &saved);
  if (saved) state.saves->saved("controllers.json", *saved);
}

void pulse_rumble(AppState& state, std::uint8_t strength) {
  if (auto pad = state.pad_tx.lock()) (void)(*pad)->send(PadRumble{strength});
}

void preview_rumble(AppState& state, Analytics& analytics, Rumble rumble) {
  // The pad sender stays locked while the usage flag is raised: pad_tx, then analytics.
  if (auto pad = state.pad_tx.lock()) play_rumble(*state.rumble, **pad, rumble, &analytics);
}

namespace {

using command_reply::nothing;

Json overrides_json(const ButtonOverrides& overrides) {
  Json map = Json::object();
  for (const auto& [code, control] : overrides) map[code] = control;
  return map;
}

CommandOutcome pad_status_command(CommandArgs& a) {
  return with_state(a, [](AppState& s) { return command_reply::value(pad_status_payload(pad_status(s))); });
}

CommandOutcome get_debug_command(CommandArgs& a) {
  return with_state(a, [](AppState& s) { return command_reply::value(get_debug(s)); });
}

CommandOutcome set_debug_command(CommandArgs& a) {
  auto on = a.flag("on");
  return with_state(a, [&](AppState& s) {
    set_debug(s, on);
    return nothing();
  });
}

CommandOutcome get_device_overrides_command(CommandArgs& a) {
  auto key = a.text("deviceKey");
  return with_state(
      a, [&](AppState& s) { return command_reply::value(overrides_json(get_device_overrides(s.mapping_path, key))); });
}

CommandOutcome set_device_override_command(CommandArgs& a) {
  auto key = a.text("deviceKey");
  auto code = a.text("code");
  auto control = a.text("control");
  return with_state(a, [&](AppState& s) { return command_reply::value(set_device_override(s, key, code, control)); });
}

CommandOutcome clear_device_overrides_command(CommandArgs& a) {
  auto key = a.text("deviceKey");
  return with_state(a, [&](AppState& s) {
    clear_device_overrides(s, key);
    return nothing();
  });
}

CommandOutcome pulse_rumble_command(CommandArgs& a) {
  auto strength = a.byte("strength");
  return with_state(a, [&](AppState& s) {
    pulse_rumble(s, strength);
    return nothing();
  });
}

CommandOutcome preview_rumble_command(CommandArgs& a) {
  auto rumble = a.rumble("rumble");
  return with_state_and_analytics(a, [&](AppState& s, Analytics& an) {
    preview_rumble(s, an, rumble);
    return nothing();
  });
}

const Command PAD_COMMANDS[] = {
    {"pad_status", pad_status_command},
    {"get_debug", get_debug_command},
    {"set_debug", set_debug_command},
    {"get_device_overrides", get_device_overrides_command},
    {"set_device_override", set_device_override_command},
    {"clear_device_overrides", clear_device_overrides_command},
    {"pulse_rumble", pulse_rumble_command},
    {"preview_rumble", preview_rumble_command},
};

}  // namespace

std::span<const Command> pad_command_rows() { return PAD_COMMANDS; }

}  // namespace trovix
