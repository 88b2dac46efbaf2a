#include "engine/conditioning.h"

#include <cmath>

namespace trovix {
namespace {

constexpr std::array<std::string_view, 4> TOUCH_AXES{"touchpad_x", "touchpad_y", "touchpad2_x",
                                                     "touchpad2_y"};
constexpr std::array<std::string_view, 6> MOTION_AXES{"gyro_x",  "gyro_y",  "gyro_z",
                                                      "accel_x", "accel_y", "accel_z"};

// The pad reports about 95 % of the touchpad's width; the edge must still reach -1 and 1.
constexpr float TOUCH_SCALE = 0.95f;
constexpr float TOUCH_JITTER = 0.006f;
constexpr float MOTION_DEAD_ZONE = 0.08f;
constexpr float MOTION_SMOOTHING = 0.35f;

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view id) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == id) return i;
  return std::nullopt;
}

}  // namespace

float InputConditioner::condition(std::string_view control, float value, bool pressed) {
  if (!std::isfinite(value)) value = 0.0f;

  if (!pressed) {
    if (control == "touchpad_touch") touch_[0] = touch_[1] = std::nullopt;
    if (control == "touchpad2_touch") touch_[2] = touch_[3] = std::nullopt;
  }

  if (auto i = index_of(TOUCH_AXES, control)) {
    float v = value / TOUCH_SCALE;
    if (v < -1.0f) v = -1.0f;
    if (v > 1.0f) v = 1.0f;
    auto& last = touch_[*i];
    if (last && std::fabs(v - *last) < TOUCH_JITTER) return *last;
    last = v;
    return v;
  }
  if (auto i = index_of(MOTION_AXES, control)) {
    float d = std::fabs(value) < MOTION_DEAD_ZONE ? 0.0f : value;
    float& prev = motion_[*i];
    prev = prev + (d - prev) * MOTION_SMOOTHING;
    return prev;
  }
  return value;
}

}  // namespace trovix
