/*
 * Checks how one control input becomes a MIDI message, down to its three bytes. A table drives
 * absolute and momentary bindings through fire() with a fresh toggle set per row, since these must
 * leave no toggle state behind. Two further tests keep one toggle set across several calls,
 * because a toggle's result depends on what earlier presses left in it.
 */
#include "engine/firing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace trovix {
namespace {

// The defaults give channel 0, number 1 and the full range of 0 to 127, so a row spells out only
// what it is about. The parameters run in a different order from the record's fields: the channel
// is the fifth argument here but the first field there.
RawTarget target(TargetKind kind, std::uint8_t on_value = 127, std::uint8_t min = 0,
                 std::uint8_t max = 127, std::uint8_t channel = 0, std::uint8_t number = 1) {
  return RawTarget{channel, kind, number, on_value, min, max};
}

struct Case {
  const char* what;
  Behavior behavior;
  RawTarget target;
  const char* control;
  float value;
  bool pressed;
  MidiMessage bytes;
  // True in the table just for momentary presses; absolute rows expect false even when they send a
  // note on.
  bool fired;
};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();
using enum TargetKind;
constexpr auto ABS = Behavior::Absolute;
constexpr auto MOM = Behavior::Momentary;

// A stick's -1..1 is first mapped to 0..1 and then scaled: the centre gives 0.5 * 127 = 63.5, sent
// as 64 (0x40). A trigger is 0..1 already. A bend spreads its range over 14 bits, low seven bits
// first, so 8192 goes out as 0x00 0x40. Clamping comes after scaling: 0.4 of a 255 maximum is 102
// (0x66), while 1.0 gives 255 and is cut to 127.
const std::vector<Case> CASES = {
    {"stick centre: 63.5 rounds up", ABS, target(Cc), "left_stick_x", 0.0f, false, {0xB0, 0x01, 0x40}, false},
    {"stick left", ABS, target(Cc), "left_stick_x", -1.0f, true, {0xB0, 0x01, 0x00}, false},
    {"stick right", ABS, target(Cc), "left_stick_x", 1.0f, true, {0xB0, 0x01, 0x7F}, false},
    {"inverted range at 1", ABS, target(Cc, 127, 127, 0), "touchpad_y", 1.0f, true, {0xB0, 0x01, 0x00}, false},
    {"inverted range at -1", ABS, target(Cc, 127, 127, 0), "touchpad_y", -1.0f, true, {0xB0, 0x01, 0x7F}, false},
    {"trigger runs 0..1", ABS, target(Cc), "l2_axis", 0.5f, true, {0xB0, 0x01, 0x40}, false},
    {"62.5 rounds away from zero", ABS, target(Cc, 127, 0, 125), "left_stick_x", 0.0f, true, {0xB0, 0x01, 0x3F}, false},
    // In double the position is 0.499999995 and the value 63; in float 1 - 1e-8 is 1.
    {"float arithmetic, not double", ABS, target(Cc), "left_stick_x", -1e-8f, true, {0xB0, 0x01, 0x40}, false},
    {"beyond the range clamps", ABS, target(Cc), "left_stick_x", 3.0f, true, {0xB0, 0x01, 0x7F}, false},
    {"trigger below 0 clamps", ABS, target(Cc), "r2_axis", -0.5f, true, {0xB0, 0x01, 0x00}, false},
    {"max above 127 clamps", ABS, target(Cc, 127, 0, 255), "l2_axis", 1.0f, true, {0xB0, 0x01, 0x7F}, false},
    {"max above 127 inside", ABS, target(Cc, 127, 0, 255), "l2_axis", 0.4f, true, {0xB0, 0x01, 0x66}, false},
    {"not a number is the rest position", ABS, target(Cc), "left_stick_x", NaN, true, {0xB0, 0x01, 0x40}, false},
    {"infinity is the rest position", ABS, target(Cc), "left_stick_x", INF, true, {0xB0, 0x01, 0x40}, false},
    {"trigger not a number is 0", ABS, target(Cc), "l2_axis", -NaN, true, {0xB0, 0x01, 0x00}, false},
    {"bend centre: 8191.5 rounds to 8192", ABS, target(Bend), "left_stick_x", 0.0f, true, {0xE0, 0x00, 0x40}, false},
    {"bend inverted top", ABS, target(Bend, 127, 127, 0), "left_stick_x", -1.0f, true, {0xE0, 0x7F, 0x7F}, false},
    {"bend inverted bottom", ABS, target(Bend, 127, 127, 0), "left_stick_x", 1.0f, true, {0xE0, 0x00, 0x00}, false},
    {"bend above 127 saturates", ABS, target(Bend, 127, 0, 200), "l2_axis", 1.0f, true, {0xE0, 0x7F, 0x7F}, false},
    {"absolute note at 0 is note off", ABS, target(Note), "r2_axis", 0.0f, true, {0x80, 0x01, 0x00}, false},
    {"absolute note just above 0 rounds off", ABS, target(Note), "r2_axis", 0.003f, true, {0x80, 0x01, 0x00}, false},
    {"absolute note above 0 is note on", ABS, target(Note), "r2_axis", 0.5f, false, {0x90, 0x01, 0x40}, false},
    {"note press", MOM, target(Note, 100), "cross", 1.0f, true, {0x90, 0x01, 0x64}, true},
    {"note release", MOM, target(Note, 100), "cross", 0.0f, false, {0x80, 0x01, 0x00}, false},
    {"note velocity 0 is still note on", MOM, target(Note, 0), "cross", 1.0f, true, {0x90, 0x01, 0x00}, true},
    {"cc press", MOM, target(Cc, 90), "cross", 1.0f, true, {0xB0, 0x01, 0x5A}, true},
    {"cc release", MOM, target(Cc, 90), "cross", 0.0f, false, {0xB0, 0x01, 0x00}, false},
    {"bend press 64", MOM, target(Bend, 64), "cross", 1.0f, true, {0xE0, 0x40, 0x40}, true},
    {"bend press 127 is the top", MOM, target(Bend, 127), "cross", 1.0f, true, {0xE0, 0x7F, 0x7F}, true},
    {"bend press above 127 saturates", MOM, target(Bend, 200), "cross", 1.0f, true, {0xE0, 0x7F, 0x7F}, true},
    {"bend release is the centre", MOM, target(Bend, 64), "cross", 0.0f, false, {0xE0, 0x00, 0x40}, false},
    {"channel 17 goes out as 1", MOM, target(Cc, 127, 0, 127, 17), "cross", 1.0f, true, {0xB1, 0x01, 0x7F}, true},
    {"number and value keep 7 bits", MOM, target(Note, 200, 0, 127, 0, 188), "cross", 1.0f, true, {0x90, 0x3C, 0x48}, true},
    {"absolute number keeps 7 bits", ABS, target(Cc, 127, 0, 127, 31, 129), "l2_axis", 1.0f, true, {0xBF, 0x01, 0x7F}, false},
};

TEST(Firing, MessagesOfAbsoluteAndMomentaryBindings) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    // A new set per row keeps one row's leftovers out of the next, so the emptiness check below
    // speaks for this row alone.
    Toggles toggles;
    Firing f = fire({c.control, c.value, c.pressed}, c.behavior, c.target, "base", toggles);
    // Ends the test if there is no message, as the next line dereferences it.
    ASSERT_TRUE(f.message.has_value());
    EXPECT_EQ(*f.message, c.bytes);
    EXPECT_EQ(f.fired, c.fired);
    EXPECT_FALSE(f.toggle.has_value());
    EXPECT_TRUE(toggles.empty());
  }
}

TEST(Firing, ToggleFlipsPerLayerOnPressesOnly) {
  // Both lambdas below share this set by reference. It holds an entry while a toggle is on, keyed
  // by control and layer.
  Toggles toggles;
  const RawTarget cc = target(Cc, 127);
  auto press = [&](std::string_view layer) {
    return fire({"cross", 1.0f, true}, Behavior::Toggle, cc, layer, toggles);
  };
  auto release = [&](std::string_view layer) {
    return fire({"cross", 0.0f, false}, Behavior::Toggle, cc, layer, toggles);
  };
  const MidiMessage on{0xB0, 0x01, 0x7F};
  const MidiMessage off{0xB0, 0x01, 0x00};

  EXPECT_EQ(press("base"), (Firing{on, ToggleChange{"cross", "base", true}, true}));
  // A release yields an empty firing, so the state flips once for a press and its release, not
  // twice.
  EXPECT_EQ(release("base"), Firing{});
  EXPECT_EQ(press("layer_l1"), (Firing{on, ToggleChange{"cross", "layer_l1", true}, true}));
  // The base toggle goes off although layer_l1 was switched on in between: each layer keeps its
  // own state for the same control.
  EXPECT_EQ(press("base"), (Firing{off, ToggleChange{"cross", "base", false}, false}));
  EXPECT_EQ(release("base"), Firing{});
  EXPECT_EQ(press("base"), (Firing{on, ToggleChange{"cross", "base", true}, true}));
  EXPECT_EQ(toggles.count(ToggleKey{"cross", "base"}), 1u);
  EXPECT_EQ(toggles.count(ToggleKey{"cross", "layer_l1"}), 1u);
}

TEST(Firing, ToggleTurnsOffTheNoteItTurnedOn) {
  Toggles toggles;
  fire({"cross", 1.0f, true}, Behavior::Toggle, target(Note, 100, 0, 127, 0, 60), "base", toggles);
  // An edit changed the binding's note while it was on; the old note must not hang.
  Firing off = fire({"cross", 1.0f, true}, Behavior::Toggle, target(Note, 100, 0, 127, 0, 62),
                    "base", toggles);
  // 60 is the note that went on, not the 62 of the target passed now, so the off message has to
  // come from what the toggle set remembered.
  EXPECT_EQ(off.message, (MidiMessage{0x80, 60, 0x00}));
  EXPECT_EQ(off.toggle, (ToggleChange{"cross", "base", false}));
  EXPECT_TRUE(toggles.empty());
}

}  // namespace
}  // namespace trovix
