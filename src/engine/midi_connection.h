#pragma once
// Opening the MIDI output on the engine's behalf, and telling the commands and the page how it went.

#include <optional>
#include <string>

#include "core/event_sink.h"
#include "core/guarded.h"
#include "messages/midi_status.h"
#include "midi/midi_port.h"

namespace trovix {

// Opens the output and reports the outcome: "engine-notice" on failure, then the new status
// in `status` and as "midi-status".
std::optional<MidiConnection> connect_midi_output(MidiBackend& backend, EventSink& events,
                                                  const std::optional<std::string>& preferred,
                                                  Guarded<MidiStatus>& status);

}  // namespace trovix
