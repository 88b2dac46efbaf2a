#pragma once
// What the rest of the program knows of a pad: its family, the commands it carries out (the
// pad channel, from the engine and the commands to the controller thread), and its status.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.h"

namespace trovix {

enum class ControllerProfile : std::uint8_t { Sony = 0, Xbox = 1, Generic = 2 };

inline std::string_view to_word(ControllerProfile p) {
  switch (p) {
    case ControllerProfile::Sony: return "sony";
    case ControllerProfile::Xbox: return "xbox";
    case ControllerProfile::Generic: return "generic";
  }
  return "generic";
}

struct PadLed {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const PadLed&) const = default;
};

struct PadRumble {
  std::uint8_t strength = 0;
  bool operator==(const PadRumble&) const = default;
};

// PadCommand::Led or PadCommand::Rumble: the message of the pad channel.
using PadCommand = std::variant<PadLed, PadRumble>;

using PadSender = Sender<PadCommand>;
using PadReceiver = Receiver<PadCommand>;

// The pad the controller thread has open, as the engine publishes it for the commands.
struct PadStatus {
  bool connected = false;
  std::string name;
  std::string profile;
  std::string device_key;
  bool operator==(const PadStatus&) const = default;
};

}  // namespace trovix
