/*
 * Replays modifier presses and layer selections and checks which layer is engaged after each one.
 * The sequences go through play(), which starts from fresh modifier states and feeds them step by
 * step, so the order of the steps matters. The last test stands apart and looks up a layer's
 * colour and rumble in a mapping.
 */
#include "engine/layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovix {
namespace {

struct Step {
  std::string control;  // a modifier press or release; "=layer" selects a layer
  bool pressed;
  std::string layer;  // engaged afterwards
};

// The modifier list is passed anew to each call, and its order decides between held modifiers:
// with l1 listed before r1, holding both engages layer_a.
void play(const std::vector<Modifier>& modifiers, const std::vector<Step>& steps) {
  ModifierStates states;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    if (s.control.starts_with("=")) {
      // Dropping the first character turns "=layer_a" into "layer_a"; the step's pressed flag
      // plays no part here.
      states.select_layer(modifiers, s.control.substr(1));
    } else {
      const Modifier* m = find_modifier(modifiers, s.control);
      // A control missing from the list is a mistake in the sequence, so play() ends here; the
      // next line dereferences the pointer.
      ASSERT_NE(m, nullptr);
      states.apply(modifiers, *m, s.pressed);
    }
    EXPECT_EQ(states.resolve_active_layer(modifiers), s.layer) << "step " << i << ": " << s.control;
  }
}

const Modifier HOLD_A{"l1", ModBehavior::Hold, "layer_a"};
const Modifier HOLD_B{"r1", ModBehavior::Hold, "layer_b"};
const Modifier TOGGLE_T1{"share", ModBehavior::Toggle, "layer_t1"};
const Modifier TOGGLE_T2{"options", ModBehavior::Toggle, "layer_t2"};

TEST(Layers, HoldModifiersEarlierInListWin) {
  play({HOLD_A, HOLD_B}, {{"r1", true, "layer_b"},
                          {"l1", true, "layer_a"},
                          {"l1", false, "layer_b"},
                          {"r1", false, "base"}});
}

TEST(Layers, HeldHoldBeatsEngagedToggle) {
  play({TOGGLE_T1, HOLD_A}, {{"share", true, "layer_t1"},
                             {"share", false, "layer_t1"},  // releasing a toggle changes nothing
                             {"l1", true, "layer_a"},
                             {"l1", false, "layer_t1"}});
}

TEST(Layers, ToggleTakesOverFromEveryOtherModifier) {
  play({TOGGLE_T1, TOGGLE_T2, HOLD_A},
       {{"share", true, "layer_t1"},
        {"options", true, "layer_t2"},  // T1 off, T2 on
        {"options", true, "base"},
        {"l1", true, "layer_a"},
        {"share", true, "layer_t1"},  // clears the held hold modifier's state too
        {"l1", false, "layer_t1"},
        {"l1", true, "layer_a"}});
}

TEST(Layers, SelectLayerSetsEveryModifierFromItsLayer) {
  // Selecting an id that no modifier carries, such as "nowhere" or "base", leaves no modifier
  // engaged, and that resolves to base.
  play({TOGGLE_T1, HOLD_A}, {{"=layer_a", false, "layer_a"},
                             {"=layer_t1", false, "layer_t1"},
                             {"l1", true, "layer_a"},
                             {"=nowhere", false, "base"},
                             {"share", true, "layer_t1"},
                             {"=base", false, "base"}});
}

TEST(Layers, LayerLooksFallBackForUnknownIds) {
  Mapping mapping;
  mapping.layers = {{"base", "Base", {1, 2, 3}, Rumble::Off}, {"x", "X", {4, 5, 6}, Rumble::Double}};
  EXPECT_EQ(layer_color(mapping, "x"), (Color{4, 5, 6}));
  EXPECT_EQ(layer_rumble(mapping, "x"), Rumble::Double);
  EXPECT_EQ(layer_color(mapping, "missing"), DEFAULT_LAYER_COLOR);
  EXPECT_EQ(layer_rumble(mapping, "missing"), Rumble::Off);
}

}  // namespace
}  // namespace trovix
