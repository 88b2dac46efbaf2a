#pragma once
// One reading of the open pad as control values, and the changes worth reporting.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.h"
#include "hid/sdl_manager/device_overrides.h"
#include "mapping/controls.h"

namespace trovix {

struct RawButton {
  std::string_view code;  // SDL's name of the button in gamepad mappings; the key of overrides
  std::uint32_t button;   // SDL gamepad button index
  std::string_view label;
};

inline constexpr std::array<RawButton, 16> RAW_BUTTONS{{
    {"a", 0, "Cross / A"},
    {"b", 1, "Circle / B"},
    {"x", 2, "Square / X"},
    {"y", 3, "Triangle / Y"},
    {"leftshoulder", 9, "L1 / LB"},
    {"rightshoulder", 10, "R1 / RB"},
    {"leftstick", 7, "L3"},
    {"rightstick", 8, "R3"},
    {"back", 4, "Share / Back"},
    {"start", 6, "Options / Start"},
    {"guide", 5, "PS / Guide"},
    {"dpup", 11, "D-Pad Up"},
    {"dpdown", 12, "D-Pad Down"},
    {"dpleft", 13, "D-Pad Left"},
    {"dpright", 14, "D-Pad Right"},
    {"touchpad", 20, "Touchpad Click"},
}};

// SDL's button indices are positional (0 south, 1 east, 2 west, 3 north), so the face buttons
// take the cross / circle / square / triangle places whatever the pad prints on them.
inline constexpr std::array<std::string_view, 21> DEFAULT_BUTTON_CONTROLS{
    "cross", "circle",   "square",    "triangle",  "share",      "ps", "options",
    "l3",    "r3",       "l1",        "r1",        "dpad_up",    "dpad_down",
    "dpad_left", "dpad_right", "", "", "", "", "", "touchpad_click",
};

inline constexpr float AXIS_FULL_SCALE = 32767.0f;
inline constexpr float STICK_DEAD_ZONE = 0.08f;
inline constexpr float TRIGGER_PRESS_THRESHOLD = 0.5f;
inline constexpr float MOTION_SCALE = 20.0f;
inline constexpr float MOTION_DEAD_ZONE = 0.04f;
inline constexpr int MAX_TOUCH_FINGERS = 2;
inline constexpr float CHANGE_THRESHOLD = 0.02f;
inline constexpr float PRESSED_THRESHOLD = 0.5f;

enum class MotionSensor { Gyro, Accel };

struct Finger {
  bool down = false;
  float x = 0.0f;  // 0..1 from the left
  float y = 0.0f;  // 0..1 from the top
};

// What a snapshot reads of a pad: the SDL gamepad in the program, a table in tests.
class PadReader {
 public:
  virtual ~PadReader() = default;
  virtual bool button(std::uint32_t index) = 0;
  // -32768..32767; triggers 0..32767.
  virtual std::int16_t axis(std::uint32_t index) = 0;
  // False when the sensor cannot be read now.
  virtual bool motion(MotionSensor sensor, std::array<float, 3>& values) = 0;
  // Finger slots of the first touchpad; 0 when the pad has none.
  virtual int touch_slots() = 0;
  // None when the slot cannot be read now.
  virtual std::optional<Finger> finger(int slot) = 0;
};

// The slot of a control id of the vocabulary; NO_SLOT for any other text.
inline constexpr std::size_t NO_SLOT = CONTROL_SLOTS;
inline std::size_t slot_or_none(std::string_view control) { return control_slot(control).value_or(NO_SLOT); }

// Controls are ids of the vocabulary, views of its static text; changes are tracked by slot.
struct AxisValue {
  std::string_view control;
  float value = 0.0f;
  std::size_t slot = slot_or_none(control);
  bool operator==(const AxisValue&) const = default;
};

struct ButtonState {
  std::string_view control;
  bool pressed = false;
  std::size_t slot = slot_or_none(control);
  bool operator==(const ButtonState&) const = default;
};

// Axes: sticks, triggers, gyroscope, accelerometer, touch fingers; buttons: the raw rows, the
// trigger buttons, the finger touches. Entries that could not be read are absent. Each
// control appears once: raw buttons remapped onto one control are merged (pressed while either is).
struct Snapshot {
  std::vector<AxisValue> axes;
  std::vector<ButtonState> buttons;
};

struct ControlDelta {
  std::string control;
  float value = 0.0f;
  bool pressed = false;
  bool operator==(const ControlDelta&) const = default;
};

Snapshot read_snapshot(PadReader& pad, Guarded<ActiveOverrides>& overrides);
// The same reading into `into`, whose lists keep their capacity from pass to pass. The
// override record is locked once.
void read_snapshot(PadReader& pad, Guarded<ActiveOverrides>& overrides, Snapshot& into);

// Remembers the last value reported for each control, so that a slow movement is reported in
// steps and a value that reaches rest or full scale is always reported.
class ChangeDetector {
 public:
  // Axis changes first, then button changes, each in snapshot order. An entry without a
  // reported value (first reading, or absent from the snapshot before) is new: an axis then
  // counts as changed when beyond `threshold` from 0, a button always. Entries outside the
  // vocabulary are never reported. No allocation when nothing changed.
  std::vector<ControlDelta> diff_snapshot(const Snapshot& current, float threshold);

  // The next snapshot is a first reading.
  void forget();

 private:
  // What was last reported for a slot; it counts only when the slot was in the previous pass.
  struct Reported {
    float value = 0.0f;
    bool pressed = false;
    std::uint64_t pass = 0;
  };
  bool known(const Reported& last) const { return last.pass + 1 == pass_; }

  std::array<Reported, CONTROL_SLOTS> axes_{};
  std::array<Reported, CONTROL_SLOTS> buttons_{};
  std::uint64_t pass_ = 1;
};

}  // namespace trovix
