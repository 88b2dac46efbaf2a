/*
 * Carries what the engine reacts to in one variant, so that pad input, layer choices, port changes
 * and the stop request pass through a single channel. The controller thread sends Connected first,
 * then Input and Raw while the pad is open, then Disconnected. Pad commands travel the other way,
 * on a channel of their own.
 */
#pragma once
// The messages of the engine channel and the two status records the engine publishes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/channel.h"
#include "hid/sdl_manager/pad_types.h"

namespace trovix {

namespace engine_message {
struct Input {
  std::uint8_t source = 1;
  std::string control;
  float value = 0.0f;
  bool pressed = false;
};
struct Connected {
  ControllerProfile profile = ControllerProfile::Generic;
  std::uint8_t source = 1;
  std::string name;
  // Empty for a Sony pad; otherwise the key under which controllers.json holds the pad's
  // overrides.
  std::string device_key;
};
struct Disconnected {
  std::uint8_t source = 1;
};
struct Notice {
  std::string message;
};
// Sent while the debug flag is set, once per change of an SDL button and before overrides; value
// is 1.0 when pressed, else 0.0.
struct Raw {
  std::string code;
  std::string label;
  float value = 0.0f;
  bool pressed = false;
};
struct SetActiveLayer {
  std::string layer;
};
struct ResetToggles {};
struct SetMidiPort {
  std::optional<std::string> port;
};
// Closes the MIDI output and ends the engine; the application's senders outlive it otherwise.
struct Stop {};
}  // namespace engine_message

using EngineMessage =
    std::variant<engine_message::Input, engine_message::Connected, engine_message::Disconnected,
                 engine_message::Notice, engine_message::Raw, engine_message::SetActiveLayer,
                 engine_message::ResetToggles, engine_message::SetMidiPort, engine_message::Stop>;

using EngineSender = Sender<EngineMessage>;
using EngineReceiver = Receiver<EngineMessage>;
using PadSender = Sender<PadCommand>;
using PadReceiver = Receiver<PadCommand>;

// As the MIDI connection code fills it, a connected status has a port and no error, a failed or
// lost one an error and no port.
struct MidiStatus {
  bool connected = false;
  std::optional<std::string> port;
  std::optional<std::string> error;
  bool operator==(const MidiStatus&) const = default;
};

struct PadStatus {
  bool connected = false;
  std::string name;
  std::string profile;
  std::string device_key;
  bool operator==(const PadStatus&) const = default;
};

}  // namespace trovix
