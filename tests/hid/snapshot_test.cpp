/*
 * Tests the two steps between a pad and its reports. read_snapshot turns raw pad values into
 * named, scaled axes and buttons and applies the overrides. ChangeDetector then compares each
 * snapshot with what it last reported and returns only the differences, so it carries state from
 * call to call. The reading tests use a FakePad, and the last few run both steps together.
 */
#include "hid/sdl_manager/snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fake_pad.h"

namespace trovix {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// An empty result means the control is not in the snapshot at all, which differs from one that
// reads 0.
std::optional<float> axis_value(const Snapshot& snapshot, std::string_view control) {
  for (const auto& entry : snapshot.axes)
    if (entry.control == control) return entry.value;
  return std::nullopt;
}

std::optional<bool> button_state(const Snapshot& snapshot, std::string_view control) {
  for (const auto& entry : snapshot.buttons)
    if (entry.control == control) return entry.pressed;
  return std::nullopt;
}

std::vector<std::string> axis_names(const Snapshot& s) {
  std::vector<std::string> names;
  for (const auto& e : s.axes) names.emplace_back(e.control);
  return names;
}

std::vector<std::string> button_names(const Snapshot& s) {
  std::vector<std::string> names;
  for (const auto& e : s.buttons) names.emplace_back(e.control);
  return names;
}

// Holds the two inputs of a reading. Tests change pad or overrides and call read() again, which
// builds a new snapshot each time.
struct ReadSnapshotTest : ::testing::Test {
  FakePad pad;
  Guarded<ActiveOverrides> overrides;
  Snapshot read() { return read_snapshot(pad, overrides); }
  void override_code(std::string code, std::string control) {
    (*overrides.lock())->overrides[std::move(code)] = std::move(control);
  }
};

TEST_F(ReadSnapshotTest, ScalesClampsAndDeadZonesEachKindOfValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(FakePad&)> set;
    std::string_view control;
    float expected;
  };
  // Sticks are divided by 32767 and clamped, so -32768 gives -1 and not slightly less. Gyro and
  // accelerometer values are divided by 20: 1.0 gives 0.05, and -45 is clamped to -1. A finger
  // position p becomes 2p - 1, so 0.75 gives 0.5. NaN must never come through: sensors then read
  // 0, a finger its lowest edge.
  const Case cases[] = {
      {"stick inside the dead zone", [](FakePad& p) { p.axes[0] = 2600; }, "left_stick_x", 0.0f},
      {"stick at the dead zone is not rescaled", [](FakePad& p) { p.axes[1] = 2622; }, "left_stick_y", 2622 / 32767.0f},
      {"stick at its lowest", [](FakePad& p) { p.axes[2] = -32768; }, "right_stick_x", -1.0f},
      {"stick at its highest", [](FakePad& p) { p.axes[3] = 32767; }, "right_stick_y", 1.0f},
      {"trigger half way", [](FakePad& p) { p.axes[4] = 16384; }, "l2_axis", 16384 / 32767.0f},
      {"trigger has no dead zone", [](FakePad& p) { p.axes[5] = 100; }, "r2_axis", 100 / 32767.0f},
      {"negative trigger", [](FakePad& p) { p.axes[5] = -300; }, "r2_axis", 0.0f},
      {"gyro below its dead zone", [](FakePad& p) { p.gyro = {{0.5f, 0, 0}}; }, "gyro_x", 0.0f},
      {"gyro above its dead zone", [](FakePad& p) { p.gyro = {{0, 1.0f, 0}}; }, "gyro_y", 0.05f},
      {"gyro beyond full scale", [](FakePad& p) { p.gyro = {{0, 0, -45.0f}}; }, "gyro_z", -1.0f},
      {"gravity", [](FakePad& p) { p.accel = {{0, 9.81f, 0}}; }, "accel_y", 9.81f / 20.0f},
      {"gyro NaN", [=](FakePad& p) { p.gyro = {{nan, 0, 0}}; }, "gyro_x", 0.0f},
      {"accel infinite", [=](FakePad& p) { p.accel = {{0, 0, inf}}; }, "accel_z", 0.0f},
      {"finger position", [](FakePad& p) { p.fingers[0] = Finger{true, 0.75f, 0.0f}; }, "touchpad_x", 0.5f},
      {"finger top edge", [](FakePad& p) { p.fingers[0] = Finger{true, 0.75f, 0.0f}; }, "touchpad_y", -1.0f},
      {"second finger", [](FakePad& p) { p.fingers[1] = Finger{true, 1.0f, 0.5f}; }, "touchpad2_x", 1.0f},
      {"finger NaN", [=](FakePad& p) { p.fingers[0] = Finger{true, nan, 0.5f}; }, "touchpad_x", -1.0f},
  };
  for (const Case& c : cases) {
    // Each case starts from a pad at rest, so no value is left over from the case before.
    FakePad fresh;
    c.set(fresh);
    pad = fresh;
    const auto value = axis_value(read(), c.control);
    ASSERT_TRUE(value) << c.what;
    EXPECT_EQ(*value, c.expected) << c.what;
  }
}

TEST_F(ReadSnapshotTest, TriggerButtonIsPressedAboveHalfWay) {
  // These two neighbouring raw values lie on either side of one half.
  pad.axes[4] = 16384;  // 0.50002
  pad.axes[5] = 16383;  // 0.49998
  const Snapshot s = read();
  EXPECT_EQ(button_state(s, "l2"), true);
  EXPECT_EQ(button_state(s, "r2"), false);
}

TEST_F(ReadSnapshotTest, ListsEveryControlInItsOrder) {
  // Positions are listed only for fingers that are down, so both must touch for the full list of
  // axes.
  pad.fingers = {Finger{true, 0.5f, 0.5f}, Finger{true, 0.5f, 0.5f}};
  const Snapshot s = read();
  EXPECT_THAT(axis_names(s),
              ElementsAre("left_stick_x", "left_stick_y", "right_stick_x", "right_stick_y", "l2_axis", "r2_axis",
                          "gyro_x", "gyro_y", "gyro_z", "accel_x", "accel_y", "accel_z", "touchpad_x",
                          "touchpad_y", "touchpad2_x", "touchpad2_y"));
  EXPECT_THAT(button_names(s),
              ElementsAre("cross", "circle", "square", "triangle", "l1", "r1", "l3", "r3", "share", "options", "ps",
                          "dpad_up", "dpad_down", "dpad_left", "dpad_right", "touchpad_click", "l2", "r2",
                          "touchpad_touch", "touchpad2_touch"));
}

TEST_F(ReadSnapshotTest, ButtonsFollowSdlPositions) {
  // Each raw row reads its own SDL index: press one at a time and see which control follows.
  for (const RawButton& row : RAW_BUTTONS) {
    // Clears the button pressed in the round before.
    pad = FakePad{};
    pad.buttons[row.button] = true;
    const Snapshot s = read();
    // Looks at every button, so a press that also showed up under a second control would fail.
    for (const auto& entry : s.buttons)
      EXPECT_EQ(entry.pressed, entry.control == DEFAULT_BUTTON_CONTROLS[row.button]) << row.code << " " << entry.control;
  }
}

TEST_F(ReadSnapshotTest, OverridesRenameButtonsAndTriggerButtons) {
  // Triggers have a code of their own for the button part; the override moves that part and leaves
  // the l2_axis value alone.
  override_code("lefttrigger", "cross");
  override_code("dpup", "l1");
  pad.axes[4] = 32767;
  const Snapshot s = read();
  EXPECT_EQ(axis_value(s, "l2_axis"), 1.0f);
  EXPECT_EQ(button_state(s, "cross"), true);  // merged with the a button
  EXPECT_EQ(button_state(s, "l2"), std::nullopt);
  // The real l1 and the renamed dpup share one entry, which is released because neither is down.
  EXPECT_EQ(std::count(s.buttons.begin(), s.buttons.end(), ButtonState{"l1", false}), 1);
  EXPECT_EQ(button_state(s, "dpad_up"), std::nullopt);
}

TEST_F(ReadSnapshotTest, AReusedSnapshotHoldsOnlyTheNewReading) {
  pad.fingers = {Finger{true, 0.5f, 0.5f}, Finger{true, 0.5f, 0.5f}};
  pad.buttons[0] = true;
  // Filled with more than the next reading has: finger positions, a pressed cross and the default
  // names.
  Snapshot reused = read();
  pad = FakePad{};
  override_code("a", "l1");
  // This overload writes into an existing snapshot. If it only appended or left entries standing,
  // the comparison with a new reading would fail.
  read_snapshot(pad, overrides, reused);
  EXPECT_EQ(reused.axes, read().axes);
  EXPECT_EQ(reused.buttons, read().buttons);
}

TEST_F(ReadSnapshotTest, PoisonedOverridesGiveTheDefaults) {
  override_code("b", "cross");
  // Poisoned while an override is in place, so the test shows that it is ignored and not just
  // absent.
  overrides.poison();
  pad.buttons[1] = true;
  const Snapshot s = read();
  EXPECT_EQ(button_state(s, "circle"), true);
  EXPECT_EQ(button_state(s, "cross"), false);
}

TEST_F(ReadSnapshotTest, OnlyTheFirstTwoFingerSlotsAreReadAndUnreadableOnesAreLeftOut) {
  // Slot 0 cannot be read, slot 1 is up and slot 2 is down. Slot 0 leaves no touch entry, slot 1
  // gives a released one, and slot 2 must not be asked for.
  pad.fingers = {std::nullopt, Finger{false, 0.2f, 0.2f}, Finger{true, 0.9f, 0.9f}};
  const Snapshot s = read();
  EXPECT_EQ(pad.highest_finger_read, 1);
  EXPECT_THAT(button_names(s), ::testing::Contains("touchpad2_touch"));
  EXPECT_EQ(button_state(s, "touchpad_touch"), std::nullopt);
  EXPECT_EQ(axis_value(s, "touchpad2_x"), std::nullopt);  // a finger that is up has no position
}

// --- change detection -------------------------------------------------------------------

Snapshot axis_only(std::string_view control, float value) { return Snapshot{{{control, value}}, {}}; }

TEST(ChangeDetector, FirstReadingReportsEveryButtonAndEveryAxisAwayFromRest) {
  ChangeDetector detector;
  // Axes are measured against rest: 0.02 is still too small to report and 0.03 is enough. Buttons
  // are reported even when released, so the receiver knows the state of each.
  const Snapshot first{{{"left_stick_x", 0.0f}, {"gyro_x", 0.02f}, {"l2_axis", 0.03f}, {"right_stick_y", -0.6f}},
                       {{"cross", false}, {"circle", true}}};
  EXPECT_THAT(detector.diff_snapshot(first, CHANGE_THRESHOLD),
              ElementsAre(ControlDelta{"l2_axis", 0.03f, false}, ControlDelta{"right_stick_y", -0.6f, true},
                          ControlDelta{"cross", 0.0f, false}, ControlDelta{"circle", 1.0f, true}));
  EXPECT_TRUE(detector.diff_snapshot(first, CHANGE_THRESHOLD).empty());  // a pad at rest says nothing
  // After this the detector treats the next snapshot as a first one, and the same four reports
  // come again.
  detector.forget();
  EXPECT_EQ(detector.diff_snapshot(first, CHANGE_THRESHOLD).size(), 4u);
}

TEST(ChangeDetector, PressedFlagOfAnAxisNeedsMoreThanHalf) {
  const std::pair<float, bool> cases[] = {{0.6f, true}, {-0.6f, true}, {0.5f, false}, {-0.5f, false}};
  for (auto [value, pressed] : cases) {
    // A new detector for each value, so that each is a first reading compared with rest.
    ChangeDetector detector;
    EXPECT_THAT(detector.diff_snapshot(axis_only("left_stick_x", value), CHANGE_THRESHOLD),
                ElementsAre(ControlDelta{"left_stick_x", value, pressed}));
  }
}

TEST(ChangeDetector, SlowSweepIsReportedInStepsAndEndsOnItsFinalValue) {
  ChangeDetector detector;
  std::vector<float> reported;
  auto pass = [&](float v) {
    for (const auto& d : detector.diff_snapshot(axis_only("r2_axis", v), CHANGE_THRESHOLD)) reported.push_back(d.value);
  };
  // Each step of 0.015 is below the threshold. It is compared with the last reported value, not
  // the last seen one, so the difference adds up and about every second step is reported, some 33
  // in all.
  for (float v = 0.0f; v < 1.0f; v += 0.015f) pass(v);
  pass(1.0f);
  // The repeated end value must add nothing; a second 1.0 would break the strictly rising order
  // checked below.
  pass(1.0f);
  ASSERT_GT(reported.size(), 30u);
  EXPECT_EQ(reported.back(), 1.0f);
  for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_GT(reported[i], reported[i - 1]);
  // Leaves out the last report, because the end value is sent even when the step to it is small.
  for (std::size_t i = 1; i + 1 < reported.size(); ++i) EXPECT_GT(reported[i] - reported[i - 1], CHANGE_THRESHOLD);

  // The detector is kept, so the way down starts from the reported 1.0.
  reported.clear();
  for (float v = 1.0f; v > 0.0f; v -= 0.015f) pass(v);
  pass(0.0f);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 0.0f);  // back at rest, not left at 0.01
}

TEST(ChangeDetector, SmallJitterAwayFromTheEndsStaysQuiet) {
  ChangeDetector detector;
  (void)detector.diff_snapshot(axis_only("left_stick_x", 0.6f), CHANGE_THRESHOLD);
  // The reported value stays 0.6 throughout, so 0.619 is only 0.019 away. The later 0.63 is 0.03
  // away and is reported.
  for (float v : {0.61f, 0.605f, 0.6f, 0.619f}) EXPECT_TRUE(detector.diff_snapshot(axis_only("left_stick_x", v), CHANGE_THRESHOLD).empty()) << v;
  EXPECT_THAT(detector.diff_snapshot(axis_only("left_stick_x", 0.63f), CHANGE_THRESHOLD),
              ElementsAre(ControlDelta{"left_stick_x", 0.63f, true}));
}

TEST_F(ReadSnapshotTest, TwoRawButtonsOnOneControlGiveOnePressAndOneRelease) {
  // Raw buttons 0 (a) and 1 (b) now both feed cross, which is pressed while at least one of them
  // is down.
  override_code("b", "cross");  // a keeps cross by default
  ChangeDetector detector;
  (void)detector.diff_snapshot(read(), CHANGE_THRESHOLD);
  std::vector<ControlDelta> cross_reports;
  auto pass = [&] {
    for (auto& d : detector.diff_snapshot(read(), CHANGE_THRESHOLD))
      if (d.control == "cross") cross_reports.push_back(d);
  };
  // The hold passes from b to both, then to a. Cross stays down all the while, so only the first
  // and the last pass report it.
  for (auto [a, b] : {std::pair{false, true}, {true, true}, {true, false}, {true, false}, {false, false}}) {
    pad.buttons[0] = a;
    pad.buttons[1] = b;
    pass();
  }
  EXPECT_THAT(cross_reports, ElementsAre(ControlDelta{"cross", 1.0f, true}, ControlDelta{"cross", 0.0f, false}));
}

TEST_F(ReadSnapshotTest, FingerLiftAndLandAreReportedAsTouchAndNewPosition) {
  ChangeDetector detector;
  pad.fingers[0] = Finger{true, 0.75f, 0.5f};
  // A superset, because the first reading also lists all the released buttons.
  EXPECT_THAT(detector.diff_snapshot(read(), CHANGE_THRESHOLD),
              ::testing::IsSupersetOf({ControlDelta{"touchpad_x", 0.5f, false}, ControlDelta{"touchpad_touch", 1.0f, true}}));
  pad.fingers[0] = Finger{false, 0.75f, 0.5f};
  // The position vanishes with the finger and no report is made of that, only of the touch.
  EXPECT_THAT(detector.diff_snapshot(read(), CHANGE_THRESHOLD), ElementsAre(ControlDelta{"touchpad_touch", 0.0f, false}));
  pad.fingers[0] = Finger{true, 0.75f, 0.5f};  // same place: its position is new again
  // touchpad_y is 0.5 * 2 - 1 = 0, which is its rest value, so only x is reported.
  EXPECT_THAT(detector.diff_snapshot(read(), CHANGE_THRESHOLD),
              ElementsAre(ControlDelta{"touchpad_x", 0.5f, false}, ControlDelta{"touchpad_touch", 1.0f, true}));
}

TEST_F(ReadSnapshotTest, SensorThatFailsForOnePassIsNewInTheNext) {
  ChangeDetector detector;
  pad.gyro = {{1.0f, 0.0f, 0.0f}};
  (void)detector.diff_snapshot(read(), CHANGE_THRESHOLD);
  // From here motion() fails for the gyro, and its axes are missing from the snapshot.
  pad.gyro.reset();
  EXPECT_TRUE(detector.diff_snapshot(read(), CHANGE_THRESHOLD).empty());
  pad.gyro = {{1.0f, 0.0f, 0.0f}};
  // A missing axis is forgotten, so the unchanged value 1.0 / 20 = 0.05 is measured against rest
  // and reported again.
  EXPECT_THAT(detector.diff_snapshot(read(), CHANGE_THRESHOLD), ElementsAre(ControlDelta{"gyro_x", 0.05f, false}));
}

}  // namespace
}  // namespace trovix
