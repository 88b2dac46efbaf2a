#include "engine/engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "analytics/analytics.h"
#include "engine/events.h"
#include "engine/midi_connection.h"

namespace trovix {
namespace {


bool listed(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A poisoned mapping reads as an empty one: nothing is digital, global, a modifier or bound.
const Mapping& readable(const std::optional<Guarded<Mapping>::Guard>& guard) {
  // Never destroyed: the engine thread may outlive static destruction at exit.
  static const Mapping& empty = *new Mapping();
  return guard ? **guard : empty;
}

}  // namespace

void play_rumble(RumblePlayer& player, const PadSender& pad, Rumble rumble, Analytics* analytics) {
  auto pattern = rumble_pattern(rumble);
  if (!pattern) return;
  if (analytics) analytics->flag("used_rumble");
  player.play(*pattern, pad);
}

Engine::Engine(EngineParts parts, const std::optional<std::string>& preferred_port)
    : parts_(std::move(parts)), port_choice_(preferred_port) {
  // Room for the longest "pad-input" of the vocabulary's controls.
  event_text_.reserve(128);
  output_ = connect_midi_output(*parts_.midi, *parts_.events, preferred_port, *parts_.midi_status);
  output_notice_ = !output_;
  after_connect();
}

Engine::~Engine() { close_output(); }

bool Engine::handle(const EngineMessage& message) {
  if (std::holds_alternative<engine_message::Stop>(message)) return false;
  std::visit(
      [this](const auto& m) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(m)>, engine_message::Stop>) on(m);
      },
      message);
  return true;
}

void Engine::on(const engine_message::Connected& m) {
  DeviceInfo device{m.name, std::string(to_word(m.profile)), m.device_key};
  devices_[m.source] = device;
  if (active_source_) return;
  activate(m.source, device);
  if (!first_connection_done_) {
    first_connection_done_ = true;
    if (auto* analytics = parts_.analytics.get()) {
      analytics->track("controller_connected",
                       Properties{{"profile", device.profile},
                                  {"model", device.name},
                                  {"$set", {{"controller_profile", device.profile}}}});
      std::optional<std::string> port;
      if (output_) port = output_->port_name;
      analytics->track("midi_port_selected", Properties{{"port_kind", midi_port_kind(port)}});
    }
  }
  // The new pad shows the engaged layer's colour.
  send_layer_led(current_layer_);
}

void Engine::on(const engine_message::Disconnected& m) {
  devices_.erase(m.source);
  if (!active_source_ || *active_source_ != m.source) return;
  // The pad that pressed or moved these is gone and will never let them go.
  for (std::size_t slot = 0; slot < CONTROL_SLOTS; ++slot) end_held(slot);
  if (devices_.empty()) {
    active_source_.reset();
    publish_pad_status({});
    return;
  }
  const auto& [source, device] = *devices_.begin();
  activate(source, device);
  send_layer_led(current_layer_);
}

void Engine::activate(std::uint8_t source, const DeviceInfo& device) {
  active_source_ = source;
  publish_pad_status({true, device.name, device.profile, device.device_key});
}

void Engine::on(const engine_message::Notice& m) {
  emit_engine_notice(*parts_.events, m.message);
  output_notice_ = false;
}

void Engine::on(const engine_message::Raw& m) {
  parts_.events->emit(event_name::PAD_RAW, pad_raw_payload(m));
}

void Engine::on(const engine_message::SetActiveLayer& m) {
  std::vector<Modifier> modifiers;
  {
    auto guard = parts_.mapping->lock();
    modifiers = readable(guard).modifiers;
  }
  modifier_states_.select_layer(modifiers, m.layer);
  // A held absolute note outlives the layer change, as a held press does.
  apply_active_layer(modifier_states_.resolve_active_layer(modifiers));
}

void Engine::on(const engine_message::ResetToggles&) {
  std::vector<std::pair<ToggleKey, RawTarget>> stale;
  std::array<bool, STICK_DIRECTIONS.size()> digital{};
  {
    auto guard = parts_.mapping->lock();
    const Mapping& mapping = readable(guard);
    for (const auto& [key, target] : toggles_) {
      const Binding* binding = mapping.find_binding(key.control, key.layer);
      if (!binding || binding->behavior != Behavior::Toggle) stale.emplace_back(key, target);
    }
    for (std::size_t i = 0; i < STICK_DIRECTIONS.size(); ++i)
      digital[i] = listed(mapping.digital_axes, STICK_DIRECTIONS[i].axis);
  }
  for (const auto& [key, target] : stale) {
    toggles_.erase(key);
    // The note the toggle turned on ends where it began.
    if (output_) send(momentary_message(target, false));
    parts_.events->emit(event_name::TOGGLE_STATE, toggle_state_payload(key.control, key.layer, false));
  }
  // A stick's new mode holds at once: what it held in the other one ends now, not when the
  // stick next moves, which a stick held still never does.
  for (std::size_t i = 0; i < STICK_DIRECTIONS.size(); ++i) {
    const StickDirections& axis = STICK_DIRECTIONS[i];
    if (digital[i]) {
      end_held(*control_slot(axis.axis));
    } else {
      play_directions(direction_states_.release_all(axis), stick_values_[i]);
    }
  }
  end_moved_notes();
  // A new colour of the engaged layer shows on the pad at once.
  if (led_sent_) send_layer_led(current_layer_, true);
}

void Engine::on(const engine_message::SetMidiPort& m) {
  close_output();
  // The user's choice replaces a lost port; a choice that fails is not tried again, unless the
  // service did not answer (after_connect).
  port_choice_ = m.port;
  reconnecting_ = false;
  output_ = connect_midi_output(*parts_.midi, *parts_.events, m.port, *parts_.midi_status);
  if (output_)
    connected_again();
  else
    output_notice_ = true;
  after_connect();
}

void Engine::connected_again() {
  if (output_notice_) emit_engine_notice(*parts_.events, "");
  output_notice_ = false;
  // Whatever the port had sounding when it went away ends now.
  resend_unsent_offs();
}

void Engine::resend_unsent_offs() {
  const auto unsent = unsent_offs_.find(output_->port_name);
  if (unsent == unsent_offs_.end()) return;
  const std::vector<MidiMessage> offs = std::move(unsent->second);
  unsent_offs_.erase(unsent);
  for (const auto& off : offs)
    if (!output_->send(off)) keep_unsent_off(off);
}

void Engine::after_connect() {
  if (output_) return;
  parts_.midi->release_unused();
  // A service that does not answer now may later: tried again as a lost output is.
  reconnecting_ = parts_.midi->not_answering().has_value();
  next_attempt_ = std::chrono::steady_clock::now() + OUTPUT_CHECK;
}

void Engine::watch_output(std::chrono::steady_clock::time_point now) {
  if (output_) {
    const auto why = output_->lost();
    // An output that refused offs for a moment without being lost (a JACK server that missed
    // its cycles) takes them now.
    if (!why) return resend_unsent_offs();
    const std::string port = output_->port_name;
    // Its offs cannot arrive; what the port's owner had sounding went away with it.
    close_output();
    reconnecting_ = true;
    next_attempt_ = now + OUTPUT_CHECK;
    report_lost_output(*parts_.events, *parts_.midi_status, port, *why);
    output_notice_ = true;
    return;
  }
  if (!reconnecting_ || now < next_attempt_) return;
  next_attempt_ = now + OUTPUT_CHECK;
  output_ = reconnect_midi_output(*parts_.midi, *parts_.events, port_choice_, *parts_.midi_status);
  reconnecting_ = !output_;
  if (output_) connected_again();
}

void Engine::on(const engine_message::Input& m) {
  if (!active_source_ || *active_source_ != m.source) return;
  // Looked up once: everything below goes by the slot.
  const auto slot = control_slot(m.control);
  const ControlInfo* row = slot ? slot_control(*slot) : nullptr;
  const float v = conditioner_.condition(row, m.value, m.pressed);
  emit_pad_input(m.control, v, m.pressed);

  // A lifted finger takes its position to rest: what it played there ends.
  if (row && row->group == ControlGroup::TouchContact && !m.pressed) {
    for (const ControlInfo& control : CONTROLS)
      if (control.group == ControlGroup::TouchAxis && control.finger == row->finger) end_held(control_index(control));
  }

  const StickDirections* axis = stick_axis_directions(m.control);
  bool digital = false;
  if (axis) {
    stick_values_[static_cast<std::size_t>(axis - STICK_DIRECTIONS.data())] = v;
    auto guard = parts_.mapping->lock();
    digital = listed(readable(guard).digital_axes, m.control);
  }
  if (digital) {
    // An axis made digital while it was held as a whole releases what it turned on first.
    end_held(*slot);
    play_directions(direction_states_.evaluate(*axis, v), v);
    return;
  }
  // An axis made analog while one of its directions is held releases that direction first.
  if (axis) play_directions(direction_states_.release_all(*axis), v);
  // Only the vocabulary's controls come from a pad; anything else could never be let go of.
  if (slot) play_control(*slot, m.control, v, m.pressed, at_rest(row, m.value, m.pressed));
}

void Engine::play_directions(const DirectionChanges& changes, float v) {
  for (const auto& change : changes) {
    emit_pad_input(change.direction, v, change.pressed);
    play_control(change.slot, change.direction, v, change.pressed, !change.pressed);
  }
}

void Engine::emit_pad_input(std::string_view control, float v, bool pressed) {
  write_pad_input(event_text_, control, v, pressed);
  parts_.events->emit_text(event_name::PAD_INPUT, event_text_);
}

Engine::Lookup Engine::lookup(const Mapping& mapping, std::string_view control) const {
  // The lookup layer comes from the mapping of this moment, not from current_layer_.
  const std::string_view layer = listed(mapping.global_controls, control)
                                     ? BASE_LAYER
                                     : modifier_states_.resolve_active_layer(mapping.modifiers);
  return {mapping.find_binding(control, layer), layer};
}

void Engine::play_control(std::size_t slot, std::string_view control, float v, bool pressed, bool rest) {
  HeldPresses::Offs offs;
  if (!pressed) offs = held_.take(slot);
  const bool held = offs.count > 0;

  // What the lock hands out: the modifier list for a modifier, else the binding's parts.
  std::vector<Modifier> modifiers;
  bool is_modifier = false;
  struct Found {
    Behavior behavior;
    RawTarget target;
    Rumble rumble;
  };
  std::optional<Found> found;
  std::string layer;  // a toggle's only: it is known by its layer
  {
    auto guard = parts_.mapping->lock();
    const Mapping& mapping = readable(guard);
    if (find_modifier(mapping.modifiers, control)) {
      is_modifier = true;
      modifiers = mapping.modifiers;
    } else if (!held) {
      const auto [binding, lookup_layer] = lookup(mapping, control);
      if (const RawTarget* target = binding ? raw_target(binding->target) : nullptr) {
        found = Found{binding->behavior, *target, binding->rumble};
        if (binding->behavior == Behavior::Toggle) layer = lookup_layer;
      }
    }
  }

  if (output_)
    for (const auto& off : offs) send(off);

  const bool absolute_note = !held && found && found->behavior == Behavior::Absolute &&
                             found->target.kind == TargetKind::Note;
  // The control's absolute note ends at rest, and before the control plays anything else; where
  // a layer change left it with nothing to play, the note sounds on until rest.
  if (const auto* note = sounding_.at(slot)) {
    const bool plays_other = found && !(absolute_note && note->target == found->target);
    if (rest ? !absolute_note : !held && plays_other) end_absolute(slot);
  }

  if (is_modifier) {
    modifier_states_.apply(modifiers, *find_modifier(modifiers, control), pressed);
    apply_active_layer(modifier_states_.resolve_active_layer(modifiers));
    return;
  }
  if (held || !found || !output_) return;

  ControlEvent event{control, slot_control(slot), v, pressed};
  event.rest = rest;
  Firing result = fire(event, found->behavior, found->target, layer, toggles_);
  if (absolute_note) {
    sound_absolute(slot, found->target, *result.message);
    return;
  }
  if (result.message) deliver(*result.message);
  if (result.toggle) {
    parts_.events->emit(event_name::TOGGLE_STATE,
                        toggle_state_payload(result.toggle->control, result.toggle->layer, result.toggle->on));
  }
  if (result.message) {
    record_midi_sent();
    if (found->behavior == Behavior::Momentary && pressed) {
      if (auto oldest = held_.add(slot, momentary_message(found->target, false))) send(*oldest);
    }
  }
  if (result.fired) play(found->rumble);
}

void Engine::sound_absolute(std::size_t slot, const RawTarget& target, const MidiMessage& message) {
  const bool on = sounds(message);
  if (const auto* note = sounding_.at(slot)) {
    if (on && note->on == message && note->target == target) return;
    // Its off is the message itself when the same note ends.
    end_absolute(slot);
    if (!on) return;
  }
  send(message);
  if (on) sounding_.set(slot, {target, message});
}

void Engine::end_held(std::size_t slot) {
  const HeldPresses::Offs offs = held_.take(slot);
  if (output_)
    for (const auto& off : offs) send(off);
  end_absolute(slot);
}

void Engine::end_absolute(std::size_t slot) {
  const auto on = sounding_.take(slot);
  if (on && output_) send(note_off_of(*on));
}

void Engine::end_moved_notes() {
  if (!sounding_.any()) return;
  std::array<bool, CONTROL_SLOTS> moved{};
  {
    auto guard = parts_.mapping->lock();
    const Mapping& mapping = readable(guard);
    for (std::size_t slot = 0; slot < CONTROL_SLOTS; ++slot) {
      const auto* note = sounding_.at(slot);
      if (!note) continue;
      const std::string_view control = slot_id(slot);
      // A stick axis plays as a whole only while analog, its directions only while digital.
      const auto axis = slot_control(slot) ? std::optional<std::string_view>() : stick_direction_axis(control);
      const bool plays = axis ? listed(mapping.digital_axes, *axis)
                              : !(stick_axis_directions(control) && listed(mapping.digital_axes, control));
      const Binding* binding =
          plays && !find_modifier(mapping.modifiers, control) ? lookup(mapping, control).binding : nullptr;
      const RawTarget* target = binding && binding->behavior == Behavior::Absolute ? raw_target(binding->target) : nullptr;
      moved[slot] = !target || *target != note->target;
    }
  }
  for (std::size_t slot = 0; slot < CONTROL_SLOTS; ++slot)
    if (moved[slot]) end_absolute(slot);
}

void Engine::send(const MidiMessage& message) {
  deliver(message);
  record_midi_sent();
}

void Engine::deliver(const MidiMessage& message) {
  // Offs the port refused a moment ago go first: they end the notes they belong to, never a
  // later press of the same note.
  if (!unsent_offs_.empty()) resend_unsent_offs();
  if (!output_->send(message)) keep_unsent_off(message);
}

void Engine::keep_unsent_off(const MidiMessage& message) {
  const int status = message[0] & 0xF0;
  if (status != 0x80 && !(status == 0x90 && message[2] == 0)) return;
  auto& offs = unsent_offs_[output_->port_name];
  // One off per note is enough, whatever its velocity.
  const auto same_note = [&](const MidiMessage& kept) {
    return (kept[0] & 0x0F) == (message[0] & 0x0F) && kept[1] == message[1];
  };
  if (std::none_of(offs.begin(), offs.end(), same_note)) offs.push_back(message);
}

void Engine::record_midi_sent() {
  if (auto* analytics = parts_.analytics.get(); analytics && analytics->once("first_midi_sent"))
    analytics->track("first_midi_sent", Properties::object());
}

void Engine::publish_pad_status(const PadStatus& status) {
  if (auto record = parts_.pad_status->lock()) **record = status;
  parts_.events->emit(event_name::PAD_CONNECTION, pad_status_payload(status));
}

void Engine::apply_active_layer(std::string_view layer) {
  if (layer == current_layer_) return;
  current_layer_ = layer;
  parts_.events->emit(event_name::ACTIVE_LAYER, active_layer_payload(current_layer_));
  send_layer_led(current_layer_);
  Rumble rumble;
  {
    auto guard = parts_.mapping->lock();
    rumble = layer_rumble(readable(guard), current_layer_);
  }
  play(rumble);
}

void Engine::send_layer_led(std::string_view layer, bool only_changed) {
  Color color;
  {
    auto guard = parts_.mapping->lock();
    color = layer_color(readable(guard), layer);
  }
  if (only_changed && led_sent_ == color) return;
  led_sent_ = color;
  parts_.pad.send(PadLed{color[0], color[1], color[2]});
}

void Engine::play(Rumble rumble) {
  if (parts_.rumble) play_rumble(*parts_.rumble, parts_.pad, rumble, parts_.analytics.get());
}

void Engine::close_output() {
  // Every note known to sound ends where it went on, also where the port's reset is not heard
  // (a port that went away hears it when it is back). A toggle stays on, as after any close.
  for (std::size_t slot = 0; slot < CONTROL_SLOTS; ++slot) end_held(slot);
  if (output_) {
    for (const auto& [key, target] : toggles_)
      if (target.kind == TargetKind::Note) deliver(momentary_message(target, false));
  }
  if (output_) output_->close();
  output_.reset();
}

void run_engine(EngineReceiver receiver, EngineParts parts, std::optional<std::string> preferred_port) {
  Engine engine(std::move(parts), preferred_port);
  // Watched once per check, not per message: a moving pad sends hundreds a second.
  auto next_watch = std::chrono::steady_clock::now() + Engine::OUTPUT_CHECK;
  for (;;) {
    auto received = receiver.recv_until(engine.watching_output() ? next_watch
                                                                 : std::chrono::steady_clock::time_point::max());
    if (received.status == EngineReceiver::Status::Closed) break;
    if (received.value && !engine.handle(*received.value)) break;
    if (!engine.watching_output()) continue;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_watch) continue;
    engine.watch_output(now);
    next_watch = now + Engine::OUTPUT_CHECK;
  }
  // Senders learn at once that no one listens any more.
  receiver.close();
}

}  // namespace trovix
