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

// What the user is told when no port can be used, in the words of each system: Windows cannot
// hand one program's MIDI to another without a loopback driver; on Linux JACK and the DAWs have
// ports of their own.
struct NoPortTexts {
  std::string_view no_ports;     // no output port at all
  std::string_view no_loopback;  // no saved port, and none looks like a loopback port
};
inline constexpr NoPortTexts WINDOWS_NO_PORT_TEXTS{
    "No MIDI output ports found. Windows can't create one on its own \u2014 install a virtual MIDI "
    "driver such as loopMIDI (free), add a port, then choose it here.",
    "No loopback MIDI port found to use automatically. Choose a port, or install loopMIDI (free) "
    "and create one."};
inline constexpr NoPortTexts LINUX_NO_PORT_TEXTS{
    "No MIDI output ports found. Start JACK or your DAW, then choose its port in Settings.",
    "No loopback MIDI port found to use automatically. Choose your DAW's port in Settings."};
// This system's texts.
const NoPortTexts& no_port_texts();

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
