/*
 * Keeps one pressed flag per stick direction and reports only the changes. An axis value becomes a
 * press and a release condition for each of its two directions, and both go through the same slot
 * update that releasing an axis and updating a direction by name use.
 */
#include "engine/directions.h"

namespace trovix {
namespace {

constexpr float PRESS_AT = 0.5f;
constexpr float RELEASE_INSIDE = 0.4f;

// A direction's slot, none for any other id.
std::optional<std::size_t> direction_slot_of(std::string_view direction) {
  const auto slot = control_slot(direction);
  // A slot with a control row belongs to a plain control, which has no flag here.
  if (!slot || slot_control(*slot)) return std::nullopt;
  return slot;
}

}  // namespace

bool DirectionStates::pressed(std::string_view direction) const {
  auto slot = direction_slot_of(direction);
  return slot && pressed_[*slot - CONTROLS.size()];
}

std::optional<bool> DirectionStates::update_digital_direction(std::string_view direction, bool press, bool release) {
  auto slot = direction_slot_of(direction);
  if (!slot) return std::nullopt;
  return update_slot(*slot, press, release);
}

std::optional<bool> DirectionStates::update_slot(std::size_t slot, bool press, bool release) {
  // The slot must be a direction's: a lower one would wrap the unsigned subtraction and index
  // outside the array.
  bool& state = pressed_[slot - CONTROLS.size()];
  if (press) {
    if (state) return std::nullopt;
    return state = true;
  }
  if (state && release) return state = false;
  return std::nullopt;
}

void DirectionStates::add_change(DirectionChanges& changes, const StickDirections& axis, bool second,
                                 bool press, bool release) {
  const std::size_t slot = direction_slot(axis, second);
  if (auto state = update_slot(slot, press, release))
    changes.items[changes.count++] = {second ? axis.second : axis.first, slot, *state};
}

DirectionChanges DirectionStates::evaluate(const StickDirections& axis, float v) {
  DirectionChanges changes;
  // Going 0.6, 0.45, 0.39, the second direction is pressed, kept and released. A jump from 0.6 to
  // -0.6 gives two changes, the first direction's press ahead of the second's release.
  add_change(changes, axis, false, v <= -PRESS_AT, v > -RELEASE_INSIDE);
  add_change(changes, axis, true, v >= PRESS_AT, v < RELEASE_INSIDE);
  return changes;
}

DirectionChanges DirectionStates::release_all(const StickDirections& axis) {
  DirectionChanges changes;
  // With no press and a release that holds, only a direction that is held yields a change.
  add_change(changes, axis, false, false, true);
  add_change(changes, axis, true, false, true);
  return changes;
}

}  // namespace trovix
