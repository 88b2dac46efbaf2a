/*
 * Ties each command name to a plain function and turns what that function returns into a reply. A
 * row's `run` reads the arguments, calls the body and passes the result to the `answer_of`
 * overload chosen by its static type. Overloads for domain types build Json first and end in the
 * Json overload, so a new result type needs an overload here and its declaration in the header.
 */
#include "lib/command_table.h"

#include "engine/events.h"
#include "lib/analytics_commands.h"
#include "lib/daw_detection.h"
#include "lib/mapping_commands.h"
#include "lib/midi_commands.h"
#include "lib/note_naming_commands.h"
#include "lib/pad_commands.h"
#include "lib/preset_commands.h"
#include "lib/window_commands.h"

namespace trovix {

CommandOutcome answer_of(const Json& value) { return Result<Json>(value); }
CommandOutcome answer_of(const std::string& text) { return answer_of(Json(text)); }
// Being no template, this wins over the header's overload for optionals, so an absent text reaches
// the page as null instead of leaving the call unanswered.
CommandOutcome answer_of(const std::optional<std::string>& text) {
  return answer_of(text ? Json(*text) : Json(nullptr));
}
CommandOutcome answer_of(const Mapping& mapping) { return answer_of(mapping_to_json(mapping)); }
CommandOutcome answer_of(const std::vector<PresetEntry>& presets) { return answer_of(preset_entries_to_json(presets)); }
CommandOutcome answer_of(const MidiStatus& status) { return answer_of(midi_status_json(status)); }
CommandOutcome answer_of(const PadStatus& status) { return answer_of(pad_status_payload(status)); }
CommandOutcome answer_of(const NoteNamingInfo& info) { return answer_of(note_naming_info_json(info)); }
// Passes the work on unstarted: nothing runs until someone calls `start` with the answer to fill.
CommandOutcome answer_of(Deferred later) { return later; }

// The object is made before the loop, so a device without overrides answers an empty object and
// not null.
CommandOutcome answer_of(const ButtonOverrides& overrides) {
  Json map = Json::object();
  for (const auto& [code, control] : overrides) map[code] = control;
  return answer_of(map);
}

namespace {

// By subject; the page's store for each subject is in ui/src/lib.
constexpr Command COMMANDS[] = {
    command<get_mapping>("get_mapping"),
    command<update_binding>("update_binding", {"binding"}),
    command<reset_mapping>("reset_mapping"),
    command<add_modifier>("add_modifier", {"control", "behavior"}),
    command<set_modifier_behavior>("set_modifier_behavior", {"control", "behavior"}),
    command<set_axis_digital>("set_axis_digital", {"control", "on"}),
    command<set_global_control>("set_global_control", {"control", "on"}),
    command<remove_modifier>("remove_modifier", {"control"}),
    command<set_layer_color>("set_layer_color", {"layer", "color"}),
    command<set_layer_rumble>("set_layer_rumble", {"layer", "rumble"}),
    command<set_active_layer>("set_active_layer", {"layer"}),

    command<list_presets>("list_presets"),
    command<current_preset>("current_preset"),
    command<load_preset>("load_preset", {"name"}),
    command<save_preset>("save_preset", {"name"}),
    command<delete_preset>("delete_preset", {"name"}),
    command<rename_preset>("rename_preset", {"old", "new"}),
    command<reveal_presets_file>("reveal_preset"),

    command<list_system_midi_ports>("list_midi_ports"),
    command<midi_needs_port>("midi_needs_port"),
    command<get_midi_port>("get_midi_port"),
    command<set_midi_port>("set_midi_port", {"port"}),
    command<midi_status>("midi_status"),

    command<pad_status>("pad_status"),
    command<get_debug>("get_debug"),
    command<set_debug>("set_debug", {"on"}),
    command<get_device_overrides>("get_device_overrides", {"deviceKey"}),
    command<set_device_override>("set_device_override", {"deviceKey", "code", "control"}),
    command<clear_device_overrides>("clear_device_overrides", {"deviceKey"}),
    command<pulse_rumble>("pulse_rumble", {"strength"}),
    command<preview_rumble>("preview_rumble", {"rumble"}),

    command<note_naming_of>("get_note_naming"),
    command<choose_note_naming>("set_note_naming", {"mode"}),

    command<track>("track", {"event", "props"}),
    command<analytics_flag>("analytics_flag", {"name"}),
    command<get_device_id>("get_device_id"),

    command<set_aspect_ratio>("set_aspect_ratio", {"width", "height"}),
    command<open_configuration_folder>("open_config_dir"),
};

}  // namespace

// The array has static storage, so the span and pointers to its rows stay valid for the whole run.
// The string in a row is what callers send and may differ from the function: "list_midi_ports"
// runs list_system_midi_ports. The compiler checks how many keys a row has, not their order, so
// swapping "old" and "new" would still build and would hand rename_preset its two names reversed.
std::span<const Command> command_table() { return COMMANDS; }

}  // namespace trovix
