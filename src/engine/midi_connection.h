#pragma once
// Opening the MIDI output on the engine's behalf, and telling the commands and the page how it went.

#include <optional>
#include <string>
#include <string_view>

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

inline constexpr std::string_view LOST_PREFIX = "MIDI output lost \u2014 reconnecting: ";

// `MIDI port "<port>" was lost: <why>.`, the status error of an output that went away.
std::string lost_output_message(std::string_view port, std::string_view why);

// Tells that the open output went away: "engine-notice" with LOST_PREFIX and the lost-output
// message, then that message as the status error and "midi-status".
void report_lost_output(EventSink& events, Guarded<MidiStatus>& status, std::string_view port,
                        std::string_view why);

// Opens a lost output again. Quiet while it cannot (the status keeps saying why it was lost);
// once it can, the new status and "midi-status".
std::optional<MidiConnection> reconnect_midi_output(MidiBackend& backend, EventSink& events,
                                                    const std::optional<std::string>& preferred,
                                                    Guarded<MidiStatus>& status);

}  // namespace trovix
