/*
 * Turns a control's raw value into the one to play, choosing the filter by the control's group and
 * keeping its state per control index; other groups pass through.
 */
#include "engine/conditioning.h"

#include <cmath>

namespace trovix {
namespace {

// The pad reports about 95 % of the touchpad's width; the edge must still reach -1 and 1.
constexpr float TOUCH_SCALE = 0.95f;
constexpr float TOUCH_JITTER = 0.006f;
constexpr float MOTION_DEAD_ZONE = 0.08f;
constexpr float MOTION_SMOOTHING = 0.35f;

}  // namespace

float InputConditioner::condition(const ControlInfo* row, float value, bool pressed) {
  if (!std::isfinite(value)) value = 0.0f;
  if (!row) return value;
  if (!pressed && row->group == ControlGroup::TouchContact) {
    for (const auto& axis : CONTROLS)
      if (axis.group == ControlGroup::TouchAxis && axis.finger == row->finger) touch_[control_index(axis)] = std::nullopt;
  }

  if (row->group == ControlGroup::TouchAxis) {
    float v = value / TOUCH_SCALE;
    if (v < -1.0f) v = -1.0f;
    if (v > 1.0f) v = 1.0f;
    auto& last = touch_[control_index(*row)];
    // Compared with the last accepted value, not the last received one, so a slow drift still gets
    // through once it adds up to 0.006.
    if (last && std::fabs(v - *last) < TOUCH_JITTER) return *last;
    last = v;
    return v;
  }
  if (row->group == ControlGroup::Motion) {
    float d = std::fabs(value) < MOTION_DEAD_ZONE ? 0.0f : value;
    float& prev = motion_[control_index(*row)];
    // Covers 35 % of the remaining distance per input: a steady 1.0 starting from 0 gives 0.35,
    // then 0.5775.
    prev = prev + (d - prev) * MOTION_SMOOTHING;
    return prev;
  }
  return value;
}

}  // namespace trovix
