/*
 * Turns one reading of a pad into named control values and works out which of them the engine
 * needs to hear about. read_snapshot takes the remaps under one lock, then reads buttons, sticks,
 * triggers, motion and touch, bringing every value into its range on the way. ChangeDetector
 * compares that snapshot with what it last reported for each slot. An input that cannot be read is
 * left out rather than reported as zero, and the detector treats its return as a first reading.
 */
#include "hid/sdl_manager/snapshot.h"

#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

// The slot of a control of the vocabulary; a name outside it does not compile.
consteval std::size_t slot_of(std::string_view control) {
  for (std::size_t i = 0; i < CONTROLS.size(); ++i)
    if (CONTROLS[i].name == control) return i;
  // A throw cannot be part of a constant expression, so reaching it is what stops the build.
  throw "not a control of the vocabulary";
}

// A trigger feeds two controls, an analog axis and a button. `code` is its key among the
// overrides, which move the button only.
struct TriggerInput {
  std::uint32_t axis;
  std::size_t control;
  std::string_view code;
  std::size_t button;
};

constexpr std::array<std::size_t, 4> STICK_CONTROLS{slot_of("left_stick_x"), slot_of("left_stick_y"),
                                                    slot_of("right_stick_x"), slot_of("right_stick_y")};
constexpr std::array<TriggerInput, 2> TRIGGERS{{
    {4, slot_of("l2_axis"), "lefttrigger", slot_of("l2")},
    {5, slot_of("r2_axis"), "righttrigger", slot_of("r2")},
}};
constexpr std::array<std::size_t, 3> GYRO_CONTROLS{slot_of("gyro_x"), slot_of("gyro_y"), slot_of("gyro_z")};
constexpr std::array<std::size_t, 3> ACCEL_CONTROLS{slot_of("accel_x"), slot_of("accel_y"), slot_of("accel_z")};

struct FingerControls {
  std::size_t touch, x, y;
};
constexpr std::array<FingerControls, MAX_TOUCH_FINGERS> FINGER_CONTROLS{{
    {slot_of("touchpad_touch"), slot_of("touchpad_x"), slot_of("touchpad_y")},
    {slot_of("touchpad2_touch"), slot_of("touchpad2_x"), slot_of("touchpad2_y")},
}};

// Indexed by SDL button number. Names are resolved while compiling, so a pass does no text lookups
// for default buttons; the empty names become NO_SLOT.
constexpr auto DEFAULT_BUTTON_SLOTS = []() consteval {
  std::array<std::size_t, DEFAULT_BUTTON_CONTROLS.size()> slots{};
  for (std::size_t i = 0; i < slots.size(); ++i)
    slots[i] = DEFAULT_BUTTON_CONTROLS[i].empty() ? NO_SLOT : slot_of(DEFAULT_BUTTON_CONTROLS[i]);
  return slots;
}();

// A NaN or infinity from the pad would poison every later computation with it.
float finite_or_zero(float value) { return std::isfinite(value) ? value : 0.0f; }

// The clamp matters at one end: -32768 / 32767 is slightly below -1. Values outside the dead zone
// are not rescaled, so the output steps from 0 (raw 2621) straight to about 0.08 (raw 2622).
float stick_value(std::int16_t raw) {
  const float v = std::clamp(static_cast<float>(raw) / AXIS_FULL_SCALE, -1.0f, 1.0f);
  return std::fabs(v) < STICK_DEAD_ZONE ? 0.0f : v;
}

float trigger_value(std::int16_t raw) {
  return std::min(static_cast<float>(std::max<std::int16_t>(raw, 0)) / AXIS_FULL_SCALE, 1.0f);
}

// The finite check has to come first, because clamp lets a NaN through. With a scale of 20, a raw
// 10 gives 0.5, and anything under 0.8 in size falls in the dead zone and gives 0.
float motion_value(float raw) {
  const float v = std::clamp(finite_or_zero(raw) / MOTION_SCALE, -1.0f, 1.0f);
  return std::fabs(v) < MOTION_DEAD_ZONE ? 0.0f : v;
}

void add_axis(Snapshot& snapshot, std::size_t slot, float value) {
  snapshot.axes.push_back({CONTROLS[slot].name, value, slot});
}

// Keeps one entry per control. If two raw buttons are mapped to the same control and one is held,
// the entry stays pressed whichever is read first.
void add_button(std::vector<ButtonState>& buttons, std::size_t slot, bool pressed) {
  for (auto& entry : buttons) {
    if (entry.slot == slot) {
      entry.pressed = entry.pressed || pressed;
      return;
    }
  }
  buttons.push_back({CONTROLS[slot].name, pressed, slot});
}

void add_motion(Snapshot& snapshot, PadReader& pad, MotionSensor sensor,
                const std::array<std::size_t, 3>& controls) {
  std::array<float, 3> values{};
  if (!pad.motion(sensor, values)) return;
  for (std::size_t i = 0; i < controls.size(); ++i) add_axis(snapshot, controls[i], motion_value(values[i]));
}

// The control each raw code is remapped to on the open pad (the button rows, then the
// triggers), read under one lock; none where the code keeps its default or the record is
// poisoned. The record only ever holds control ids.
using Remaps = std::array<std::size_t, RAW_BUTTONS.size() + TRIGGERS.size()>;

Remaps read_remaps(Guarded<ActiveOverrides>& overrides) {
  Remaps remaps;
  remaps.fill(NO_SLOT);
  auto record = overrides.lock();
  if (!record || (*record)->overrides.empty()) return remaps;
  const ButtonOverrides& map = (*record)->overrides;
  auto remap = [&](std::string_view code) {
    auto at = map.find(code);
    // The distance from the start of CONTROLS is the slot, so this relies on find_control pointing
    // into that array.
    const ControlInfo* control = at == map.end() ? nullptr : find_control(at->second);
    return control ? static_cast<std::size_t>(control - CONTROLS.data()) : NO_SLOT;
  };
  for (std::size_t i = 0; i < RAW_BUTTONS.size(); ++i) remaps[i] = remap(RAW_BUTTONS[i].code);
  for (std::size_t i = 0; i < TRIGGERS.size(); ++i) remaps[RAW_BUTTONS.size() + i] = remap(TRIGGERS[i].code);
  return remaps;
}

// Exact comparison is enough here: the dead zones and clamps produce exactly 0, 1 and -1.
bool at_range_end(float value) { return value == 0.0f || value == 1.0f || value == -1.0f; }

}  // namespace

Snapshot read_snapshot(PadReader& pad, Guarded<ActiveOverrides>& overrides) {
  Snapshot snapshot;
  // The largest reading: 4 stick, 2 trigger, 6 motion and 4 finger axes make 16; 16 raw buttons, 2
  // triggers and 2 touches make 20.
  snapshot.axes.reserve(16);
  snapshot.buttons.reserve(20);
  read_snapshot(pad, overrides, snapshot);
  return snapshot;
}

void read_snapshot(PadReader& pad, Guarded<ActiveOverrides>& overrides, Snapshot& snapshot) {
  snapshot.axes.clear();
  snapshot.buttons.clear();
  const Remaps remaps = read_remaps(overrides);

  for (std::size_t i = 0; i < RAW_BUTTONS.size(); ++i) {
    const RawButton& row = RAW_BUTTONS[i];
    // An override replaces the default: the button's usual control gets no entry from this row.
    if (remaps[i] != NO_SLOT) {
      add_button(snapshot.buttons, remaps[i], pad.button(row.button));
    } else if (row.button < DEFAULT_BUTTON_SLOTS.size() && DEFAULT_BUTTON_SLOTS[row.button] != NO_SLOT) {
      add_button(snapshot.buttons, DEFAULT_BUTTON_SLOTS[row.button], pad.button(row.button));
    }
  }

  for (std::uint32_t axis = 0; axis < STICK_CONTROLS.size(); ++axis)
    add_axis(snapshot, STICK_CONTROLS[axis], stick_value(pad.axis(axis)));

  for (std::size_t i = 0; i < TRIGGERS.size(); ++i) {
    const TriggerInput& trigger = TRIGGERS[i];
    const float v = trigger_value(pad.axis(trigger.axis));
    add_axis(snapshot, trigger.control, v);
    const std::size_t remap = remaps[RAW_BUTTONS.size() + i];
    // Only the press follows the remap; the axis above keeps its own control. Raw 16384 is just
    // over one half and counts as pressed, 16383 does not.
    add_button(snapshot.buttons, remap != NO_SLOT ? remap : trigger.button, v > TRIGGER_PRESS_THRESHOLD);
  }

  add_motion(snapshot, pad, MotionSensor::Gyro, GYRO_CONTROLS);
  add_motion(snapshot, pad, MotionSensor::Accel, ACCEL_CONTROLS);

  // Must precede the finger reads, since a reader may prepare them here. The limit keeps `f`
  // inside FINGER_CONTROLS.
  const int fingers = std::min(pad.touch_slots(), MAX_TOUCH_FINGERS);
  for (int f = 0; f < fingers; ++f) {
    const std::optional<Finger> finger = pad.finger(f);
    if (!finger) continue;
    const FingerControls& names = FINGER_CONTROLS[static_cast<std::size_t>(f)];
    add_button(snapshot.buttons, names.touch, finger->down);
    // A lifted finger reports its release but no position, so the next touch starts as a first
    // reading instead of being compared with the old place.
    if (!finger->down) continue;
    // Maps 0..1 to -1..1 with the middle at 0: 0.25 becomes -0.5.
    add_axis(snapshot, names.x, 2.0f * finite_or_zero(finger->x) - 1.0f);
    add_axis(snapshot, names.y, 2.0f * finite_or_zero(finger->y) - 1.0f);
  }
}

std::vector<ControlDelta> ChangeDetector::diff_snapshot(const Snapshot& current, float threshold) {
  std::vector<ControlDelta> deltas;
  ++pass_;
  for (const AxisValue& entry : current.axes) {
    if (entry.slot >= CONTROL_SLOTS) continue;
    Reported& last = axes_[entry.slot];
    const bool seen = known(last);
    const float reference = seen ? last.value : 0.0f;
    // Rest and full scale are where a slow movement ends: never leave the engine short of them.
    const bool changed = std::fabs(entry.value - reference) > threshold ||
                         (seen && entry.value != reference && at_range_end(entry.value));
    if (changed)
      deltas.push_back({std::string(entry.control), entry.value, std::fabs(entry.value) > PRESSED_THRESHOLD});
    // Without a report the old reference stays, so small steps add up. With a threshold of 0.02
    // and 0.50 last reported, 0.51 is silent and 0.53 is sent. The pass number is stamped either
    // way, to keep the slot known.
    last = {changed ? entry.value : reference, false, pass_};
  }
  for (const ButtonState& entry : current.buttons) {
    if (entry.slot >= CONTROL_SLOTS) continue;
    Reported& last = buttons_[entry.slot];
    if (!known(last) || last.pressed != entry.pressed)
      deltas.push_back({std::string(entry.control), entry.pressed ? 1.0f : 0.0f, entry.pressed});
    last = {0.0f, entry.pressed, pass_};
  }
  return deltas;
}

// Skipping one pass number is enough: stamps from pass 5 would be known in pass 6, but the next
// diff runs as pass 7.
void ChangeDetector::forget() { ++pass_; }

}  // namespace trovix
