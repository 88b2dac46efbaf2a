#pragma once
// What the rest of the program knows of a pad: its family, and the commands it carries out.

#include <cstdint>
#include <string_view>
#include <variant>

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

}  // namespace trovix
