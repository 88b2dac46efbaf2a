/*
 * Pins down the table of controls and the lookups built on it. Ids map to slots: a control's slot
 * is its index in CONTROLS, and the stick directions have slots of their own without a table
 * entry. The last test checks how binding_controls turns the table into the list of bindable ids,
 * putting two directions in place of each stick axis that is digital.
 */
#include "mapping/controls.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace trovix {
namespace {

TEST(Controls, TableHasTwentyButtonsAndSixteenAxes) {
  // The fixed indexes below need a table of this size, so a wrong count ends the test here.
  ASSERT_EQ(CONTROLS.size(), 36u);
  EXPECT_EQ(std::count_if(CONTROLS.begin(), CONTROLS.end(),
                          [](const ControlInfo& c) { return c.kind == ControlKind::Button; }),
            20);
  EXPECT_EQ(CONTROLS[0].name, "cross");
  EXPECT_EQ(CONTROLS[17].name, "left_stick_x");
  EXPECT_EQ(CONTROLS[31].name, "touchpad_touch");
  EXPECT_EQ(CONTROLS[31].kind, ControlKind::Button);
  EXPECT_EQ(CONTROLS[35].name, "touchpad2_touch");
  // The digital triggers and the analogue ones are separate controls.
  EXPECT_EQ(find_control("l2")->kind, ControlKind::Button);
  EXPECT_EQ(find_control("l2_axis")->kind, ControlKind::Axis);
}

TEST(Controls, IdsMatchExactly) {
  EXPECT_NE(find_control("cross"), nullptr);
  // Lookup neither trims nor folds case, and a stick direction is not a control in the table even
  // though it has a slot.
  for (const char* id : {"Cross", "cross ", " cross", "", "left_stick_up"})
    EXPECT_EQ(find_control(id), nullptr) << '"' << id << '"';
}

TEST(Controls, EveryIdFindsItsSlot) {
  for (std::size_t slot = 0; slot < CONTROLS.size(); ++slot) {
    EXPECT_EQ(control_slot(CONTROLS[slot].name), slot) << CONTROLS[slot].name;
    EXPECT_EQ(slot_control(slot), &CONTROLS[slot]);
  }
  for (const auto& axis : STICK_DIRECTIONS) {
    for (const bool second : {false, true}) {
      const std::string_view id = second ? axis.second : axis.first;
      EXPECT_EQ(control_slot(id), direction_slot(axis, second)) << id;
      // A direction has a slot but no ControlInfo, so callers of slot_control must expect null for
      // a valid slot.
      EXPECT_EQ(slot_control(direction_slot(axis, second)), nullptr) << id;
    }
  }
  // The second direction of the last axis takes the highest slot, so an array of CONTROL_SLOTS
  // entries has room for every slot checked here.
  EXPECT_EQ(direction_slot(STICK_DIRECTIONS.back(), true), CONTROL_SLOTS - 1);
  for (const char* id : {"left_stick", "left_stick_up ", "Left_stick_up", "touchpad3_x", "", "l4"})
    EXPECT_EQ(control_slot(id), std::nullopt) << '"' << id << '"';
}

TEST(Controls, StickDirectionAxis) {
  const std::pair<const char*, const char*> cases[] = {
      {"left_stick_up", "left_stick_y"},    {"left_stick_down", "left_stick_y"},
      {"left_stick_left", "left_stick_x"},  {"left_stick_right", "left_stick_x"},
      {"right_stick_up", "right_stick_y"},  {"right_stick_down", "right_stick_y"},
      {"right_stick_left", "right_stick_x"}, {"right_stick_right", "right_stick_x"},
  };
  for (const auto& [direction, axis] : cases) EXPECT_EQ(stick_direction_axis(direction), axis) << direction;
  // An axis id is not a direction of itself, so it gives nullopt just as an unknown id does.
  for (const char* id : {"left_stick_x", "cross", "Left_stick_up", "left_stick_up "})
    EXPECT_EQ(stick_direction_axis(id), std::nullopt) << id;
}

TEST(Controls, BindingControlsReplaceDigitalAxesInPlace) {
  auto plain = binding_controls({});
  ASSERT_EQ(plain.size(), 36u);
  for (std::size_t i = 0; i < CONTROLS.size(); ++i) EXPECT_EQ(plain[i], CONTROLS[i].name);

  // Axes that are not stick axes, or no controls at all, change nothing.
  EXPECT_EQ(binding_controls({"gyro_x"}), plain);
  EXPECT_EQ(binding_controls({"nothing"}), plain);

  auto one = binding_controls({"left_stick_y"});
  // One axis goes and two directions come in: 36 - 1 + 2 = 37. Everything after the axis moves up
  // by one, which puts right_stick_x at 20.
  ASSERT_EQ(one.size(), 37u);
  EXPECT_EQ(one[17], "left_stick_x");
  EXPECT_EQ(one[18], "left_stick_up");
  EXPECT_EQ(one[19], "left_stick_down");
  EXPECT_EQ(one[20], "right_stick_x");

  // List order of digital_axes does not matter: the table order does.
  auto all = binding_controls({"right_stick_y", "left_stick_x", "right_stick_x", "left_stick_y"});
  // All four stick axes are replaced, so 36 - 4 + 8 = 40.
  ASSERT_EQ(all.size(), 40u);
  // Slots 16 to 25 hold the eight directions with one unchanged neighbour at each end, which shows
  // that the replacement stays in place.
  const std::vector<std::string> middle(all.begin() + 16, all.begin() + 26);
  EXPECT_EQ(middle, (std::vector<std::string>{"dpad_right", "left_stick_left", "left_stick_right",
                                              "left_stick_up", "left_stick_down", "right_stick_left",
                                              "right_stick_right", "right_stick_up", "right_stick_down",
                                              "l2_axis"}));
  EXPECT_EQ(all.back(), "touchpad2_touch");
}

}  // namespace
}  // namespace trovix
