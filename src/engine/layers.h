#pragma once
// Modifier states and the layer they engage. A held hold-modifier beats an engaged toggle
// modifier; among equals the earlier modifier of the list wins.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "mapping/mapping.h"

namespace trovix {

class ModifierStates {
 public:
  bool on(std::string_view control) const;
  void set(std::string_view control, bool on);

  // A press or release of modifier `m` (one of `modifiers`).
  void apply(std::span<const Modifier> modifiers, const Modifier& m, bool pressed);

  // Every modifier on exactly when it selects `layer`.
  void select_layer(std::span<const Modifier> modifiers, std::string_view layer);

  // The layer the states engage: the first hold modifier that is on, else the first toggle
  // modifier that is on, else the base layer. Points into `modifiers` or at BASE_LAYER.
  std::string_view resolve_active_layer(std::span<const Modifier> modifiers) const;

 private:
  std::map<std::string, bool, std::less<>> states_;  // entries are never removed
};

// The first modifier of `modifiers` on `control`, or none.
const Modifier* find_modifier(std::span<const Modifier> modifiers, std::string_view control);

// The colour and rumble of a layer; a layer id the mapping lacks has the default colour and
// no rumble.
Color layer_color(const Mapping& mapping, std::string_view layer);
Rumble layer_rumble(const Mapping& mapping, std::string_view layer);

}  // namespace trovix
