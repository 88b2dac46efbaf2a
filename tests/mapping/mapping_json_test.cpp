/*
 * Checks the JSON form of mappings in both directions. The reader helpers parse a text and write
 * the result back as compact JSON, so one string comparison covers the values read, the defaults
 * filled in and the order of the keys. The table test runs them over valid and invalid texts. The
 * later tests start from Mapping and Target values instead and check the compact and pretty
 * layouts, reading back what was written, and the handling of names that are not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "mapping/mapping.h"

namespace trovix {
namespace {

// What a reader makes of a text: the compact JSON of the record it read, or "error: ...".
using Reader = std::string (*)(const std::string&);

// Returns the mapping written back rather than the input text, so optional lists left out of the
// input appear in the result as empty arrays.
std::string read_mapping(const std::string& text) {
  auto m = mapping_from_json(text);
  return m ? mapping_to_json_compact(*m) : "error: " + m.error();
}

// A layer, binding or target is read in its place inside a mapping or binding, so errors show
// where they happened.
std::string read_layer(const std::string& text) {
  // The text becomes the only layer of an otherwise empty mapping, so errors inside it carry the
  // path layers[0].
  auto m = mapping_from_json(R"({"version":2,"layers":[)" + text + R"(],"modifiers":[],"bindings":[]})");
  return m ? to_compact_json(mapping_to_json(*m)["layers"][0]) : "error: " + m.error();
}

// Parsing and reading are separate steps here, and a failure in either comes back with the same
// "error: " prefix. A binding read alone has no outer path, so its errors start at the field, as
// in "at behavior".
std::string read_binding(const std::string& text) {
  auto v = parse_json(text);
  if (!v) return "error: " + v.error();
  auto b = binding_from_value(*v);
  return b ? to_compact_json(binding_to_json(*b)) : "error: " + b.error();
}

std::string read_target(const std::string& text) {
  // The other two keys are valid, so an error can only come from the target. Its path then starts
  // with "target", as in "at target.channel".
  auto out = read_binding(R"({"control":"c","behavior":"momentary","target":)" + text + "}");
  // An error text is not JSON, so it must be returned before the parse below.
  if (out.starts_with("error")) return out;
  // The parsed value keeps its keys in the order they were written, which the expected texts rely
  // on: type, channel, kind, number and so on rather than alphabetical order.
  return to_compact_json(parse_json(out)->at("target"));
}

// The writer puts out both optional lists even when they are empty, so each short form of an empty
// mapping reads back to this one text.
const std::string EMPTY_MAPPING_OUT =
    R"({"version":2,"layers":[],"modifiers":[],"bindings":[],"digital_axes":[],"global_controls":[]})";
const std::string NONE_TARGET = R"({"type":"none"})";

struct Case {
  // A plain function pointer lets one table hold cases for all four readers.
  Reader read;
  std::string text;
  std::string expected;  // the compact form read, or "error: " and the error's text
};

// Each case is a reader, an input and the expected result. Structs can be given as an object or as
// an array of their fields in order, and an enum as a word or as an object with that word as its
// only key and null as the value. So {"triple":null} reads as triple, while {"toggle":1} is an
// error. Variant names are case-sensitive.
TEST(MappingJson, ReaderRules) {
  // The input gives only channel, kind and number. The on value of 127 and the range 0 to 127 are
  // the defaults that the reader fills in.
  const std::string raw_1 = R"({"type":"raw","channel":0,"kind":"cc","number":1,"on_value":127,"min":0,"max":127})";
  // Some cases show what is deliberately let through. An unknown key may repeat, while a known one
  // may not. A "none" target skips a repeated channel, even one of the wrong type. Min may exceed
  // max, and channel 200 is accepted because only the u8 range is checked, so 256 is the first
  // value refused. Missing raw fields are reported in the order channel, kind, number: a target
  // with only a number is told that channel is missing. In array form ["raw",1,"note",60,100] sets
  // the on value to 100 and leaves the range at 0 to 127.
  const Case cases[] = {
      // Mapping: optional lists default to empty; version is required; unknown keys skipped.
      {read_mapping, R"({"version":2,"layers":[],"modifiers":[],"bindings":[]})", EMPTY_MAPPING_OUT},
      {read_mapping, R"({"layers":[],"modifiers":[],"bindings":[]})", "error: missing field `version`"},
      {read_mapping, R"({"zzz":{"a":[1,null]},"version":2,"layers":[],"modifiers":[],"bindings":[],"zzz":1})",
       EMPTY_MAPPING_OUT},
      {read_mapping, R"({"version":2,"version":2,"layers":[],"modifiers":[],"bindings":[]})",
       "error: duplicate field `version`"},
      {read_mapping, R"({"version":4294967295,"layers":[],"modifiers":[],"bindings":[]})",
       R"({"version":4294967295,"layers":[],"modifiers":[],"bindings":[],"digital_axes":[],"global_controls":[]})"},
      {read_mapping, R"({"version":4294967296,"layers":[],"modifiers":[],"bindings":[]})",
       "error: at version: invalid value: integer `4294967296`, expected u32"},
      {read_mapping, R"({"version":2,"layers":[],"modifiers":[],"bindings":[],"digital_axes":null})",
       "error: at digital_axes: expected an array"},
      // Array form: trailing optional fields may be left out, nothing may be added.
      {read_mapping, R"([2,[],[],[]])", EMPTY_MAPPING_OUT},
      {read_mapping, R"([2,[],[],[],["left_stick_x"],["ps"]])",
       R"({"version":2,"layers":[],"modifiers":[],"bindings":[],"digital_axes":["left_stick_x"],"global_controls":["ps"]})"},
      {read_mapping, R"([2,[],[]])", "error: invalid length 3, expected struct Mapping with field `bindings`"},
      {read_mapping, R"([2,[],[],[],[],[],[]])", "error: invalid length 7, expected struct Mapping with at most 6 elements"},
      // Only white space may surround the value.
      {read_mapping, " \t\r\n[2,[],[],[]]\n ", EMPTY_MAPPING_OUT},
      {read_mapping, "[2,[],[],[]] x", "error: "},
      {read_mapping, "[2,[],[],[]][]", "error: "},
      {read_mapping, "", "error: "},
      {read_mapping, R"({"version":2,"layers":[],"modifiers":[{"control":"share","behavior":"Hold","layer":"x"}],"bindings":[]})",
       "error: at modifiers[0].behavior: unknown variant `Hold`, expected one of `hold`, `toggle`"},

      // Layer: its two defaults differ from the base layer that default_mapping builds.
      {read_layer, R"({"id":"base","name":"Base"})", R"({"id":"base","name":"Base","color":[22,209,166],"rumble":"soft"})"},
      {read_layer, R"(["l","L",[1,2,3],{"triple":null}])", R"({"id":"l","name":"L","color":[1,2,3],"rumble":"triple"})"},
      {read_layer, R"({"id":"l","name":"L","color":[1,2]})", "error: at layers[0].color: invalid length 2"},
      {read_layer, R"({"id":"l","name":"L","color":[1,2,3,4]})", "error: at layers[0].color: invalid length 4"},
      {read_layer, R"({"id":"l","name":"L","color":[1,2,256]})", "error: at layers[0].color[2]: invalid value"},
      {read_layer, R"({"id":"l","name":null})", "error: at layers[0].name: invalid type: null, expected a string"},
      {read_layer, R"({"id":"","name":"","rumble":"Soft"})", "error: at layers[0].rumble: unknown variant `Soft`"},

      // Binding: layer and rumble default; target is required; a repeated key is an error.
      {read_binding, R"({"control":"cross","behavior":"momentary","target":{"type":"none"}})",
       R"({"control":"cross","layer":"base","behavior":"momentary","target":{"type":"none"},"rumble":"off"})"},
      {read_binding, R"({"control":"cross","behavior":"momentary"})", "error: missing field `target`"},
      {read_binding, R"({"control":"cross","control":"circle","behavior":"momentary","target":{"type":"none"}})",
       "error: duplicate field `control`"},
      {read_binding, R"({"note":5,"control":"x","behavior":{"toggle":null},"target":{"type":"none"},"Control":1})",
       R"({"control":"x","layer":"base","behavior":"toggle","target":{"type":"none"},"rumble":"off"})"},
      {read_binding, R"({"control":"x","behavior":"Toggle","target":{"type":"none"}})", "error: at behavior: unknown variant `Toggle`"},
      {read_binding, R"({"control":"x","behavior":{"toggle":1},"target":{"type":"none"}})", "error: at behavior: invalid type"},
      {read_binding, R"(["x","l1","absolute",["raw",0,"bend",0],"double"])",
       R"({"control":"x","layer":"l1","behavior":"absolute","target":{"type":"raw","channel":0,"kind":"bend","number":0,"on_value":127,"min":0,"max":127},"rumble":"double"})"},

      // Target: tagged by "type" anywhere in the object; only a raw target reads further keys.
      {read_target, R"({"type":"raw","channel":0,"kind":"cc","number":1})", raw_1},
      {read_target, R"({"number":1,"kind":"cc","channel":0,"type":"raw"})", raw_1},
      {read_target, R"({"type":"raw"})", "error: at target: missing field `channel`"},
      {read_target, R"({"type":"raw","number":1})", "error: at target: missing field `channel`"},
      {read_target, R"({"type":"raw","channel":0,"number":1})", "error: at target: missing field `kind`"},
      {read_target, R"({"type":"raw","channel":0,"kind":"cc"})", "error: at target: missing field `number`"},
      {read_target, R"({"type":"raw","channel":0,"channel":1,"kind":"cc","number":1})", "error: at target: duplicate field `channel`"},
      {read_target, R"({"type":"none","channel":3,"channel":"x"})", NONE_TARGET},
      {read_target, R"({"type":"Raw","channel":0,"kind":"cc","number":1})", "error: at target.type: unknown variant `Raw`"},
      {read_target, R"({"type":null})", "error: at target.type: invalid type: null"},
      {read_target, R"({"channel":0})", "error: at target: missing field `type`"},
      {read_target, R"({"type":"none","type":"none"})", "error: at target: duplicate field `type`"},
      {read_target, R"({"type":"raw","channel":0,"kind":{"note":null},"number":60,"on_value":100,"min":10,"max":5})",
       R"({"type":"raw","channel":0,"kind":"note","number":60,"on_value":100,"min":10,"max":5})"},
      {read_target, R"(["raw",1,"note",60,100])",
       R"({"type":"raw","channel":1,"kind":"note","number":60,"on_value":100,"min":0,"max":127})"},
      {read_target, R"(["none"])", NONE_TARGET},
      {read_target, R"(["raw",1,"note"])", "error: at target: invalid length 3"},
      {read_target, R"(["raw",0,"cc",1,127,0,127,0])", "error: at target: invalid length 8"},
      {read_target, "[]", "error: at target: invalid length 0"},
      {read_target, "null", "error: at target: invalid type: null"},
      // u8 ranges: no sign, no fraction, no exponent; channels are not range-checked.
      {read_target, R"({"type":"raw","channel":15,"kind":"cc","number":1})",
       R"({"type":"raw","channel":15,"kind":"cc","number":1,"on_value":127,"min":0,"max":127})"},
      {read_target, R"({"type":"raw","channel":200,"kind":"cc","number":255})",
       R"({"type":"raw","channel":200,"kind":"cc","number":255,"on_value":127,"min":0,"max":127})"},
      {read_target, R"({"type":"raw","channel":256,"kind":"cc","number":1})", "error: at target.channel: invalid value: integer `256`, expected u8"},
      {read_target, R"({"type":"raw","channel":-1,"kind":"cc","number":1})", "error: at target.channel: invalid value: integer `-1`"},
      {read_target, R"({"type":"raw","channel":1.5,"kind":"cc","number":1})", "error: at target.channel: invalid type: floating point"},
      {read_target, R"({"type":"raw","channel":1e1,"kind":"cc","number":1})", "error: at target.channel: invalid type: floating point"},
      {read_target, R"({"type":"raw","channel":"1","kind":"cc","number":1})", "error: at target.channel: invalid type: string"},
  };
  for (const auto& c : cases) {
    const std::string out = c.read(c.text);
    // Errors are compared by prefix, so a case may leave off the end of a message. A bare "error:
    // " accepts any failure, which suits syntax errors whose wording is not fixed here.
    if (c.expected.starts_with("error: ")) {
      EXPECT_TRUE(out.starts_with(c.expected)) << c.text << "\n  gave: " << out;
    } else {
      // A successful read must match in full, so an extra, missing or reordered key fails the
      // case.
      EXPECT_EQ(out, c.expected) << c.text;
    }
  }
}

TEST(MappingJson, CompactTarget) {
  // The fields in order are channel, kind, number, on value, min and max, the same order in which
  // they are written after "type".
  const Target target = RawTarget{0, TargetKind::Cc, 1, 127, 0, 127};
  EXPECT_EQ(to_compact_json(target_to_json(target)),
            R"({"type":"raw","channel":0,"kind":"cc","number":1,"on_value":127,"min":0,"max":127})");
  EXPECT_EQ(to_compact_json(target_to_json(NoTarget{})), R"({"type":"none"})");
}

// The golden file has no line break after its last brace, as the writer has none.
TEST(MappingJson, PrettyLayoutMatchesGoldenTextAndReadsBack) {
  // The mapping is small but varied: two layers, a raw and an empty target, and one filled and one
  // empty optional list. The golden text therefore covers the layout of each of these.
  Mapping m;
  m.version = 2;
  // The second layer's name ends in a three-byte UTF-8 character, so both writing and reading meet
  // text beyond ASCII.
  m.layers = {{"base", "Base", DEFAULT_LAYER_COLOR, Rumble::Off},
              {"layer_share", "Shift (share) \xE2\x9C\x93", {122, 92, 255}, Rumble::Soft}};
  m.modifiers = {{"share", ModBehavior::Toggle, "layer_share"}};
  m.bindings = {{"cross", "base", Behavior::Momentary, RawTarget{0, TargetKind::Note, 36, 127, 0, 127}, Rumble::Soft},
                {"gyro_x", "layer_share", Behavior::Absolute, NoTarget{}, Rumble::Off}};
  m.digital_axes = {"left_stick_x"};

  const auto golden = read_file(std::string(TROVIX_SOURCE_DIR) + "/tests/mapping/golden/pretty_mapping.json");
  // The file is dereferenced below, so a failed read has to end the test here.
  ASSERT_TRUE(golden) << golden.error();
  // The comparison is exact to the byte. An editor that adds a final line break when saving the
  // golden file makes this fail.
  EXPECT_EQ(mapping_to_json_pretty(m), *golden);
  EXPECT_EQ(mapping_from_json(*golden).value(), m);
}

TEST(MappingJson, RoundTripsBothLayouts) {
  // The built-in mappings serve as larger samples. Equality covers the order of layers and
  // bindings as well as their values.
  for (const Mapping& m : {default_mapping(), midi_notes_mapping(), midi_drums_mapping()}) {
    EXPECT_EQ(mapping_from_json(mapping_to_json_pretty(m)).value(), m);
    EXPECT_EQ(mapping_from_json(mapping_to_json_compact(m)).value(), m);
  }
  const std::string pretty = mapping_to_json_pretty(default_mapping());
  // Indentation is two spaces a level and each array element has its own line, even in a short
  // colour. The colour key sits at six spaces (mapping, layers, layer), so its numbers are at
  // eight and its closing bracket is back at six.
  EXPECT_NE(pretty.find("\"color\": [\n        22,\n        209,\n        166\n      ],"), std::string::npos);
  // The search covers string contents too. It works because no name in the default mapping has a
  // space; a mapping with a layer called "Shift (share)" would fail here.
  EXPECT_EQ(mapping_to_json_compact(default_mapping()).find_first_of(" \n"), std::string::npos);
}

TEST(MappingJson, WritingInvalidUtf8ReplacesIt) {
  Mapping m = default_mapping();
  // The byte FF never occurs in valid UTF-8, so this name cannot be written as it stands.
  m.layers[0].name = "Ba\xFFse";
  const auto back = mapping_from_json(mapping_to_json_pretty(m));
  ASSERT_TRUE(back) << back.error();
  // EF BF BD is U+FFFD, the replacement character. Writing succeeds, but the original byte is
  // lost, so such a name does not survive a round trip unchanged.
  EXPECT_EQ(back->layers[0].name, "Ba\xEF\xBF\xBDse");
}

}  // namespace
}  // namespace trovix
