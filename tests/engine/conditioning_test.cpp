/*
 * Plays scripted readings through one InputConditioner and compares each returned value with the
 * expected one. The conditioner keeps state between calls (the last accepted touch position, the
 * smoothed motion value), so the order of the steps in a script is part of the test.
 */
#include "engine/conditioning.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace trovix {
namespace {

struct Step {
  std::string control;
  float value;
  bool pressed;
  float expected;
};

void play(const std::vector<Step>& steps) {
  InputConditioner conditioner;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    EXPECT_FLOAT_EQ(conditioner.condition(find_control(s.control), s.value, s.pressed), s.expected)
        << "step " << i << ": " << s.control << " " << s.value;
  }
}

TEST(Conditioning, TouchpadStretchesAndClamps) {
  // A touch position is divided by 0.95 and clamped: 0.475 / 0.95 = 0.5, while -0.97 / 0.95 goes
  // past the end and gives -1.
  play({{"touchpad_x", 0.95f, true, 1.0f},
        {"touchpad_y", -0.97f, true, -1.0f},
        {"touchpad2_x", 0.475f, true, 0.5f},
        {"touchpad2_y", -0.95f, true, -1.0f}});
}

TEST(Conditioning, TouchJitterKeepsLastAcceptedUntilFingerLifts) {
  // The factor 0.95 cancels the stretch, so the numbers before it are the stretched positions.
  play({{"touchpad_x", 0.5f * 0.95f, true, 0.5f},
        {"touchpad_x", 0.505f * 0.95f, true, 0.5f},  // within 0.006: the kept value
        {"touchpad_x", 0.507f * 0.95f, true, 0.507f},
        {"touchpad_x", 0.502f * 0.95f, true, 0.507f},  // measured from 0.507, not from 0.505
        {"touchpad2_touch", 0.0f, false, 0.0f},        // the other finger's lift changes nothing
        {"touchpad_x", 0.505f * 0.95f, true, 0.507f},
        {"touchpad_touch", 0.0f, false, 0.0f},
        {"touchpad_x", 0.505f * 0.95f, true, 0.505f}});
}

TEST(Conditioning, MotionDeadZoneAndSmoothing) {
  const float c = 0.5f;
  // An output moves 35 percent of the way to its input: 0.175 first, then 0.175 + 0.35 * 0.325 =
  // 0.28875, which is 0.5775 * 0.5.
  play({{"gyro_x", 0.079f, true, 0.0f},
        {"gyro_x", c, true, 0.35f * c},
        {"gyro_x", c, true, 0.5775f * c},
        {"gyro_x", c, true, 0.725375f * c},
        {"gyro_x", 0.01f, true, 0.725375f * c * 0.65f},  // below the dead zone: decays
        {"accel_z", -c, true, -0.35f * c},               // every axis has its own filter
        {"left_stick_x", 0.079f, true, 0.079f}});        // sticks are not conditioned
}

TEST(Conditioning, NonFiniteCountsAsZeroAndNeverPoisonsTheFilter) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  play({{"left_stick_x", nan, false, 0.0f},
        {"l2_axis", inf, true, 0.0f},
        {"touchpad_x", -inf, true, 0.0f},
        {"gyro_y", 1.0f, true, 0.35f},
        {"gyro_y", nan, true, 0.35f * 0.65f},
        {"gyro_y", inf, true, 0.35f * 0.65f * 0.65f}});
}

}  // namespace
}  // namespace trovix
