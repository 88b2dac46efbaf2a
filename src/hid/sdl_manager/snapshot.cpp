#include "hid/sdl_manager/snapshot.h"

#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

struct TriggerInput {
  std::uint32_t axis;
  std::string_view control;
  std::string_view code;
  std::string_view button;
};

constexpr std::array<std::string_view, 4> STICK_CONTROLS{"left_stick_x", "left_stick_y", "right_stick_x",
                                                         "right_stick_y"};
constexpr std::array<TriggerInput, 2> TRIGGERS{{
    {4, "l2_axis", "lefttrigger", "l2"},
    {5, "r2_axis", "righttrigger", "r2"},
}};
constexpr std::array<std::string_view, 3> GYRO_CONTROLS{"gyro_x", "gyro_y", "gyro_z"};
constexpr std::array<std::string_view, 3> ACCEL_CONTROLS{"accel_x", "accel_y", "accel_z"};

struct FingerControls {
  std::string_view touch, x, y;
};
constexpr std::array<FingerControls, MAX_TOUCH_FINGERS> FINGER_CONTROLS{{
    {"touchpad_touch", "touchpad_x", "touchpad_y"},
    {"touchpad2_touch", "touchpad2_x", "touchpad2_y"},
}};

// A NaN or infinity from the pad would poison every later computation with it.
float finite_or_zero(float value) { return std::isfinite(value) ? value : 0.0f; }

float stick_value(std::int16_t raw) {
  const float v = std::clamp(static_cast<float>(raw) / AXIS_FULL_SCALE, -1.0f, 1.0f);
  return std::fabs(v) < STICK_DEAD_ZONE ? 0.0f : v;
}

float trigger_value(std::int16_t raw) {
  return std::min(static_cast<float>(std::max<std::int16_t>(raw, 0)) / AXIS_FULL_SCALE, 1.0f);
}

float motion_value(float raw) {
  const float v = std::clamp(finite_or_zero(raw) / MOTION_SCALE, -1.0f, 1.0f);
  return std::fabs(v) < MOTION_DEAD_ZONE ? 0.0f : v;
}

void add_button(std::vector<ButtonState>& buttons, std::string control, bool pressed) {
  for (auto& entry : buttons) {
    if (entry.control == control) {
      entry.pressed = entry.pressed || pressed;
      return;
    }
  }
  buttons.push_back({std::move(control), pressed});
}

void add_motion(Snapshot& snapshot, PadReader& pad, MotionSensor sensor,
                const std::array<std::string_view, 3>& controls) {
  std::array<float, 3> values{};
  if (!pad.motion(sensor, values)) return;
  for (std::size_t i = 0; i < controls.size(); ++i)
    snapshot.axes.push_back({std::string(controls[i]), motion_value(values[i])});
}

template <class Entry>
const Entry* find_entry(const std::vector<Entry>& entries, const std::string& control) {
  for (const auto& entry : entries)
    if (entry.control == control) return &entry;
  return nullptr;
}

bool at_range_end(float value) { return value == 0.0f || value == 1.0f || value == -1.0f; }

}  // namespace

Snapshot read_snapshot(PadReader& pad, Guarded<ActiveOverrides>& overrides) {
  Snapshot snapshot;
  snapshot.axes.reserve(16);
  snapshot.buttons.reserve(20);

  for (const RawButton& row : RAW_BUTTONS) {
    std::optional<std::string> control = lookup_override(overrides, row.code);
    if (!control && row.button < DEFAULT_BUTTON_CONTROLS.size() && !DEFAULT_BUTTON_CONTROLS[row.button].empty())
      control = std::string(DEFAULT_BUTTON_CONTROLS[row.button]);
    if (!control) continue;
    add_button(snapshot.buttons, std::move(*control), pad.button(row.button));
  }

  for (std::uint32_t axis = 0; axis < STICK_CONTROLS.size(); ++axis)
    snapshot.axes.push_back({std::string(STICK_CONTROLS[axis]), stick_value(pad.axis(axis))});

  for (const TriggerInput& trigger : TRIGGERS) {
    const float v = trigger_value(pad.axis(trigger.axis));
    snapshot.axes.push_back({std::string(trigger.control), v});
    std::string control = lookup_override(overrides, trigger.code).value_or(std::string(trigger.button));
    add_button(snapshot.buttons, std::move(control), v > TRIGGER_PRESS_THRESHOLD);
  }

  add_motion(snapshot, pad, MotionSensor::Gyro, GYRO_CONTROLS);
  add_motion(snapshot, pad, MotionSensor::Accel, ACCEL_CONTROLS);

  const int fingers = std::min(pad.touch_slots(), MAX_TOUCH_FINGERS);
  for (int f = 0; f < fingers; ++f) {
    const std::optional<Finger> finger = pad.finger(f);
    if (!finger) continue;
    const FingerControls& names = FINGER_CONTROLS[static_cast<std::size_t>(f)];
    add_button(snapshot.buttons, std::string(names.touch), finger->down);
    if (!finger->down) continue;
    snapshot.axes.push_back({std::string(names.x), 2.0f * finite_or_zero(finger->x) - 1.0f});
    snapshot.axes.push_back({std::string(names.y), 2.0f * finite_or_zero(finger->y) - 1.0f});
  }
  return snapshot;
}

std::vector<ControlDelta> ChangeDetector::changes(const Snapshot& current, float threshold) {
  std::vector<ControlDelta> deltas;
  std::vector<AxisValue> axes;
  axes.reserve(current.axes.size());
  for (const AxisValue& entry : current.axes) {
    const AxisValue* last = find_entry(reported_axes_, entry.control);
    const float reference = last ? last->value : 0.0f;
    // Rest and full scale are where a slow movement ends: never leave the engine short of them.
    const bool changed = std::fabs(entry.value - reference) > threshold ||
                         (last && entry.value != reference && at_range_end(entry.value));
    if (changed) deltas.push_back({entry.control, entry.value, std::fabs(entry.value) > PRESSED_THRESHOLD});
    axes.push_back({entry.control, changed ? entry.value : reference});
  }
  for (const ButtonState& entry : current.buttons) {
    const ButtonState* last = find_entry(reported_buttons_, entry.control);
    if (!last || last->pressed != entry.pressed)
      deltas.push_back({entry.control, entry.pressed ? 1.0f : 0.0f, entry.pressed});
  }
  reported_axes_ = std::move(axes);
  reported_buttons_ = current.buttons;
  return deltas;
}

void ChangeDetector::forget() {
  reported_axes_.clear();
  reported_buttons_.clear();
}

}  // namespace trovix
