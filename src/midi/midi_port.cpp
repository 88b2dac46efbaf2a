/*
 * Picks the MIDI output port to play on, opens it, and sorts port names into coarse kinds.
 * open_midi_output lists the ports, chooses one by saved name or loopback word, then asks the
 * backend to open it, and each step that fails returns its own error text. No state is kept here
 * between calls, so every open starts from a new listing.
 */
#include "midi/midi_port.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/unicode.h"
#include "platform/system.h"

namespace trovix {
namespace {

// Only the name is lowercased, so the entries in `words` must be lower case already or they cannot
// match.
bool contains_any(std::string_view name, std::span<const std::string_view> words) {
  const std::string lower = to_lower_unicode(name);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

constexpr std::string_view LOOPBACK_DRIVER_WORDS[] = {"loopmidi", "loopbe", "iac"};
constexpr std::string_view OWN_PORT_WORDS[] = {"trovix"};

}  // namespace

const NoPortTexts& no_port_texts() {
  return system_name() == "windows" ? WINDOWS_NO_PORT_TEXTS : LINUX_NO_PORT_TEXTS;
}

std::string not_available_message(std::string_view port) {
  std::string text = "MIDI port \"";
  text.append(port).append("\" is not available.");
  return text;
}

std::vector<MidiPort> midi_output_ports(MidiBackend& backend) { return backend.output_ports(); }

std::vector<std::string> midi_output_names(MidiBackend& backend) {
  std::vector<std::string> names;
  for (auto& port : backend.output_ports()) names.push_back(std::move(port.name));
  return names;
}

Result<MidiConnection> open_midi_output(MidiBackend& backend,
                                        const std::optional<std::string>& preferred) {
  const std::vector<MidiPort> ports = midi_output_ports(backend);
  // not_answering speaks of the last listing, so it is read after the ports were asked for.
  if (ports.empty())
    return make_error(backend.not_answering().value_or(std::string(no_port_texts().no_ports)));
  // A saved name that is not listed ends in an error, not in a fallback to a loopback port.
  auto chosen = preferred
      ? std::find_if(ports.begin(), ports.end(),
                     [&](const MidiPort& p) { return p.name == *preferred; })
      : std::find_if(ports.begin(), ports.end(),
                     [](const MidiPort& p) { return contains_any(p.name, LOOPBACK_WORDS); });
  if (chosen == ports.end()) {
    return make_error(preferred ? not_available_message(*preferred)
                                : std::string(no_port_texts().no_loopback));
  }
  auto output = backend.open_output(*chosen, CONNECTION_NAME);
  if (!output) return make_error(output.error());
  return MidiConnection{chosen->name, std::move(*output)};
}

std::string_view midi_port_kind(const std::optional<std::string>& port) {
  if (!port) return "none";
  // Tested before our own words: "loopMIDI trovix" matches both lists and counts as "loopmidi".
  if (contains_any(*port, LOOPBACK_DRIVER_WORDS)) return "loopmidi";
  if (contains_any(*port, OWN_PORT_WORDS)) return "virtual";
  return "hardware";
}

}  // namespace trovix
