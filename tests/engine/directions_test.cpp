/*
 * Feeds stick positions to DirectionStates and compares the reported presses and releases, written
 * as text such as "left_stick_left+". The states object remembers what is pressed from one call to
 * the next, so an expectation depends on the values before it.
 */
#include "engine/directions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovix {
namespace {

std::string describe(const DirectionChanges& changes) {
  std::string out;
  for (const auto& c : changes) {
    // The slot carried by a change has to agree with the one looked up by name.
    EXPECT_EQ(control_slot(c.direction), c.slot) << c.direction;
    if (!out.empty()) out += ",";
    out += std::string(c.direction) + (c.pressed ? "+" : "-");
  }
  return out;
}

TEST(Directions, HysteresisOnBothSides) {
  const StickDirections& x = *stick_axis_directions("left_stick_x");
  struct Step {
    float v;
    const char* changes;
  };
  const std::vector<Step> steps{
      {0.0f, ""},          {-0.49f, ""},
      {-0.5f, "left_stick_left+"},
      {-0.45f, ""},        {-0.4f, ""},  // release needs v > -0.4
      {-0.39f, "left_stick_left-"},
      {0.5f, "left_stick_right+"},
      {0.4f, ""},          {0.39f, "left_stick_right-"},
      {-0.6f, "left_stick_left+"},
      {0.6f, "left_stick_left-,left_stick_right+"},  // a jump: release first, then press
      {-0.6f, "left_stick_left+,left_stick_right-"},  // negative side is always evaluated first
  };
  // One object serves all steps: -0.39 reports a release because -0.5 pressed the direction
  // earlier.
  DirectionStates states;
  for (const auto& s : steps) EXPECT_EQ(describe(states.evaluate(x, s.v)), s.changes) << s.v;
}

TEST(Directions, AxesKeepTheirOwnStatesAndReleaseAll) {
  DirectionStates states;
  const StickDirections& ly = *stick_axis_directions("left_stick_y");
  const StickDirections& ry = *stick_axis_directions("right_stick_y");
  EXPECT_EQ(describe(states.evaluate(ly, 0.7f)), "left_stick_down+");
  EXPECT_EQ(describe(states.evaluate(ry, -0.7f)), "right_stick_up+");
  EXPECT_TRUE(states.pressed("left_stick_down"));
  EXPECT_FALSE(states.pressed("left_stick_up"));
  EXPECT_EQ(describe(states.release_all(ly)), "left_stick_down-");
  // Nothing is pressed on this axis any more, so no release is reported twice.
  EXPECT_EQ(describe(states.release_all(ly)), "");
  EXPECT_TRUE(states.pressed("right_stick_up"));
  // An unknown name gives no change.
  EXPECT_EQ(states.update_digital_direction("not_a_direction", true, false), std::nullopt);
}

}  // namespace
}  // namespace trovix
