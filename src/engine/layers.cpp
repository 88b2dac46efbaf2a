/*
 * Keeps an on/off state per modifier control and turns those states into one layer id, whose
 * colour and rumble are then looked up in the mapping. The modifier list comes with each call, so
 * a state whose control is not in that list stays stored but has no say in the active layer.
 */
#include "engine/layers.h"

namespace trovix {
namespace {

const Layer* find_layer(const Mapping& mapping, std::string_view id) {
  for (const auto& layer : mapping.layers)
    if (layer.id == id) return &layer;
  return nullptr;
}

}  // namespace

bool ModifierStates::on(std::string_view control) const {
  auto it = states_.find(control);
  return it != states_.end() && it->second;
}

void ModifierStates::set(std::string_view control, bool on) {
  auto it = states_.find(control);
  if (it != states_.end()) {
    it->second = on;
  } else if (on) {
    // An absent entry already reads as off.
    states_.emplace(std::string(control), true);
  }
}

void ModifierStates::apply(std::span<const Modifier> modifiers, const Modifier& m, bool pressed) {
  // A hold modifier changes just its own state, so a toggled layer returns after it: with toggle A
  // on, pressing hold B gives B's layer, and releasing B gives A's again.
  if (m.behavior == ModBehavior::Hold) {
    set(m.control, pressed);
    return;
  }
  if (!pressed) return;
  // Read before the loop, which clears m as well; read afterwards, it would come out on at each
  // press and the toggle could not be switched off.
  bool now_on = !on(m.control);
  // A toggle modifier takes over from every other modifier, held ones included.
  for (const auto& other : modifiers) set(other.control, false);
  set(m.control, now_on);
}

void ModifierStates::select_layer(std::span<const Modifier> modifiers, std::string_view layer) {
  for (const auto& m : modifiers) set(m.control, m.layer == layer);
}

std::string_view ModifierStates::resolve_active_layer(std::span<const Modifier> modifiers) const {
  for (const auto& m : modifiers)
    if (m.behavior == ModBehavior::Hold && on(m.control)) return m.layer;
  // A second pass, so that a hold modifier late in the list still beats a toggle at its start.
  for (const auto& m : modifiers)
    if (m.behavior == ModBehavior::Toggle && on(m.control)) return m.layer;
  return BASE_LAYER;
}

const Modifier* find_modifier(std::span<const Modifier> modifiers, std::string_view control) {
  for (const auto& m : modifiers)
    if (m.control == control) return &m;
  return nullptr;
}

Color layer_color(const Mapping& mapping, std::string_view layer) {
  const Layer* found = find_layer(mapping, layer);
  return found ? found->color : DEFAULT_LAYER_COLOR;
}

Rumble layer_rumble(const Mapping& mapping, std::string_view layer) {
  const Layer* found = find_layer(mapping, layer);
  return found ? found->rumble : Rumble::Off;
}

}  // namespace trovix
