/*
 * Builds default bindings and edits a Mapping in place. The edits keep the lists in step: a
 * control that becomes a modifier loses its bindings and gains a layer, and a digital stick axis
 * gives way to its two directions. New defaults take their cc number from the bindings present at
 * that moment, so the order of erasing and pushing decides which numbers come out.
 */
#include "mapping/mapping.h"

#include <algorithm>
#include <bitset>

#include "mapping/controls.h"

namespace trovix {
namespace {

constexpr std::array<Color, 6> MODIFIER_COLORS{{
    {122, 92, 255}, {255, 120, 60}, {60, 160, 255}, {255, 80, 140}, {120, 220, 90}, {255, 210, 60}}};
constexpr std::array<Rumble, 3> MODIFIER_RUMBLES{Rumble::Soft, Rumble::Double, Rumble::Triple};

// The order in which add_note_bindings hands out its twelve consecutive notes.
constexpr std::array<std::string_view, 12> NOTE_CONTROLS{
    "dpad_down", "dpad_left", "dpad_up", "dpad_right", "l1", "l2",
    "cross", "square", "triangle", "circle", "r1", "r2"};

bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// The lowest cc number from 1 that no cc binding on channel 0 uses, on any layer; 127 when
// 1 to 126 are all taken.
std::uint8_t free_cc_number(const std::vector<Binding>& existing) {
  // The number < 128 test must come before set, because std::bitset::set throws for a position
  // outside its 128 bits while the number is a whole byte.
  std::bitset<128> used;
  for (const auto& b : existing)
    if (const auto* raw = raw_target(b.target);
        raw && raw->kind == TargetKind::Cc && raw->channel == 0 && raw->number < 128)
      used.set(raw->number);
  // Gaps are filled first: with 1, 2 and 4 used the result is 3. Number 0 is never handed out, and
  // once 1 to 126 are taken several bindings can share 127.
  for (std::uint8_t n = 1; n < 127; ++n)
    if (!used[n]) return n;
  return 127;
}

Binding note_binding(std::string_view control, std::string_view layer, std::uint8_t note) {
  return Binding{std::string(control), std::string(layer), Behavior::Momentary,
                 RawTarget{0, TargetKind::Note, note, 127, 0, 127}, Rumble::Off};
}

}  // namespace

Binding default_binding(const std::vector<Binding>& existing, std::string_view control,
                        std::string_view layer) {
  // The row is null for a stick direction, which is not in CONTROLS; such an id becomes a
  // Momentary binding with a cc running from 0 to 127.
  const ControlInfo* row = find_control(control);
  Behavior behavior = Behavior::Momentary;
  if (row && row->kind == ControlKind::Axis) behavior = Behavior::Absolute;

  Target target = NoTarget{};
  if (!row || row->default_target) {
    const bool inverted = row && row->inverted;
    // An inverted control simply has its ends swapped: touchpad_y gets min 127 and max 0.
    target = RawTarget{0, TargetKind::Cc, free_cc_number(existing), 127,
                       static_cast<std::uint8_t>(inverted ? 127 : 0),
                       static_cast<std::uint8_t>(inverted ? 0 : 127)};
  }
  return Binding{std::string(control), std::string(layer), behavior, std::move(target), Rumble::Off};
}

Mapping default_mapping() {
  Mapping m;
  m.version = 2;
  m.layers.push_back(Layer{std::string(BASE_LAYER), "Base", DEFAULT_LAYER_COLOR, Rumble::Off});
  // Each binding is in the list before the next is made, so the numbers count up in table order:
  // cross gets 1, left_stick_x 18, r2_axis 23. The six motion axes have no target and use up no
  // number, so touchpad_x gets 24.
  for (const auto& id : binding_controls({}))
    m.bindings.push_back(default_binding(m.bindings, id, BASE_LAYER));
  return m;
}

const Binding* Mapping::find_binding(std::string_view control, std::string_view layer) const {
  for (const auto& b : bindings)
    if (b.control == control && b.layer == layer) return &b;
  return nullptr;
}

void Mapping::add_modifier(std::string_view control, ModBehavior behavior) {
  // A control that is already a modifier stays as it is, and the new behavior is ignored.
  for (const auto& m : modifiers)
    if (m.control == control) return;
  if (stick_direction_axis(control)) return;
  const auto* row = find_control(control);
  if (!row || row->kind != ControlKind::Button) return;

  // Counted before the push, so the first modifier takes entry 0 of both tables. The seventh has n
  // = 6 and starts both again, since 6 % 6 and 6 % 3 are 0.
  const std::size_t n = modifiers.size();
  const std::string layer_id = "layer_" + std::string(control);
  layers.push_back(Layer{layer_id, "Shift (" + std::string(control) + ")", MODIFIER_COLORS[n % 6],
                         MODIFIER_RUMBLES[n % 3]});
  modifiers.push_back(Modifier{std::string(control), behavior, layer_id});
  // The control loses its bindings on all layers, and this must precede the loop so that their cc
  // numbers are free again. In the default mapping, making l1 a modifier frees 5: cross on the new
  // layer takes 5 and circle takes 29.
  std::erase_if(bindings, [&](const Binding& b) { return b.control == control; });

  for (const auto& id : binding_controls(digital_axes)) {
    // The new modifier is already in the list, so it is skipped here together with the earlier
    // ones.
    const bool is_modifier = std::any_of(modifiers.begin(), modifiers.end(),
                                         [&](const Modifier& m) { return m.control == id; });
    if (!is_modifier) bindings.push_back(default_binding(bindings, id, layer_id));
  }
}

void Mapping::remove_modifier(std::string_view control) {
  const auto it = std::find_if(modifiers.begin(), modifiers.end(),
                               [&](const Modifier& m) { return m.control == control; });
  if (it == modifiers.end()) return;
  // Copied because the erase below destroys the modifier that holds the id, and both later
  // erasures need it.
  const std::string layer_id = it->layer;
  modifiers.erase(it);
  std::erase_if(layers, [&](const Layer& l) { return l.id == layer_id; });
  std::erase_if(bindings, [&](const Binding& b) { return b.layer == layer_id; });
  // Only the base layer gets the control back, and a base binding that was added in the meantime
  // is kept.
  if (!find_binding(control, BASE_LAYER)) bindings.push_back(default_binding(bindings, control, BASE_LAYER));
}

void Mapping::set_axis_digital(std::string_view axis, bool on) {
  const auto* directions = stick_axis_directions(axis);
  if (!directions) return;
  const bool listed = contains(digital_axes, axis);
  std::vector<std::string> layer_ids;
  for (const auto& l : layers) layer_ids.push_back(l.id);

  if (on && !listed) {
    digital_axes.emplace_back(axis);
    // Erasing first releases the axis's numbers for its directions: in the default mapping
    // left_stick_x held 18, so left_stick_left gets 18 and left_stick_right 29.
    std::erase_if(bindings, [&](const Binding& b) { return b.control == axis; });
    for (const auto& layer : layer_ids) {
      bindings.push_back(default_binding(bindings, directions->first, layer));
      bindings.push_back(default_binding(bindings, directions->second, layer));
    }
  } else if (!on && listed) {
    std::erase_if(digital_axes, [&](const std::string& a) { return a == axis; });
    std::erase_if(bindings, [&](const Binding& b) {
      return b.control == directions->first || b.control == directions->second;
    });
    for (const auto& layer : layer_ids) bindings.push_back(default_binding(bindings, axis, layer));
  }
}

void Mapping::set_global_control(std::string_view control, bool on) {
  // Removing first keeps the id listed once at the most; switching on a listed control moves it to
  // the end.
  std::erase_if(global_controls, [&](const std::string& c) { return c == control; });
  if (on) global_controls.emplace_back(control);
}

void Mapping::upsert_binding(Binding binding) {
  // A match is replaced where it stands, so the order of the list is kept.
  for (auto& b : bindings) {
    if (b.control == binding.control && b.layer == binding.layer) {
      b = std::move(binding);
      return;
    }
  }
  bindings.push_back(std::move(binding));
}

void Mapping::add_note_bindings(std::string_view layer, std::uint8_t start) {
  // Existing bindings of these controls on the layer are replaced. With start 36, dpad_down plays
  // 36 and r2 plays 47.
  for (std::size_t i = 0; i < NOTE_CONTROLS.size(); ++i)
    upsert_binding(note_binding(NOTE_CONTROLS[i], layer, static_cast<std::uint8_t>(start + i)));
}

void Mapping::add_axis_binding(std::string_view axis, TargetKind kind, std::uint8_t number,
                               std::uint8_t min, std::uint8_t max) {
  upsert_binding(Binding{std::string(axis), std::string(BASE_LAYER), Behavior::Absolute,
                         RawTarget{0, kind, number, 127, min, max}, Rumble::Off});
}

}  // namespace trovix
