#pragma once
// The fixed vocabulary of control ids: the 36 physical controls and the 8 stick directions.
// Ids are matched exactly everywhere: byte for byte, case-sensitive, no trimming.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

enum class ControlKind : std::uint8_t { Button = 0, Axis = 1 };

struct ControlInfo {
  std::string_view name;
  ControlKind kind;
};

// Table order matters: default cc numbers and binding_controls follow it.
inline constexpr std::array<ControlInfo, 36> CONTROLS{{
    {"cross", ControlKind::Button},          {"circle", ControlKind::Button},
    {"triangle", ControlKind::Button},       {"square", ControlKind::Button},
    {"l1", ControlKind::Button},             {"r1", ControlKind::Button},
    {"l2", ControlKind::Button},             {"r2", ControlKind::Button},
    {"share", ControlKind::Button},          {"options", ControlKind::Button},
    {"l3", ControlKind::Button},             {"r3", ControlKind::Button},
    {"ps", ControlKind::Button},             {"dpad_up", ControlKind::Button},
    {"dpad_down", ControlKind::Button},      {"dpad_left", ControlKind::Button},
    {"dpad_right", ControlKind::Button},     {"left_stick_x", ControlKind::Axis},
    {"left_stick_y", ControlKind::Axis},     {"right_stick_x", ControlKind::Axis},
    {"right_stick_y", ControlKind::Axis},    {"l2_axis", ControlKind::Axis},
    {"r2_axis", ControlKind::Axis},          {"gyro_x", ControlKind::Axis},
    {"gyro_y", ControlKind::Axis},           {"gyro_z", ControlKind::Axis},
    {"accel_x", ControlKind::Axis},          {"accel_y", ControlKind::Axis},
    {"accel_z", ControlKind::Axis},          {"touchpad_x", ControlKind::Axis},
    {"touchpad_y", ControlKind::Axis},       {"touchpad_touch", ControlKind::Button},
    {"touchpad_click", ControlKind::Button}, {"touchpad2_x", ControlKind::Axis},
    {"touchpad2_y", ControlKind::Axis},      {"touchpad2_touch", ControlKind::Button},
}};

struct StickDirections {
  std::string_view axis;
  std::string_view first;   // x: left, y: up
  std::string_view second;  // x: right, y: down
};

inline constexpr std::array<StickDirections, 4> STICK_DIRECTIONS{{
    {"left_stick_x", "left_stick_left", "left_stick_right"},
    {"left_stick_y", "left_stick_up", "left_stick_down"},
    {"right_stick_x", "right_stick_left", "right_stick_right"},
    {"right_stick_y", "right_stick_up", "right_stick_down"},
}};

// Every id a pad can play has a slot: the controls in table order, then the directions.
inline constexpr std::size_t CONTROL_SLOTS = CONTROLS.size() + STICK_DIRECTIONS.size() * 2;

// The slot of a control or direction id, or none for any other text.
std::optional<std::size_t> control_slot(std::string_view id);

// The row of a control id, or none.
const ControlInfo* find_control(std::string_view id);

// The directions of a stick axis, or none for any other id.
const StickDirections* stick_axis_directions(std::string_view axis);

// The stick axis a direction id belongs to, or none.
std::optional<std::string_view> stick_direction_axis(std::string_view id);

// The controls that get a binding on a layer: CONTROLS in order, with each digital stick axis
// replaced at its own position by its first and second direction.
std::vector<std::string> binding_controls(const std::vector<std::string>& digital_axes);

}  // namespace trovix
