/*
 * Holds the mapping as plain values that are copied whole and compared member by member. Records
 * refer to each other by text: modifiers and bindings name a layer by its id and a control by its
 * control id, and the types themselves do not check that either exists. Edits go through Mapping's
 * methods, while the JSON functions turn the same records into text and back.
 */
#pragma once
// The mapping record: layers, modifiers, bindings, digital stick axes and global controls.
// Fields are declared in the order of their JSON keys.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace trovix {

// A new value in any of these enumerations needs its word at the same index in the matching array
// below, because both writing and reading go through that array.
enum class Behavior : std::uint8_t { Momentary = 0, Toggle = 1, Absolute = 2 };
enum class ModBehavior : std::uint8_t { Hold = 0, Toggle = 1 };
enum class Rumble : std::uint8_t { Off = 0, Soft = 1, Double = 2, Triple = 3 };
enum class TargetKind : std::uint8_t { Note = 0, Cc = 1, Bend = 2 };
enum class NoteNaming : std::uint8_t { Auto = 0, C3 = 1, C4 = 2, C5 = 3 };

// JSON words of the enumerations, indexed by their numeric value.
inline constexpr std::array<std::string_view, 3> BEHAVIOR_WORDS{"momentary", "toggle", "absolute"};
inline constexpr std::array<std::string_view, 2> MOD_BEHAVIOR_WORDS{"hold", "toggle"};
inline constexpr std::array<std::string_view, 4> RUMBLE_WORDS{"off", "soft", "double", "triple"};
inline constexpr std::array<std::string_view, 3> TARGET_KIND_WORDS{"note", "cc", "bend"};
inline constexpr std::array<std::string_view, 4> NOTE_NAMING_WORDS{"auto", "c3", "c4", "c5"};

// The index is not checked, so v must be a declared value; a number cast from elsewhere could read
// past the array.
inline std::string_view to_word(Behavior v) { return BEHAVIOR_WORDS[static_cast<std::size_t>(v)]; }
inline std::string_view to_word(ModBehavior v) { return MOD_BEHAVIOR_WORDS[static_cast<std::size_t>(v)]; }
inline std::string_view to_word(Rumble v) { return RUMBLE_WORDS[static_cast<std::size_t>(v)]; }
inline std::string_view to_word(TargetKind v) { return TARGET_KIND_WORDS[static_cast<std::size_t>(v)]; }
inline std::string_view to_word(NoteNaming v) { return NOTE_NAMING_WORDS[static_cast<std::size_t>(v)]; }

using Color = std::array<std::uint8_t, 3>;  // red, green, blue

inline constexpr Color DEFAULT_LAYER_COLOR{22, 209, 166};

struct Layer {
  std::string id;
  std::string name;
  Color color = DEFAULT_LAYER_COLOR;
  // Differs from Binding, whose rumble starts as Off. The base layer made by default_mapping sets
  // Off explicitly.
  Rumble rumble = Rumble::Soft;
  bool operator==(const Layer&) const = default;
};

// add_modifier creates a modifier together with its layer, and remove_modifier follows the layer
// id to delete that layer and its bindings.
struct Modifier {
  std::string control;
  ModBehavior behavior = ModBehavior::Hold;
  std::string layer;
  bool operator==(const Modifier&) const = default;
};

// Built by position in several places, so the member order matters: swapping two of the byte
// members would still compile and silently change the meaning. min may be larger than max, which
// is how an inverted control runs from 127 down to 0.
struct RawTarget {
  std::uint8_t channel = 0;
  TargetKind kind = TargetKind::Cc;
  std::uint8_t number = 0;
  std::uint8_t on_value = 127;
  std::uint8_t min = 0;
  std::uint8_t max = 127;
  bool operator==(const RawTarget&) const = default;
};

struct NoTarget {
  bool operator==(const NoTarget&) const = default;
};

// Target::None or Target::Raw.
using Target = std::variant<NoTarget, RawTarget>;

// Null when the target plays nothing. The pointer leads into t, so it is good only while t lives
// and keeps its raw target.
inline const RawTarget* raw_target(const Target& t) { return std::get_if<RawTarget>(&t); }

// Control and layer together act as the key. The vector does not enforce this; upsert_binding
// does, by replacing the first match instead of adding a second.
struct Binding {
  std::string control;
  // Must stay the same text as BASE_LAYER, which is declared further down.
  std::string layer = "base";
  Behavior behavior = Behavior::Momentary;
  Target target = NoTarget{};
  Rumble rumble = Rumble::Off;
  bool operator==(const Binding&) const = default;
};

inline constexpr std::string_view BASE_LAYER = "base";

struct Mapping {
  std::uint32_t version = 2;
  std::vector<Layer> layers;
  std::vector<Modifier> modifiers;
  std::vector<Binding> bindings;
  // Stick axes that are bound as two directions instead of one axis. Change it through
  // set_axis_digital, which swaps the bindings on every layer as well.
  std::vector<std::string> digital_axes;
  std::vector<std::string> global_controls;
  bool operator==(const Mapping&) const = default;

  // The members own their data, so the copy can be edited without touching the original.
  Mapping clone() const { return *this; }

  // Editing operations; each works on this value only and reports nothing.
  void add_modifier(std::string_view control, ModBehavior behavior);
  void remove_modifier(std::string_view control);
  void set_axis_digital(std::string_view axis, bool on);
  void set_global_control(std::string_view control, bool on);
  void upsert_binding(Binding binding);
  void add_note_bindings(std::string_view layer, std::uint8_t start);
  void add_axis_binding(std::string_view axis, TargetKind kind, std::uint8_t number,
                        std::uint8_t min, std::uint8_t max);

  // The first binding with this control and layer, or none.
  const Binding* find_binding(std::string_view control, std::string_view layer) const;
};

// Defaults and built-ins.
Binding default_binding(const std::vector<Binding>& existing, std::string_view control,
                        std::string_view layer);
Mapping default_mapping();
Mapping midi_notes_mapping();
Mapping midi_drums_mapping();

struct BuiltinPreset {
  // Only a view: the text it points to must outlive the preset.
  std::string_view name;
  Mapping mapping;
};
std::vector<BuiltinPreset> builtin_presets();

// JSON form.
Json mapping_to_json(const Mapping& mapping);
Json binding_to_json(const Binding& binding);
Json target_to_json(const Target& target);
Result<Mapping> mapping_from_json(std::string_view text);
Result<Mapping> mapping_from_value(const Json& value);
Result<Binding> binding_from_value(const Json& value);
Result<Color> color_from_value(const Json& value);
std::string mapping_to_json_pretty(const Mapping& mapping);
std::string mapping_to_json_compact(const Mapping& mapping);

}  // namespace trovix
