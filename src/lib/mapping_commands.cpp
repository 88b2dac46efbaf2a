/*
 * Carries out the page's edits of the mapping and tells the engine about those that concern it.
 * Nearly all go through edit_mapping, which changes the shared mapping, saves it and returns a
 * copy as the reply. Usage figures are recorded only for bindings, after the edit has succeeded.
 * Choosing the active layer is the exception: it is just a message to the engine.
 */
#include "lib/mapping_commands.h"

#include <functional>

#include "analytics/analytics.h"
#include "mapping/storage.h"

namespace trovix {
namespace {

enum class Notify { No, Yes };

// The common order of every edit; the engine hears of it only after the lock is released.
std::optional<Mapping> edit_mapping(AppState& state, const std::function<void(Mapping&)>& edit, Notify notify) {
  std::optional<Mapping> copy;
  Status saved;
  {
    // Edit, save and copy share one lock, so the file and the reply both show this edit and no
    // later one. A poisoned mapping returns none before anything is changed or saved.
    auto mapping = state.mapping->lock();
    if (!mapping) return std::nullopt;
    edit(**mapping);
    saved = save_mapping(state.mapping_path, **mapping);
    copy = **mapping;
  }
  // A failed save goes to the save report and does not undo the edit; the engine is still notified
  // and the copy still returned.
  state.saves->saved("mapping.json", saved);
  if (notify == Notify::Yes) notify_mapping_changed(state);
  return copy;
}

// The pointer goes into the vector itself, so use it before anything adds or removes items.
template <class T, class Match>
T* first_where(std::vector<T>& items, Match&& match) {
  for (auto& item : items)
    if (match(item)) return &item;
  return nullptr;
}

}  // namespace

void notify_mapping_changed(AppState& state) {
  // The outcome of the send is dropped, so an edit succeeds whether or not the engine took the
  // message.
  if (auto engine = state.engine_tx.lock()) (void)(*engine)->send(engine_message::ResetToggles{});
}

std::optional<Mapping> get_mapping(AppState& state) { return state.mapping->snapshot(); }

std::optional<Mapping> update_binding(AppState& state, Analytics& analytics, Binding binding) {
  // Copied now because the edit below moves the binding away.
  const std::string control = binding.control;
  const std::string layer = binding.layer;
  const bool unassigns = std::holds_alternative<NoTarget>(binding.target);
  auto reply = edit_mapping(
      state, [&](Mapping& m) { m.upsert_binding(std::move(binding)); }, Notify::Yes);
  // Clearing a control, or an edit that never happened, counts for nothing in the usage figures.
  if (!reply || unassigns) return reply;
  // The key joins control and layer, so the same control on two layers has two keys: control "x"
  // on layer "base" gives "mapped:x:base".
  if (analytics.flag("mapped:" + control + ":" + layer)) analytics.increment("mappings_created");
  if (analytics.once("first_mapping_created")) {
    Properties properties = Properties::object();
    properties["control_kind"] = control;
    analytics.track("first_mapping_created", std::move(properties));
  }
  return reply;
}

// Falls back to the built-in mapping when no preset of that name is found, so a reset has
// something to load either way.
Mapping midi_notes_or_default(const std::filesystem::path& mapping_path) {
  auto preset = find_preset(mapping_path, "MIDI Notes");
  return preset ? std::move(*preset) : default_mapping();
}

std::optional<Mapping> reset_mapping(AppState& state) {
  return edit_mapping(
      state, [&](Mapping& m) { m = midi_notes_or_default(state.mapping_path); }, Notify::Yes);
}

std::optional<Mapping> add_modifier(AppState& state, std::string_view control, ModBehavior behavior) {
  return edit_mapping(state, [&](Mapping& m) { m.add_modifier(control, behavior); }, Notify::Yes);
}

std::optional<Mapping> set_modifier_behavior(AppState& state, std::string_view control, ModBehavior behavior) {
  return edit_mapping(
      state,
      [&](Mapping& m) {
        // A control that is no modifier changes nothing, yet the mapping is still saved, returned
        // and announced to the engine.
        if (auto* modifier = first_where(m.modifiers, [&](const Modifier& x) { return x.control == control; }))
          modifier->behavior = behavior;
      },
      Notify::Yes);
}

std::optional<Mapping> set_axis_digital(AppState& state, std::string_view control, bool on) {
  return edit_mapping(state, [&](Mapping& m) { m.set_axis_digital(control, on); }, Notify::Yes);
}

std::optional<Mapping> set_global_control(AppState& state, std::string_view control, bool on) {
  // Unlike the other control edits, this one sends the engine no ResetToggles.
  return edit_mapping(state, [&](Mapping& m) { m.set_global_control(control, on); }, Notify::No);
}

std::optional<Mapping> remove_modifier(AppState& state, std::string_view control) {
  return edit_mapping(state, [&](Mapping& m) { m.remove_modifier(control); }, Notify::Yes);
}

// Changes the first layer with this id; no such layer: no change, still saved and replied.
static std::optional<Mapping> edit_layer(AppState& state, std::string_view layer, const std::function<void(Layer&)>& edit,
                                         Notify notify = Notify::No) {
  return edit_mapping(
      state,
      [&](Mapping& m) {
        // The pointer is used at once under edit_mapping's lock, so it can't outlive the layer.
        if (auto* found = first_where(m.layers, [&](const Layer& l) { return l.id == layer; })) edit(*found);
      },
      notify);
}

std::optional<Mapping> set_layer_color(AppState& state, std::string_view layer, Color color) {
  // The engine hears of it: the engaged layer's light bar follows its colour.
  return edit_layer(state, layer, [&](Layer& l) { l.color = color; }, Notify::Yes);
}

std::optional<Mapping> set_layer_rumble(AppState& state, std::string_view layer, Rumble rumble) {
  // Takes the default of not notifying, so a new rumble sends no ResetToggles.
  return edit_layer(state, layer, [&](Layer& l) { l.rumble = rumble; });
}

// Neither changes nor saves the mapping, and does not check the id against its layers. If the
// sender can't be locked, the request is dropped without an error.
void set_active_layer(AppState& state, std::string layer) {
  if (auto engine = state.engine_tx.lock())
    (void)(*engine)->send(engine_message::SetActiveLayer{std::move(layer)});
}

}  // namespace trovix
