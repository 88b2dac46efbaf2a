#include "engine/directions.h"

namespace trovix {
namespace {

constexpr float PRESS_AT = 0.5f;
constexpr float RELEASE_INSIDE = 0.4f;

std::optional<std::size_t> slot_of(std::string_view direction) {
  for (std::size_t i = 0; i < STICK_DIRECTIONS.size(); ++i) {
    if (STICK_DIRECTIONS[i].first == direction) return i * 2;
    if (STICK_DIRECTIONS[i].second == direction) return i * 2 + 1;
  }
  return std::nullopt;
}

void add_change(DirectionChanges& changes, std::string_view direction, std::optional<bool> state) {
  if (state) changes.items[changes.count++] = {direction, *state};
}

}  // namespace

bool DirectionStates::pressed(std::string_view direction) const {
  auto slot = slot_of(direction);
  return slot && pressed_[*slot];
}

std::optional<bool> DirectionStates::update(std::string_view direction, bool press, bool release) {
  auto slot = slot_of(direction);
  if (!slot) return std::nullopt;
  bool& state = pressed_[*slot];
  if (press) {
    if (state) return std::nullopt;
    return state = true;
  }
  if (state && release) return state = false;
  return std::nullopt;
}

DirectionChanges DirectionStates::evaluate(const StickDirections& axis, float v) {
  DirectionChanges changes;
  add_change(changes, axis.first, update(axis.first, v <= -PRESS_AT, v > -RELEASE_INSIDE));
  add_change(changes, axis.second, update(axis.second, v >= PRESS_AT, v < RELEASE_INSIDE));
  return changes;
}

DirectionChanges DirectionStates::release_all(const StickDirections& axis) {
  DirectionChanges changes;
  add_change(changes, axis.first, update(axis.first, false, true));
  add_change(changes, axis.second, update(axis.second, false, true));
  return changes;
}

}  // namespace trovix
