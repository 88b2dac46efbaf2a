/*
 * Serves the pad commands from the shared app state. Status and the debug flag are read from
 * memory, button overrides from their file on each call. A change to the flag or the overrides
 * involves both a live value and a file, and the outcome of the save goes to the save report.
 * Rumble goes out through the locked pad sender.
 */
#include "lib/pad_commands.h"

#include "analytics/analytics.h"
#include "engine/engine.h"
#include "engine/events.h"

namespace trovix {

PadStatus pad_status(AppState& state) { return state.pad_status->snapshot().value_or(PadStatus{}); }

// Relaxed order is enough because no other data is published through the flag.
bool get_debug(AppState& state) { return state.debug->load(std::memory_order_relaxed); }

void set_debug(AppState& state, bool on) {
  // The live flag changes first and whatever happens to the file.
  state.debug->store(on, std::memory_order_relaxed);
  // Stays empty when the settings lock is poisoned: no save was tried, so none is reported.
  std::optional<Status> saved;
  if (auto settings = state.settings->lock()) {
    (*settings)->debug = on;
    saved = save_settings(state.mapping_path, **settings);
  }
  if (saved) state.saves->saved("settings.json", *saved);
}

ButtonOverrides get_device_overrides(AppState& state, std::string_view device_key) {
  auto all = load_device_overrides(state.mapping_path);
  auto found = all.find(device_key);
  // An unknown device gives empty overrides; `all` is local, so a found entry can be moved out.
  return found == all.end() ? ButtonOverrides{} : std::move(found->second);
}

bool set_device_override(AppState& state, std::string_view device_key, std::string_view code,
                         std::string_view control) {
  std::optional<Status> saved;
  // The answer and the outcome of the write come back separately; the outcome is reported only if
  // it was filled in.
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

}  // namespace trovix
