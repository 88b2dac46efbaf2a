#pragma once
// Commands that read and edit the current mapping, and the one that engages a layer.
// Every edit runs in one order: lock, edit, save mapping.json, copy, release, engine
// message, usage, reply. A poisoned mapping lock gives none: the call is not answered.

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_state.h"
#include "mapping/mapping.h"

namespace trovix {

class Analytics;

// ResetToggles to the engine; nothing when its sender is poisoned or the engine is gone.
void notify_mapping_changed(AppState& state);

std::optional<Mapping> get_mapping(AppState& state);
std::optional<Mapping> update_binding(AppState& state, Analytics& analytics, Binding binding);
std::optional<Mapping> reset_mapping(AppState& state);
std::optional<Mapping> add_modifier(AppState& state, std::string_view control, ModBehavior behavior);
std::optional<Mapping> set_modifier_behavior(AppState& state, std::string_view control, ModBehavior behavior);
std::optional<Mapping> set_axis_digital(AppState& state, std::string_view control, bool on);
std::optional<Mapping> set_global_control(AppState& state, std::string_view control, bool on);
std::optional<Mapping> remove_modifier(AppState& state, std::string_view control);
std::optional<Mapping> set_layer_color(AppState& state, std::string_view layer, Color color);
std::optional<Mapping> set_layer_rumble(AppState& state, std::string_view layer, Rumble rumble);
void set_active_layer(AppState& state, std::string layer);

// The built-in "MIDI Notes" unless the user saved a preset of that name; the defaults when
// neither exists.
Mapping midi_notes_or_default(const std::filesystem::path& mapping_path);

}  // namespace trovix
