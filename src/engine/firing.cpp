/*
 * Computes the three-byte MIDI message for a control event. The fire function picks the path by
 * behavior: absolute bindings scale the value, while momentary and toggle bindings send fixed on
 * and off messages. Both paths pack their bytes through the same two helpers. The only state
 * changed is the caller's toggle map, and only by a toggle press.
 */
#include "engine/firing.h"

#include <algorithm>
#include <cmath>

namespace trovix {
namespace {

constexpr std::uint8_t NOTE_OFF = 0x80;
constexpr std::uint8_t NOTE_ON = 0x90;
constexpr std::uint8_t CONTROL_CHANGE = 0xB0;
constexpr std::uint8_t PITCH_BEND = 0xE0;
constexpr int BEND_MAX = 16383;
constexpr int BEND_CENTRE = 8192;

// Channel and number are masked into range, but `data2` is not, so callers must pass 0 to 127.
MidiMessage channel_message(std::uint8_t status, const RawTarget& t, int data2) {
  return {static_cast<std::uint8_t>(status | (t.channel & 0x0F)),
          static_cast<std::uint8_t>(t.number & 0x7F), static_cast<std::uint8_t>(data2)};
}

// Splits a 14-bit position into 7-bit halves, low half first: the centre 8192 becomes 0 and 64.
// `y` must lie within 0 to BEND_MAX.
MidiMessage bend_message(const RawTarget& t, int y) {
  return {static_cast<std::uint8_t>(PITCH_BEND | (t.channel & 0x0F)),
          static_cast<std::uint8_t>(y & 0x7F), static_cast<std::uint8_t>(y >> 7)};
}

// Rounds half away from zero and clamps; `y` is always finite here.
int round_clamped(float y, int high) {
  return static_cast<int>(std::clamp(std::round(y), 0.0f, static_cast<float>(high)));
}

}  // namespace

MidiMessage momentary_message(const RawTarget& t, bool pressed) {
  switch (t.kind) {
    case TargetKind::Cc:
      return channel_message(CONTROL_CHANGE, t, pressed ? t.on_value & 0x7F : 0);
    case TargetKind::Note:
      return pressed ? channel_message(NOTE_ON, t, t.on_value & 0x7F)
                     : channel_message(NOTE_OFF, t, 0);
    case TargetKind::Bend:
      // The factor 129 stretches 0 to 127 over the full bend range, as 127 * 129 is exactly 16383.
      return bend_message(t, pressed ? std::min(t.on_value * 129, BEND_MAX) : BEND_CENTRE);
  }
  return channel_message(CONTROL_CHANGE, t, 0);
}

MidiMessage absolute_message(const ControlInfo* row, float v, const RawTarget& t) {
  // A value that is not a number plays as the rest position.
  if (!std::isfinite(v)) v = 0.0f;
  const bool trigger = row && row->group == ControlGroup::Trigger;
  // Triggers already run from 0 to 1; other values run from -1 to 1 and are shifted, so -0.5
  // becomes 0.25.
  const float x = std::clamp(trigger ? v : (v + 1.0f) * 0.5f, 0.0f, 1.0f);
  const float min = t.min;
  const float max = t.max;
  if (t.kind == TargetKind::Bend) {
    const float lo = min / 127.0f;
    const float hi = max / 127.0f;
    // With the range 0 to 127, a centred stick gives 8191.5, which rounds up to the exact bend
    // centre.
    return bend_message(t, round_clamped(((hi - lo) * x + lo) * 16383.0f, BEND_MAX));
  }
  // A min above max reverses the control: from 127 down to 0, x = 0.25 gives 95.
  const int y = round_clamped((max - min) * x + min, 127);
  if (t.kind == TargetKind::Cc) return channel_message(CONTROL_CHANGE, t, y);
  return y > 0 ? channel_message(NOTE_ON, t, y) : channel_message(NOTE_OFF, t, 0);
}

bool at_rest(const ControlInfo* row, float reported, bool pressed) {
  if (!row) return !pressed;
  switch (row->group) {
    case ControlGroup::Button:
    case ControlGroup::TouchContact:
      return !pressed;
    case ControlGroup::Trigger:
      // The negated comparison makes a value that is not a number count as released.
      return !(reported > 0.0f);
    case ControlGroup::Stick:
    case ControlGroup::Motion:
      // A value that is not a number counts as 0.
      return !(reported > 0.0f || reported < 0.0f);
    case ControlGroup::TouchAxis:
      return false;
  }
  return false;
}

MidiMessage note_off_of(const MidiMessage& on) {
  return {static_cast<std::uint8_t>(NOTE_OFF | (on[0] & 0x0F)), on[1], 0};
}

bool sounds(const MidiMessage& m) { return (m[0] & 0xF0) == NOTE_ON && m[2] > 0; }

Firing fire(const ControlEvent& event, Behavior behavior, const RawTarget& target,
            std::string_view layer, Toggles& toggles) {
  switch (behavior) {
    case Behavior::Absolute:
      // Scaling alone could leave the note on: with a min of 40, a released trigger would still
      // give velocity 40.
      if (event.rest && target.kind == TargetKind::Note) return {momentary_message(target, false), std::nullopt, false};
      return {absolute_message(event.row, event.value, target), std::nullopt, false};
    case Behavior::Momentary:
      return {momentary_message(target, event.pressed), std::nullopt, event.pressed};
    case Behavior::Toggle:
      break;
  }
  // Only the press flips a toggle; its release sends nothing.
  if (!event.pressed) return {};
  ToggleChange change{std::string(event.control), std::string(layer), false};
  ToggleKey key{change.control, change.layer};
  if (auto on = toggles.find(key); on != toggles.end()) {
    // The off message is built before the erase, which invalidates the iterator.
    MidiMessage off = momentary_message(on->second, false);
    toggles.erase(on);
    return {off, std::move(change), false};
  }
  toggles.emplace(std::move(key), target);
  change.on = true;
  return {momentary_message(target, true), std::move(change), true};
}

}  // namespace trovix
