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

// The kinds of control that rules treat alike.
enum class ControlGroup : std::uint8_t {
  Button,        // pressed or not (trigger buttons and touchpad click included)
  Stick,         // a stick axis, -1 to 1 with its rest in the middle
  Trigger,       // a trigger axis, 0 at rest to 1 fully pulled
  Motion,        // gyro and accelerometer axes: dead zone and smoothing
  TouchAxis,     // a finger's position on the touchpad: stretched and steadied
  TouchContact,  // a finger on the touchpad; its lift forgets that finger's position
};

struct ControlInfo {
  std::string_view name;
  ControlKind kind;
  ControlGroup group;
  bool default_target = true;  // a new binding plays a cc; false: it plays nothing
  bool inverted = false;       // a new binding's cc runs from 127 down to 0
  std::uint8_t finger = 0;     // 1 or 2 for the touchpad's fingers, 0 for every other control
};

// Table order matters: default cc numbers and binding_controls follow it.
inline constexpr std::array<ControlInfo, 36> CONTROLS{{
    {"cross", ControlKind::Button, ControlGroup::Button},
    {"circle", ControlKind::Button, ControlGroup::Button},
    {"triangle", ControlKind::Button, ControlGroup::Button},
    {"square", ControlKind::Button, ControlGroup::Button},
    {"l1", ControlKind::Button, ControlGroup::Button},
    {"r1", ControlKind::Button, ControlGroup::Button},
    {"l2", ControlKind::Button, ControlGroup::Button},
    {"r2", ControlKind::Button, ControlGroup::Button},
    {"share", ControlKind::Button, ControlGroup::Button},
    {"options", ControlKind::Button, ControlGroup::Button},
    {"l3", ControlKind::Button, ControlGroup::Button},
    {"r3", ControlKind::Button, ControlGroup::Button},
    {"ps", ControlKind::Button, ControlGroup::Button},
    {"dpad_up", ControlKind::Button, ControlGroup::Button},
    {"dpad_down", ControlKind::Button, ControlGroup::Button},
    {"dpad_left", ControlKind::Button, ControlGroup::Button},
    {"dpad_right", ControlKind::Button, ControlGroup::Button},
    {"left_stick_x", ControlKind::Axis, ControlGroup::Stick},
    {"left_stick_y", ControlKind::Axis, ControlGroup::Stick},
    {"right_stick_x", ControlKind::Axis, ControlGroup::Stick},
    {"right_stick_y", ControlKind::Axis, ControlGroup::Stick},
    {"l2_axis", ControlKind::Axis, ControlGroup::Trigger},
    {"r2_axis", ControlKind::Axis, ControlGroup::Trigger},
    {"gyro_x", ControlKind::Axis, ControlGroup::Motion, false},
    {"gyro_y", ControlKind::Axis, ControlGroup::Motion, false},
    {"gyro_z", ControlKind::Axis, ControlGroup::Motion, false},
    {"accel_x", ControlKind::Axis, ControlGroup::Motion, false},
    {"accel_y", ControlKind::Axis, ControlGroup::Motion, false},
    {"accel_z", ControlKind::Axis, ControlGroup::Motion, false},
    {"touchpad_x", ControlKind::Axis, ControlGroup::TouchAxis, true, false, 1},
    {"touchpad_y", ControlKind::Axis, ControlGroup::TouchAxis, true, true, 1},
    {"touchpad_touch", ControlKind::Button, ControlGroup::TouchContact, false, false, 1},
    {"touchpad_click", ControlKind::Button, ControlGroup::Button},
    {"touchpad2_x", ControlKind::Axis, ControlGroup::TouchAxis, true, false, 2},
    {"touchpad2_y", ControlKind::Axis, ControlGroup::TouchAxis, true, true, 2},
    {"touchpad2_touch", ControlKind::Button, ControlGroup::TouchContact, false, false, 2},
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

// The control or direction id of a slot.
std::string_view slot_id(std::size_t slot);

// The row of a control id, or none.
const ControlInfo* find_control(std::string_view id);

// The position of a row in CONTROLS.
inline std::size_t control_index(const ControlInfo& row) { return static_cast<std::size_t>(&row - CONTROLS.data()); }

// The row of a slot; none for a direction's slot.
inline const ControlInfo* slot_control(std::size_t slot) { return slot < CONTROLS.size() ? &CONTROLS[slot] : nullptr; }

// The slot of an axis's first or second direction; `axis` is a row of STICK_DIRECTIONS.
inline std::size_t direction_slot(const StickDirections& axis, bool second) {
  return CONTROLS.size() + static_cast<std::size_t>(&axis - STICK_DIRECTIONS.data()) * 2 + (second ? 1 : 0);
}

// The directions of a stick axis, or none for any other id.
const StickDirections* stick_axis_directions(std::string_view axis);

// The stick axis a direction id belongs to, or none.
std::optional<std::string_view> stick_direction_axis(std::string_view id);

// The controls that get a binding on a layer: CONTROLS in order, with each digital stick axis
// replaced at its own position by its first and second direction.
std::vector<std::string> binding_controls(const std::vector<std::string>& digital_axes);

}  // namespace trovix
