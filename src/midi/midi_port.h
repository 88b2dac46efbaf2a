#pragma once
// Choosing and opening the one MIDI output port the engine plays on.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "midi/midi_output.h"

namespace trovix {

inline constexpr std::string_view NO_PORTS_MESSAGE =
    "No MIDI output ports found. Windows can't create one on its own \u2014 install a virtual MIDI "
    "driver such as loopMIDI (free), add a port, then choose it here.";
inline constexpr std::string_view NO_LOOPBACK_MESSAGE =
    "No loopback MIDI port found to use automatically. Choose a port, or install loopMIDI (free) "
    "and create one.";
inline constexpr std::string_view INPUT_ONLY_PREFIX = "MIDI output unavailable, input-only: ";
inline constexpr std::string_view CONNECTION_NAME = "trovix";

// Words that mark a loopback port for the automatic choice; list order of the ports decides.
inline constexpr std::string_view LOOPBACK_WORDS[] = {"loopmidi", "trovix", "loopbe",
                                                      "bome",     "virtual", "loopback"};

std::string not_available_message(std::string_view port);

// The engine's open output and the listed name of its port.
struct MidiConnection {
  std::string port_name;
  std::unique_ptr<MidiOutput> handle;

  bool send(const MidiMessage& message) { return handle && handle->send(message); }
  // The backend silences every channel before it lets the port go.
  void close() {
    if (handle) handle->close();
  }
  std::optional<std::string> lost() const { return handle ? handle->lost() : std::nullopt; }
};

std::vector<MidiPort> midi_output_ports(MidiBackend& backend);
std::vector<std::string> midi_output_names(MidiBackend& backend);

// The saved port by its exact name, or the first loopback-looking port when none is saved.
Result<MidiConnection> open_midi_output(MidiBackend& backend,
                                        const std::optional<std::string>& preferred);

// "none", "loopmidi", "virtual" or "hardware", for usage analytics.
std::string_view midi_port_kind(const std::optional<std::string>& port);

}  // namespace trovix
