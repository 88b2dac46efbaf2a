#pragma once
// The names of every event the page hears, and the payloads of the engine's page events: one compact JSON object each, keys in field order,
// 32-bit floats as their shortest text, non-finite as null.

#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/json.h"
#include "messages/engine_messages.h"
#include "messages/midi_status.h"

namespace trovix {

namespace event_name {
inline constexpr std::string_view PAD_INPUT = "pad-input";
inline constexpr std::string_view PAD_RAW = "pad-raw";
inline constexpr std::string_view PAD_CONNECTION = "pad-connection";
inline constexpr std::string_view TOGGLE_STATE = "toggle-state";
inline constexpr std::string_view ACTIVE_LAYER = "active-layer";
inline constexpr std::string_view ENGINE_NOTICE = "engine-notice";
inline constexpr std::string_view MIDI_STATUS = "midi-status";
inline constexpr std::string_view NOTE_NAMING = "note-naming";
}  // namespace event_name

Json pad_input_payload(std::string_view control, float value, bool pressed);
// The same payload as text, written over `out`: its capacity is kept, so a reused buffer never
// allocates for the controls of the vocabulary.
void write_pad_input(std::string& out, std::string_view control, float value, bool pressed);
Json pad_raw_payload(const engine_message::Raw& raw);
Json toggle_state_payload(std::string_view control, std::string_view layer, bool on);
Json active_layer_payload(std::string_view layer);
Json pad_status_payload(const PadStatus& status);
Json midi_status_json(const MidiStatus& status);
Json engine_notice_json(std::string_view message);

// Emits "engine-notice" with `message` as a warning.
void emit_engine_notice(EventSink& events, std::string_view message);

}  // namespace trovix
