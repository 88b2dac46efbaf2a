/*
 * Stands in for a real pad wherever a PadReader is wanted: a test sets the fields and the
 * overrides hand them out. By default everything is at rest, both sensors work and two fingers are
 * up.
 */
#pragma once
// A pad made of plain fields, for the snapshot rules.

#include <array>
#include <optional>
#include <vector>

#include "hid/sdl_manager/snapshot.h"

namespace trovix {

struct FakePad final : PadReader {
  std::array<bool, 21> buttons{};
  std::array<std::int16_t, 6> axes{};
  // Without a value the sensor counts as failing, and motion() returns false without touching the
  // output.
  std::optional<std::array<float, 3>> gyro = std::array<float, 3>{};
  std::optional<std::array<float, 3>> accel = std::array<float, 3>{};
  std::vector<std::optional<Finger>> fingers{Finger{}, Finger{}};
  // Shows afterwards how far the reader went; -1 means that no slot was read.
  int highest_finger_read = -1;

  // An index past the end reads as released, whereas axis() and finger() throw for one.
  bool button(std::uint32_t index) override { return index < buttons.size() && buttons[index]; }
  std::int16_t axis(std::uint32_t index) override { return axes.at(index); }
  bool motion(MotionSensor sensor, std::array<float, 3>& values) override {
    const auto& source = sensor == MotionSensor::Gyro ? gyro : accel;
    if (!source) return false;
    values = *source;
    return true;
  }
  int touch_slots() override { return static_cast<int>(fingers.size()); }
  std::optional<Finger> finger(int slot) override {
    highest_finger_read = std::max(highest_finger_read, slot);
    return fingers.at(static_cast<std::size_t>(slot));
  }
};

}  // namespace trovix
