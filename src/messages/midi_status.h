#pragma once
// The MIDI output as the engine publishes it for the commands and the page.

#include <optional>
#include <string>

namespace trovix {

struct MidiStatus {
  bool connected = false;
  std::optional<std::string> port;
  std::optional<std::string> error;
  bool operator==(const MidiStatus&) const = default;
};

}  // namespace trovix
