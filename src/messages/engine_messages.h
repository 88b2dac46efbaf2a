#pragma once
// The messages of the engine channel: from the controller thread (input, pad connection,
// notices) and from the commands (layer, toggles, MIDI port, stop).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/channel.h"
#include "messages/pad.h"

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
  std::string device_key;
};
struct Disconnected {
  std::uint8_t source = 1;
};
struct Notice {
  std::string message;
};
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

}  // namespace trovix
