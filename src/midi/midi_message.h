#pragma once
// One MIDI channel message: always three bytes, no running status.

#include <array>
#include <cstdint>

namespace trovix {

using MidiMessage = std::array<std::uint8_t, 3>;

}  // namespace trovix
