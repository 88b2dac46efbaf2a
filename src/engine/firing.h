#pragma once
// The MIDI message a binding sends for one control event, and the toggle it flips.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mapping/controls.h"
#include "mapping/mapping.h"
#include "midi/midi_message.h"

namespace trovix {

struct ControlEvent {
  // The row of `control` is looked up.
  ControlEvent(std::string_view control, float value, bool pressed)
      : ControlEvent(control, find_control(control), value, pressed) {}
  ControlEvent(std::string_view control, const ControlInfo* row, float value, bool pressed)
      : control(control), row(row), value(value), pressed(pressed) {}

  std::string_view control;  // control id or stick direction id
  const ControlInfo* row;    // the control's row; none for a stick direction
  float value = 0.0f;        // conditioned value
  bool pressed = false;
  bool rest = false;         // the control is back where it sits untouched
};

// Whether a control (its row, none for a stick direction) is at rest, from the value the pad
// reports: a button or a direction let go, a trigger released, a stick centred, a motion axis
// still. A finger's position has no rest of its own: lifting the finger puts it there.
bool at_rest(const ControlInfo* row, float reported, bool pressed);

struct ToggleChange {
  std::string control;
  std::string layer;
  bool on = false;
  bool operator==(const ToggleChange&) const = default;
};

// A toggle binding is known by its control and the layer it was pressed on.
struct ToggleKey {
  std::string control;
  std::string layer;
  auto operator<=>(const ToggleKey&) const = default;
};

// The toggles that are on, each with the target it turned on: turning it off sends the off
// message there, even after an edit changed the binding's target.
using Toggles = std::map<ToggleKey, RawTarget>;

struct Firing {
  std::optional<MidiMessage> message;
  std::optional<ToggleChange> toggle;  // toggle bindings only
  bool fired = false;                  // the binding's rumble is to be played
  bool operator==(const Firing&) const = default;
};

// Computes the message of `behavior` with `target` for the event on the lookup `layer` and
// flips the toggle of a toggle press; changes nothing else. For the release of a momentary
// binding the caller passes the target that the press fired, so a note ends where it began.
// An absolute note ends when its control is at rest, wherever the range puts that position.
Firing fire(const ControlEvent& event, Behavior behavior, const RawTarget& target,
            std::string_view layer, Toggles& toggles);

// What a momentary binding sends on press or release (and a toggle turning on or off).
MidiMessage momentary_message(const RawTarget& target, bool pressed);

// The note off of a note on.
MidiMessage note_off_of(const MidiMessage& note_on);

// Whether a message is a note on with a velocity: a note that sounds.
bool sounds(const MidiMessage& message);

// What an absolute binding sends for a control (its row, none for a stick direction) at value v.
MidiMessage absolute_message(const ControlInfo* row, float v, const RawTarget& target);

}  // namespace trovix
