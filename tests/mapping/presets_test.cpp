/*
 * Compares the built-in presets with golden text files that are easier to read than JSON. summary
 * turns a mapping into lines of text, golden_lines reads the expected ones, and the first test
 * matches the two for each preset and checks that the preset equals the mapping its own function
 * builds. The second test fixes the sizes and the single rumble as plain numbers. A change to a
 * preset, or to the wording in summary, needs the golden files changed as well.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/files.h"
#include "mapping/mapping.h"

namespace trovix {
namespace {

// One line per fact of a mapping, in the words of the preset tables: channel 0, on value 127,
// range 0 to 127 and rumble off are left unsaid.
std::vector<std::string> summary(const Mapping& m) {
  std::vector<std::string> lines{"version " + std::to_string(m.version)};
  for (const auto& l : m.layers)
    lines.push_back("layer " + l.id + " \"" + l.name + "\" " + std::to_string(l.color[0]) + "," +
                    std::to_string(l.color[1]) + "," + std::to_string(l.color[2]) + " " +
                    std::string(to_word(l.rumble)));
  for (const auto& mod : m.modifiers)
    lines.push_back("modifier " + mod.control + " " + std::string(to_word(mod.behavior)) + " " + mod.layer);
  // Each list gets one line with its entries in order, and the line is there even when the list is
  // empty.
  std::string axes = "digital_axes", globals = "global_controls";
  for (const auto& a : m.digital_axes) axes += " " + a;
  for (const auto& g : m.global_controls) globals += " " + g;
  lines.push_back(axes);
  lines.push_back(globals);
  for (const auto& b : m.bindings) {
    std::string line = b.layer + " " + b.control + " " + std::string(to_word(b.behavior));
    // A reversed range on an absolute cc 5 gives "base touchpad_y absolute cc 5 127-0". The parts
    // after the number come in a fixed order: range, on value, channel, rumble.
    if (const auto* raw = raw_target(b.target)) {
      line += " " + std::string(to_word(raw->kind)) + " " + std::to_string(raw->number);
      // Both ends are written when either differs from the default, so a range of 0 to 64 appears
      // as "0-64".
      if (raw->min != 0 || raw->max != 127) line += " " + std::to_string(raw->min) + "-" + std::to_string(raw->max);
      if (raw->on_value != 127) line += " on " + std::to_string(raw->on_value);
      if (raw->channel != 0) line += " channel " + std::to_string(raw->channel);
    } else {
      line += " none";
    }
    if (b.rumble != Rumble::Off) line += " " + std::string(to_word(b.rumble));
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> golden_lines(const std::string& name) {
  auto text = read_file(std::string(TROVIX_SOURCE_DIR) + "/tests/mapping/golden/" + name);
  // ASSERT_TRUE needs a function that returns void, so a failed read is reported here and the
  // function goes on with an empty text.
  EXPECT_TRUE(text) << text.error();
  std::vector<std::string> lines;
  std::istringstream in(text.value_or(""));
  // A line break at the end of the file adds no empty line, so the golden text may end with or
  // without one.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BuiltinPresets, MatchTheirResultTables) {
  const auto presets = builtin_presets();
  // Stops the test before a longer list could index past the three expected entries.
  ASSERT_EQ(presets.size(), 3u);
  const std::pair<std::string_view, const char*> expected[] = {
      {"MIDI Default", "preset_midi_default.txt"},
      {"MIDI Notes", "preset_midi_notes.txt"},
      {"MIDI Drums", "preset_midi_drums.txt"},
  };
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // The order of the presets is checked too, since entries are paired by position.
    EXPECT_EQ(presets[i].name, expected[i].first);
    EXPECT_EQ(summary(presets[i].mapping), golden_lines(expected[i].second)) << presets[i].name;
  }
  EXPECT_EQ(presets[0].mapping, default_mapping());
  EXPECT_EQ(presets[1].mapping, midi_notes_mapping());
  EXPECT_EQ(presets[2].mapping, midi_drums_mapping());
}

TEST(BuiltinPresets, CountsAndTheOneRumble) {
  const Mapping notes = midi_notes_mapping();
  EXPECT_EQ(notes.bindings.size(), 58u);
  EXPECT_EQ(notes.global_controls.size(), 22u);
  EXPECT_EQ(notes.modifiers.size(), 2u);
  EXPECT_EQ(notes.layers.size(), 3u);
  EXPECT_EQ(midi_drums_mapping().bindings.size(), 38u);
  EXPECT_EQ(default_mapping().bindings.size(), 36u);

  int rumbles = 0;
  // Each rumble found must be the soft one on cross in the drums preset, and the count after the
  // loop makes sure that it exists and occurs once.
  for (const auto& preset : builtin_presets())
    for (const auto& b : preset.mapping.bindings)
      if (b.rumble != Rumble::Off) {
        ++rumbles;
        EXPECT_EQ(preset.name, "MIDI Drums");
        EXPECT_EQ(b.control, "cross");
        EXPECT_EQ(b.rumble, Rumble::Soft);
      }
  EXPECT_EQ(rumbles, 1);
}

}  // namespace
}  // namespace trovix
