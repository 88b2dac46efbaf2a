// The one JSON form of a mapping: mapping.json, the values of presets.json, command replies and
// the binding argument of the update command.

#include "mapping/mapping.h"
#include "core/record_reader.h"

namespace trovix {
namespace {

using json_read::Field;

// The names in these tables must match the keys used by the read calls and by the writers below; a
// key renamed in one place only would no longer survive writing and reading back.
constexpr Field MAPPING_FIELDS[] = {{"version", true},   {"layers", true},
                                    {"modifiers", true}, {"bindings", true},
                                    {"digital_axes", false}, {"global_controls", false}};
constexpr Field LAYER_FIELDS[] = {{"id", true}, {"name", true}, {"color", false}, {"rumble", false}};
constexpr Field MODIFIER_FIELDS[] = {{"control", true}, {"behavior", true}, {"layer", true}};
constexpr Field BINDING_FIELDS[] = {
    {"control", true}, {"layer", false}, {"behavior", true}, {"target", true}, {"rumble", false}};
// The tag comes first, so the array form of a raw target is [tag, channel, kind, ...].
constexpr Field RAW_TARGET_FIELDS[] = {{"type", true},      {"channel", true}, {"kind", true},
                                       {"number", true},    {"on_value", false}, {"min", false},
                                       {"max", false}};
// The order matters: target_from_value takes index 0 to mean a target that plays nothing.
constexpr std::array<std::string_view, 2> TARGET_TYPES{"none", "raw"};

Json word(std::string_view w) { return Json(std::string(w)); }

Json strings_to_json(const std::vector<std::string>& items) {
  // Starting from an array makes an empty list come out as [], which the list reader can take
  // back.
  Json out = Json::array();
  for (const auto& s : items) out.push_back(s);
  return out;
}

// Keeps the order of the items, which matters for bindings because find_binding returns the first
// match.
template <class T, class Write>
Json list_to_json(const std::vector<T>& items, Write write) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(write(item));
  return out;
}

Json layer_to_json(const Layer& layer) {
  Json out = Json::object();
  out["id"] = layer.id;
  out["name"] = layer.name;
  // Written as exactly three numbers, the only length color_from_value accepts.
  out["color"] = Json::array({layer.color[0], layer.color[1], layer.color[2]});
  out["rumble"] = word(to_word(layer.rumble));
  return out;
}

Json modifier_to_json(const Modifier& modifier) {
  Json out = Json::object();
  out["control"] = modifier.control;
  out["behavior"] = word(to_word(modifier.behavior));
  out["layer"] = modifier.layer;
  return out;
}

Result<Layer> layer_from_value(const Json& value) {
  auto record = RecordReader::open(value, "struct Layer", LAYER_FIELDS);
  if (!record) return make_error(record.error());
  // Starts with the defaults from mapping.h, so a key that is not read leaves its member at that
  // value; for rumble this is Soft.
  Layer layer;
  record->read("id", layer.id, json_read::string);
  record->read("name", layer.name, json_read::string);
  record->read("color", layer.color, color_from_value);
  record->read("rumble", layer.rumble, enumeration_reader<Rumble>(RUMBLE_WORDS));
  // The reads above are not checked one by one. The record keeps the error, and this single test
  // after the last read drops the half-filled layer.
  if (record->error()) return *record->error();
  return layer;
}

Result<Modifier> modifier_from_value(const Json& value) {
  auto record = RecordReader::open(value, "struct Modifier", MODIFIER_FIELDS);
  if (!record) return make_error(record.error());
  Modifier modifier;
  record->read("control", modifier.control, json_read::string);
  record->read("behavior", modifier.behavior, enumeration_reader<ModBehavior>(MOD_BEHAVIOR_WORDS));
  // Taken as plain text; whether a layer with this id exists is not looked at here.
  record->read("layer", modifier.layer, json_read::string);
  if (record->error()) return *record->error();
  return modifier;
}

// The "type" tag may stand anywhere in the object form; only a raw target reads further keys.
Result<Target> target_from_value(const Json& value) {
  // Points into value, so no copy of the tag is made; null means that no tag has been seen yet.
  const Json* tag = nullptr;
  if (value.is_object()) {
    // The loop does not stop at the first tag, because a second one must be reported as a
    // duplicate.
    for (const auto& [key, member] : value.items()) {
      if (key != "type") continue;
      if (tag) return make_error("duplicate field `type`");
      tag = &member;
    }
    if (!tag) return make_error("missing field `type`");
  } else if (value.is_array()) {
    if (value.empty()) return make_error("invalid length 0, expected a target with field `type`");
    // In the array form the tag is the element at position 0; the empty array was turned away just
    // before, so this access is in range.
    tag = &value[0];
  } else {
    return make_error("invalid type: " + json_read::describe(value) + ", expected a target");
  }
  // Tested before the word is looked up, so that a tag of another type gets a message that says
  // what was expected.
  if (!tag->is_string())
    return json_read::in_field("type", "invalid type: " + json_read::describe(*tag) + ", expected a target type");
  auto type = json_read::enumeration(*tag, TARGET_TYPES);
  if (!type) return json_read::in_field("type", type.error());
  // Returns before the record is opened, so further keys are not examined: {"type": "none",
  // "channel": "x"} is accepted as a target that plays nothing.
  if (*type == 0) return Target{NoTarget{}};

  // The whole value is opened again, tag included. The tag has its own row in the table but is not
  // read a second time, as its word is already known.
  auto record = RecordReader::open(value, "a raw target", RAW_TARGET_FIELDS);
  if (!record) return make_error(record.error());
  // on_value, min and max begin as 127, 0 and 127, and keep those values when they are not read.
  RawTarget raw;
  record->read("channel", raw.channel, json_read::u8);
  record->read("kind", raw.kind, enumeration_reader<TargetKind>(TARGET_KIND_WORDS));
  // No test here holds the number to 127, so code that uses it as an index needs its own range
  // check, as free_cc_number has.
  record->read("number", raw.number, json_read::u8);
  record->read("on_value", raw.on_value, json_read::u8);
  record->read("min", raw.min, json_read::u8);
  record->read("max", raw.max, json_read::u8);
  if (record->error()) return *record->error();
  return Target{raw};
}

}  // namespace

Result<Color> color_from_value(const Json& value) {
  if (!value.is_array()) return make_error("invalid type: " + json_read::describe(value) + ", expected an array of 3 bytes");
  // The length is checked before the loop, which then can index 0 to 2 without a test of its own.
  if (value.size() != 3)
    return make_error("invalid length " + std::to_string(value.size()) + ", expected an array of 3 bytes");
  Color color{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto byte = json_read::u8(value[i]);
    // The position goes into the error: in [22, 300, 166] the value 300 does not fit a byte, so
    // index 1 is reported.
    if (!byte) return json_read::in_index(i, byte.error());
    color[i] = *byte;
  }
  return color;
}

Json target_to_json(const Target& target) {
  Json out = Json::object();
  const auto* raw = raw_target(target);
  // Nothing but the tag is written here, matching the reader, which looks no further once it finds
  // "none".
  if (!raw) {
    out["type"] = "none";
    return out;
  }
  out["type"] = "raw";
  out["channel"] = raw->channel;
  // Words are stored instead of the enumeration's numbers, so saved text depends on the word
  // arrays and not on the numeric values.
  out["kind"] = word(to_word(raw->kind));
  out["number"] = raw->number;
  out["on_value"] = raw->on_value;
  out["min"] = raw->min;
  out["max"] = raw->max;
  return out;
}

Json binding_to_json(const Binding& binding) {
  Json out = Json::object();
  out["control"] = binding.control;
  out["layer"] = binding.layer;
  out["behavior"] = word(to_word(binding.behavior));
  out["target"] = target_to_json(binding.target);
  out["rumble"] = word(to_word(binding.rumble));
  return out;
}

Json mapping_to_json(const Mapping& mapping) {
  // Keys are added in the order in which Mapping declares its members; a new member needs a line
  // here, a row in MAPPING_FIELDS and a read in mapping_from_value.
  Json out = Json::object();
  out["version"] = mapping.version;
  out["layers"] = list_to_json(mapping.layers, layer_to_json);
  out["modifiers"] = list_to_json(mapping.modifiers, modifier_to_json);
  out["bindings"] = list_to_json(mapping.bindings, binding_to_json);
  out["digital_axes"] = strings_to_json(mapping.digital_axes);
  out["global_controls"] = strings_to_json(mapping.global_controls);
  return out;
}

// Both text forms are made from the same value, so they differ in layout but not in content.
std::string mapping_to_json_pretty(const Mapping& mapping) { return to_pretty_json(mapping_to_json(mapping)); }

std::string mapping_to_json_compact(const Mapping& mapping) { return to_compact_json(mapping_to_json(mapping)); }

Result<Binding> binding_from_value(const Json& value) {
  auto record = RecordReader::open(value, "struct Binding", BINDING_FIELDS);
  if (!record) return make_error(record.error());
  // The layer begins as "base" and the rumble as Off, so a binding whose record gives neither
  // lands silently on the base layer.
  Binding binding;
  record->read("control", binding.control, json_read::string);
  record->read("layer", binding.layer, json_read::string);
  record->read("behavior", binding.behavior, enumeration_reader<Behavior>(BEHAVIOR_WORDS));
  // The target has its own reader because its shape depends on the tag; an error from there ends
  // the binding too.
  record->read("target", binding.target, target_from_value);
  record->read("rumble", binding.rumble, enumeration_reader<Rumble>(RUMBLE_WORDS));
  if (record->error()) return *record->error();
  return binding;
}

// Checks the shape of each record but does not compare the lists with each other: a binding may
// name a layer that is not in layers, and two bindings may share a control and layer. Callers must
// not take either for granted.
Result<Mapping> mapping_from_value(const Json& value) {
  auto record = RecordReader::open(value, "struct Mapping", MAPPING_FIELDS);
  if (!record) return make_error(record.error());
  Mapping mapping;
  // The number is stored as read; it is not compared with 2, and no conversion depends on it here.
  record->read("version", mapping.version, json_read::u32);
  record->read("layers", mapping.layers, list_reader<Layer>(layer_from_value));
  record->read("modifiers", mapping.modifiers, list_reader<Modifier>(modifier_from_value));
  // One bad element fails the whole mapping: the error is returned and the bindings read before it
  // are dropped.
  record->read("bindings", mapping.bindings, list_reader<Binding>(binding_from_value));
  record->read("digital_axes", mapping.digital_axes, list_reader<std::string>(json_read::string));
  record->read("global_controls", mapping.global_controls, list_reader<std::string>(json_read::string));
  if (record->error()) return *record->error();
  return mapping;
}

// Text goes through the same reader as a parsed value, so both follow the same rules and yield
// either a complete mapping or an error.
Result<Mapping> mapping_from_json(std::string_view text) { return read_json_text(text, mapping_from_value); }

}  // namespace trovix
