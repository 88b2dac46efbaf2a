// The three built-in presets, built afresh from the editing operations on every call.

#include <algorithm>

#include "mapping/controls.h"
#include "mapping/mapping.h"

namespace trovix {
namespace {

// The controls that play notes in "MIDI Notes"; on the shift layers nothing else is bound.
constexpr std::array<std::string_view, 12> NOTE_CONTROLS{
    "l1", "l2", "r1", "r2", "cross", "square", "circle", "triangle",
    "dpad_up", "dpad_down", "dpad_left", "dpad_right"};

// A linear search over the twelve names; midi_notes_mapping uses it to choose both the controls it
// makes global and the shift-layer bindings it keeps.
bool is_note_control(std::string_view id) {
  return std::find(NOTE_CONTROLS.begin(), NOTE_CONTROLS.end(), id) != NOTE_CONTROLS.end();
}

struct DrumPad {
  std::string_view control;
  std::uint8_t note;
};

// Notes rise by one in table order, from 36 to 51, so a row added in the middle shifts the numbers
// after it.
constexpr std::array<DrumPad, 16> DRUM_PADS{{
    {"cross", 36},      {"square", 37},          {"triangle", 38},       {"circle", 39},
    {"dpad_down", 40},  {"dpad_left", 41},       {"dpad_up", 42},        {"dpad_right", 43},
    {"l1", 44},         {"l2", 45},              {"r1", 46},             {"r2", 47},
    {"left_stick_down", 48}, {"left_stick_left", 49}, {"left_stick_up", 50}, {"left_stick_right", 51},
}};

}  // namespace

Mapping midi_notes_mapping() {
  Mapping m = default_mapping();
  m.add_note_bindings(BASE_LAYER, 48);
  m.add_axis_binding("left_stick_x", TargetKind::Bend, 0, 0, 127);
  m.add_axis_binding("left_stick_y", TargetKind::Cc, 1, 127, 0);
  // share and options are left out because they become the two modifiers below.
  for (const auto& id : binding_controls({}))
    if (!is_note_control(id) && id != "share" && id != "options") m.set_global_control(id, true);
  m.add_modifier("share", ModBehavior::Toggle);
  m.add_modifier("options", ModBehavior::Toggle);
  // Runs after both add_modifier calls, so it covers whatever the shift layers hold by then. A
  // left_stick_x binding on layer_share goes, a cross binding there stays, and the base layer is
  // untouched.
  std::erase_if(m.bindings, [](const Binding& b) {
    return (b.layer == "layer_share" || b.layer == "layer_options") && !is_note_control(b.control);
  });
  // The start notes lie an octave either side of the base layer's 48: 36 is twelve below, 60
  // twelve above.
  m.add_note_bindings("layer_share", 36);
  m.add_note_bindings("layer_options", 60);
  return m;
}

Mapping midi_drums_mapping() {
  Mapping m = default_mapping();
  // The last four rows of DRUM_PADS bind directions of this stick, such as left_stick_down, rather
  // than its axes.
  m.set_axis_digital("left_stick_x", true);
  m.set_axis_digital("left_stick_y", true);
  for (const auto& pad : DRUM_PADS) {
    m.upsert_binding(Binding{std::string(pad.control), std::string(BASE_LAYER), Behavior::Momentary,
                             RawTarget{0, TargetKind::Note, pad.note, 127, 0, 127},
                             pad.control == "cross" ? Rumble::Soft : Rumble::Off});
  }
  return m;
}

// The order is visible to users of the list: PresetsFile::entries reports the presets in it.
std::vector<BuiltinPreset> builtin_presets() {
  std::vector<BuiltinPreset> presets;
  presets.push_back({"MIDI Default", default_mapping()});
  presets.push_back({"MIDI Notes", midi_notes_mapping()});
  presets.push_back({"MIDI Drums", midi_drums_mapping()});
  return presets;
}

}  // namespace trovix
