#include "mapping/controls.h"

#include <algorithm>

namespace trovix {

const ControlInfo* find_control(std::string_view id) {
  for (const auto& row : CONTROLS)
    if (row.name == id) return &row;
  return nullptr;
}

std::optional<std::size_t> control_slot(std::string_view id) {
  for (std::size_t i = 0; i < CONTROLS.size(); ++i)
    if (CONTROLS[i].name == id) return i;
  for (std::size_t i = 0; i < STICK_DIRECTIONS.size(); ++i) {
    if (STICK_DIRECTIONS[i].first == id) return CONTROLS.size() + i * 2;
    if (STICK_DIRECTIONS[i].second == id) return CONTROLS.size() + i * 2 + 1;
  }
  return std::nullopt;
}

const StickDirections* stick_axis_directions(std::string_view axis) {
  for (const auto& row : STICK_DIRECTIONS)
    if (row.axis == axis) return &row;
  return nullptr;
}

std::optional<std::string_view> stick_direction_axis(std::string_view id) {
  for (const auto& row : STICK_DIRECTIONS)
    if (row.first == id || row.second == id) return row.axis;
  return std::nullopt;
}

std::vector<std::string> binding_controls(const std::vector<std::string>& digital_axes) {
  std::vector<std::string> ids;
  ids.reserve(CONTROLS.size() + STICK_DIRECTIONS.size());
  for (const auto& row : CONTROLS) {
    const auto* directions = stick_axis_directions(row.name);
    if (directions && std::find(digital_axes.begin(), digital_axes.end(), row.name) != digital_axes.end()) {
      ids.emplace_back(directions->first);
      ids.emplace_back(directions->second);
    } else {
      ids.emplace_back(row.name);
    }
  }
  return ids;
}

}  // namespace trovix
