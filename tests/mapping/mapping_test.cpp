/*
 * Tests how default bindings are chosen and how edits keep a mapping consistent. Adding or
 * removing a modifier, or switching a stick axis between analogue and digital, changes layers and
 * bindings together, and new bindings take the lowest free cc number. Many expected numbers
 * therefore follow from what earlier edits used or freed, and the order of calls in a test
 * matters. Most edits start from default_mapping, which has one layer with 36 bindings. Calls that
 * do not apply must leave the mapping equal to what it was.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "mapping/mapping.h"

namespace trovix {
namespace {

// Builds a momentary binding without rumble, leaving control, layer and target as the parts a test
// varies.
Binding with_target(std::string control, std::string layer, Target target) {
  return Binding{std::move(control), std::move(layer), Behavior::Momentary, target, Rumble::Off};
}

// The control is "c" in each of these bindings, so two of them on the same layer count as the same
// binding to upsert_binding.
Binding cc_binding(std::uint8_t channel, std::uint8_t number, std::string layer = "base") {
  return with_target("c", std::move(layer), RawTarget{channel, TargetKind::Cc, number, 127, 0, 127});
}

// Only for bindings with a raw target: the pointer from raw_target is used without a null check.
std::uint8_t number_of(const Binding& b) { return raw_target(b.target)->number; }

std::size_t count_on_layer(const Mapping& m, std::string_view layer) {
  return std::count_if(m.bindings.begin(), m.bindings.end(), [&](const Binding& b) { return b.layer == layer; });
}

TEST(DefaultBinding, CcNumberIsTheLowestFreeOnChannelOne) {
  // One list uses every number from 1 to 127. The other drops its last entry and so leaves just
  // 127 free.
  std::vector<Binding> all_taken, all_but_127;
  for (int n = 1; n <= 127; ++n) all_taken.push_back(cc_binding(0, static_cast<std::uint8_t>(n)));
  all_but_127.assign(all_taken.begin(), all_taken.end() - 1);

  struct Case {
    const char* what;
    std::vector<Binding> existing;
    std::uint8_t expected;
  };
  // A number is taken if a cc target on the same channel uses it, on whatever layer. With 1, 2 and
  // 4 used the answer is 3. When nothing is free the result is 127 again, so 127 alone does not
  // tell a caller that the number was unused.
  const Case cases[] = {
      {"nothing bound", {}, 1},
      {"1, 2 and 4 used", {cc_binding(0, 4), cc_binding(0, 1), cc_binding(0, 2)}, 3},
      {"1 used on another channel", {cc_binding(5, 1)}, 1},
      {"1 used on another layer", {cc_binding(0, 1, "layer_x")}, 2},
      {"notes, bends and no targets do not block",
       {with_target("a", "base", RawTarget{0, TargetKind::Note, 1, 127, 0, 127}),
        with_target("b", "base", RawTarget{0, TargetKind::Bend, 1, 127, 0, 127}),
        with_target("c", "base", NoTarget{})},
       1},
      {"0 is never handed out", {cc_binding(0, 0)}, 1},
      {"all of 1 to 127 used", all_taken, 127},
      {"all but 127 used", all_but_127, 127},
  };
  for (const auto& c : cases) EXPECT_EQ(number_of(default_binding(c.existing, "cross", "base")), c.expected) << c.what;
}

TEST(DefaultBinding, BehaviourAndTargetByControl) {
  struct Case {
    const char* control;
    Behavior behavior;
    bool has_target;
    // Read only when has_target is true.
    std::uint8_t min, max;
  };
  // Motion axes and touch contacts start without a target. The vertical touchpad axes get a
  // reversed range, 127 to 0, and an unknown id is treated like a button.
  const Case cases[] = {
      {"cross", Behavior::Momentary, true, 0, 127},
      {"left_stick_x", Behavior::Absolute, true, 0, 127},
      {"left_stick_up", Behavior::Momentary, true, 0, 127},
      {"no_such_control", Behavior::Momentary, true, 0, 127},
      {"gyro_x", Behavior::Absolute, false, 0, 0},
      {"accel_z", Behavior::Absolute, false, 0, 0},
      {"touchpad_touch", Behavior::Momentary, false, 0, 0},
      {"touchpad2_touch", Behavior::Momentary, false, 0, 0},
      {"touchpad_y", Behavior::Absolute, true, 127, 0},
      {"touchpad2_y", Behavior::Absolute, true, 127, 0},
  };
  for (const auto& c : cases) {
    // With no existing bindings the cc number is 1, as the raw target below expects.
    const Binding b = default_binding({}, c.control, "layer_x");
    EXPECT_EQ(b.control, c.control);
    EXPECT_EQ(b.layer, "layer_x");
    EXPECT_EQ(b.behavior, c.behavior) << c.control;
    EXPECT_EQ(b.rumble, Rumble::Off);
    if (!c.has_target) {
      EXPECT_EQ(b.target, Target{NoTarget{}}) << c.control;
    } else {
      EXPECT_EQ(b.target, Target(RawTarget{0, TargetKind::Cc, 1, 127, c.min, c.max})) << c.control;
    }
  }
}

TEST(MappingEdits, AddModifierMakesAFullyPopulatedLayer) {
  Mapping m = default_mapping();
  m.add_modifier("share", ModBehavior::Hold);

  ASSERT_EQ(m.layers.size(), 2u);
  EXPECT_EQ(m.layers[1], (Layer{"layer_share", "Shift (share)", {122, 92, 255}, Rumble::Soft}));
  EXPECT_EQ(m.modifiers, (std::vector<Modifier>{{"share", ModBehavior::Hold, "layer_share"}}));
  EXPECT_EQ(m.find_binding("share", "base"), nullptr);
  // Base loses the binding of share, since a modifier cannot also play a note or cc there: 36 - 1
  // = 35. The new layer gets the same 35 controls.
  EXPECT_EQ(count_on_layer(m, "base"), 35u);
  ASSERT_EQ(count_on_layer(m, "layer_share"), 35u);

  // The freed cc 9 goes to the first control, then numbering continues after the highest.
  EXPECT_EQ(number_of(*m.find_binding("cross", "layer_share")), 9);
  EXPECT_EQ(number_of(*m.find_binding("circle", "layer_share")), 29);
  EXPECT_EQ(m.find_binding("gyro_x", "layer_share")->target, Target{NoTarget{}});
  // Cc 9 and 29 to 54 make 27 numbers for 35 bindings. The other eight have no target and use up
  // no number, and this is the last control that needs one.
  EXPECT_EQ(m.find_binding("touchpad2_y", "layer_share")->target,
            Target(RawTarget{0, TargetKind::Cc, 54, 127, 127, 0}));
  EXPECT_EQ(m.bindings.back().control, "touchpad2_touch");

  // A second modifier's layer leaves out both modifier controls.
  m.add_modifier("options", ModBehavior::Toggle);
  // The existing layer also gives up its binding for options, so both layers end at 36 - 2 = 34.
  EXPECT_EQ(count_on_layer(m, "layer_share"), 34u);
  EXPECT_EQ(count_on_layer(m, "layer_options"), 34u);
  EXPECT_EQ(m.find_binding("share", "layer_options"), nullptr);
}

TEST(MappingEdits, AddModifierIgnoresWhatCannotBeAModifier) {
  Mapping m = default_mapping();
  m.add_modifier("share", ModBehavior::Hold);
  const Mapping before = m;
  // In turn: an analogue axis, a stick direction, an unknown id, a known id in the wrong case, and
  // a control that is already a modifier. The last would otherwise change from hold to toggle.
  for (const char* control : {"l2_axis", "left_stick_up", "no_such_control", "Cross", "share"}) {
    m.add_modifier(control, ModBehavior::Toggle);
    EXPECT_EQ(m, before) << control;
  }
}

TEST(MappingEdits, ModifierLayersOnDigitalAxesGetDirections) {
  Mapping m = default_mapping();
  // The axis is made digital first, so the layer added next is filled from a control list that
  // already has up and down in place of the axis.
  m.set_axis_digital("right_stick_y", true);
  m.add_modifier("l1", ModBehavior::Hold);
  EXPECT_NE(m.find_binding("right_stick_up", "layer_l1"), nullptr);
  EXPECT_NE(m.find_binding("right_stick_down", "layer_l1"), nullptr);
  EXPECT_EQ(m.find_binding("right_stick_y", "layer_l1"), nullptr);
}

TEST(MappingEdits, ModifierColoursAndRumblesCycleByCount) {
  Mapping m = default_mapping();
  for (const char* c : {"cross", "circle", "triangle", "square", "l1", "r1", "l2"}) m.add_modifier(c, ModBehavior::Hold);
  // Six colours and three rumbles repeat independently. The seventh modifier, index 6, is back at
  // the first of both.
  const std::pair<Color, Rumble> expected[] = {
      {{122, 92, 255}, Rumble::Soft},  {{255, 120, 60}, Rumble::Double}, {{60, 160, 255}, Rumble::Triple},
      {{255, 80, 140}, Rumble::Soft},  {{120, 220, 90}, Rumble::Double}, {{255, 210, 60}, Rumble::Triple},
      {{122, 92, 255}, Rumble::Soft},
  };
  ASSERT_EQ(m.layers.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) {
    // Layer 0 is the base layer, so modifier i has layer i + 1.
    EXPECT_EQ(m.layers[i + 1].color, expected[i].first) << i;
    EXPECT_EQ(m.layers[i + 1].rumble, expected[i].second) << i;
  }

  // The count is of modifiers now present: after a removal the next one repeats a colour.
  Mapping n = default_mapping();
  n.add_modifier("share", ModBehavior::Hold);
  n.add_modifier("options", ModBehavior::Hold);
  n.remove_modifier("share");
  n.add_modifier("ps", ModBehavior::Hold);
  // One modifier is left when ps is added, so it gets the second colour and rumble, the ones
  // options already has.
  EXPECT_EQ(n.layers.back(), (Layer{"layer_ps", "Shift (ps)", {255, 120, 60}, Rumble::Double}));
  EXPECT_EQ(n.layers[1].color, n.layers[2].color);
}

TEST(MappingEdits, RemoveModifierRestoresTheBaseBinding) {
  Mapping m = default_mapping();
  m.add_modifier("share", ModBehavior::Hold);
  m.remove_modifier("share");
  EXPECT_TRUE(m.modifiers.empty());
  ASSERT_EQ(m.layers.size(), 1u);
  EXPECT_EQ(count_on_layer(m, "layer_share"), 0u);
  ASSERT_EQ(m.bindings.size(), 36u);
  // The binding is made anew and appended, not put back in its old position. Removing it had freed
  // cc 9, which is once more the lowest free number.
  EXPECT_EQ(m.bindings.back(), (Binding{"share", "base", Behavior::Momentary,
                                        RawTarget{0, TargetKind::Cc, 9, 127, 0, 127}, Rumble::Off}));

  // Removing a modifier that is already gone, or a control that never was one, changes nothing.
  const Mapping before = m;
  m.remove_modifier("share");
  m.remove_modifier("cross");
  EXPECT_EQ(m, before);

  // A modifier whose control kept a base binding (a hand-edited file) does not get a second one.
  m.modifiers.push_back({"cross", ModBehavior::Hold, "layer_cross"});
  m.remove_modifier("cross");
  EXPECT_EQ(m, before);
}

TEST(MappingEdits, SetAxisDigitalSwapsBindingsOnEveryLayer) {
  Mapping m = default_mapping();
  m.set_axis_digital("left_stick_x", true);
  EXPECT_EQ(m.digital_axes, std::vector<std::string>{"left_stick_x"});
  EXPECT_EQ(m.find_binding("left_stick_x", "base"), nullptr);
  ASSERT_EQ(m.bindings.size(), 37u);
  // The axis is erased and its two directions are appended, so 36 - 1 + 2 = 37 and they sit at 35
  // and 36. The first takes the axis's freed number 18, and the second takes 29, the next after
  // the 28 in use.
  EXPECT_EQ(m.bindings[35], (Binding{"left_stick_left", "base", Behavior::Momentary,
                                     RawTarget{0, TargetKind::Cc, 18, 127, 0, 127}, Rumble::Off}));
  EXPECT_EQ(number_of(m.bindings[36]), 29);
  EXPECT_EQ(m.bindings[36].control, "left_stick_right");

  // None of the next three calls applies: the axis is already digital, l2_axis is not a stick
  // axis, and left_stick_y is already analogue.
  const Mapping once = m;
  m.set_axis_digital("left_stick_x", true);
  m.set_axis_digital("l2_axis", true);
  m.set_axis_digital("left_stick_y", false);
  EXPECT_EQ(m, once);

  // The new layer is filled while the axis is digital, so the switch back has directions to
  // replace on two layers.
  m.add_modifier("share", ModBehavior::Hold);
  m.set_axis_digital("left_stick_x", false);
  EXPECT_TRUE(m.digital_axes.empty());
  for (const char* layer : {"base", "layer_share"}) {
    EXPECT_EQ(m.find_binding("left_stick_left", layer), nullptr);
    EXPECT_EQ(m.find_binding("left_stick_right", layer), nullptr);
    ASSERT_NE(m.find_binding("left_stick_x", layer), nullptr) << layer;
    EXPECT_EQ(m.find_binding("left_stick_x", layer)->behavior, Behavior::Absolute);
  }
  // Restored in layer order at the end of the list.
  EXPECT_EQ(m.bindings[m.bindings.size() - 2].layer, "base");
  EXPECT_EQ(m.bindings.back().layer, "layer_share");
}

TEST(MappingEdits, GlobalControlsAreASetInInsertionOrder) {
  Mapping m = default_mapping();
  // The list starts with ps twice. Turning it on removes both copies and appends one at the end,
  // and a second call gives the same list.
  m.global_controls = {"a", "ps", "b", "ps"};
  m.set_global_control("ps", true);
  m.set_global_control("ps", true);
  EXPECT_EQ(m.global_controls, (std::vector<std::string>{"a", "b", "ps"}));
  m.set_global_control("ps", false);
  m.set_global_control("never_there", false);
  EXPECT_EQ(m.global_controls, (std::vector<std::string>{"a", "b"}));
}

TEST(MappingEdits, UpsertReplacesTheFirstMatchInPlaceOrAppends) {
  Mapping m;
  m.bindings = {cc_binding(0, 1), cc_binding(0, 2, "layer_x"), cc_binding(0, 3)};
  // Control and layer together identify a binding. The first entry becomes number 9, while the
  // third, with the same control and layer, keeps 3.
  m.upsert_binding(cc_binding(0, 9));
  EXPECT_EQ(m.bindings, (std::vector<Binding>{cc_binding(0, 9), cc_binding(0, 2, "layer_x"), cc_binding(0, 3)}));
  m.upsert_binding(cc_binding(0, 4, "layer_y"));
  EXPECT_EQ(m.bindings.size(), 4u);
  // find_binding points into the bindings vector itself, so a pointer held across an append may no
  // longer be valid.
  EXPECT_EQ(m.find_binding("c", "layer_y"), &m.bindings.back());
}

}  // namespace
}  // namespace trovix
