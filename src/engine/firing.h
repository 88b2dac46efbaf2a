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
};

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
Firing fire(const ControlEvent& event, Behavior behavior, const RawTarget& target,
            std::string_view layer, Toggles& toggles);

// What a momentary binding sends on press or release (and a toggle turning on or off).
MidiMessage momentary_message(const RawTarget& target, bool pressed);

// What an absolute binding sends for a control (its row, none for a stick direction) at value v.
MidiMessage absolute_message(const ControlInfo* row, float v, const RawTarget& target);

}  // namespace trovix
