#include "lib/command_bridge.h"

#include <algorithm>
#include <iostream>
#include <optional>

#include "analytics/analytics.h"
#include "core/log.h"
#include "engine/events.h"
#include "lib/app_state.h"
#include "lib/command_args.h"
#include "lib/daw_detection.h"
#include "lib/device_commands.h"
#include "lib/mapping_commands.h"
#include "lib/preset_commands.h"
#include "lib/usage_commands.h"
#include "midi/midi_port.h"

namespace trovix {
namespace {

// What a command gives back: a reply, a rejection, or none (not answered).
using Outcome = std::optional<Result<Json>>;
using Handler = Outcome (*)(CommandArgs&);

struct Command {
  std::string_view name;
  Handler run;
};

Outcome rejected(const CommandArgs& args) { return Result<Json>(make_error(args.error())); }

Outcome reply(Json value) { return Result<Json>(std::move(value)); }
Outcome nothing() { return reply(Json(nullptr)); }

Outcome optional_text(const std::optional<std::string>& text) { return reply(text ? Json(*text) : Json(nullptr)); }

Outcome mapping_reply(const std::optional<Mapping>& mapping) {
  if (!mapping) return std::nullopt;
  return reply(mapping_to_json(*mapping));
}

Outcome preset_list(const std::vector<PresetEntry>& entries) { return reply(preset_entries_to_json(entries)); }

Json overrides_json(const ButtonOverrides& overrides) {
  Json map = Json::object();
  for (const auto& [code, control] : overrides) map[code] = control;
  return map;
}

// Decodes the keyed arguments (DECODE), then the managed records, and runs BODY on them.
#define STATE_COMMAND(NAME, DECODE, BODY)                                  \
  Command {                                                                \
    NAME, [](CommandArgs& a) -> Outcome {                                  \
      DECODE;                                                              \
      auto state = a.state();                                              \
      if (!a.ok()) return rejected(a);                                     \
      AppState& s = *state;                                                \
      BODY;                                                                \
    }                                                                      \
  }

#define STATE_ANALYTICS_COMMAND(NAME, DECODE, BODY)                        \
  Command {                                                                \
    NAME, [](CommandArgs& a) -> Outcome {                                  \
      DECODE;                                                              \
      auto state = a.state();                                              \
      auto analytics = a.analytics();                                      \
      if (!a.ok()) return rejected(a);                                     \
      AppState& s = *state;                                                \
      Analytics& an = *analytics;                                          \
      BODY;                                                                \
    }                                                                      \
  }

const Command COMMANDS[] = {
    // Mapping edits and the active layer.
    STATE_COMMAND("get_mapping", , return mapping_reply(get_mapping(s))),
    STATE_ANALYTICS_COMMAND("update_binding", auto binding = a.binding("binding"),
                            return mapping_reply(update_binding(s, an, std::move(binding)))),
    STATE_COMMAND("reset_mapping", , return mapping_reply(reset_mapping(s))),
    STATE_COMMAND("add_modifier", auto control = a.text("control"); auto behavior = a.mod_behavior("behavior"),
                  return mapping_reply(add_modifier(s, control, behavior))),
    STATE_COMMAND("set_modifier_behavior", auto control = a.text("control"); auto behavior = a.mod_behavior("behavior"),
                  return mapping_reply(set_modifier_behavior(s, control, behavior))),
    STATE_COMMAND("set_axis_digital", auto control = a.text("control"); auto on = a.flag("on"),
                  return mapping_reply(set_axis_digital(s, control, on))),
    STATE_COMMAND("set_global_control", auto control = a.text("control"); auto on = a.flag("on"),
                  return mapping_reply(set_global_control(s, control, on))),
    STATE_COMMAND("remove_modifier", auto control = a.text("control"),
                  return mapping_reply(remove_modifier(s, control))),
    STATE_COMMAND("set_layer_color", auto layer = a.text("layer"); auto color = a.colour("color"),
                  return mapping_reply(set_layer_color(s, layer, color))),
    STATE_COMMAND("set_layer_rumble", auto layer = a.text("layer"); auto rumble = a.rumble("rumble"),
                  return mapping_reply(set_layer_rumble(s, layer, rumble))),
    STATE_COMMAND("set_active_layer", auto layer = a.text("layer"), set_active_layer(s, std::move(layer));
                  return nothing()),
    // Presets.
    STATE_COMMAND("list_presets", , return preset_list(list_presets(s.mapping_path))),
    STATE_COMMAND("current_preset", , return optional_text(current_preset(s.mapping_path))),
    STATE_COMMAND("load_preset", auto name = a.text("name"), return mapping_reply(load_preset(s, name))),
    STATE_COMMAND("save_preset", auto name = a.text("name"), auto list = save_preset(s, name);
                  if (!list) return std::nullopt; return preset_list(*list)),
    STATE_COMMAND("delete_preset", auto name = a.text("name"), return preset_list(delete_preset(s.mapping_path, name))),
    STATE_COMMAND("rename_preset", auto old_name = a.text("old"); auto new_name = a.text("new"),
                  return preset_list(rename_preset(s.mapping_path, old_name, new_name))),
    STATE_COMMAND("reveal_preset", , reveal_preset(s.mapping_path, system_program_starter()); return nothing()),
    // MIDI, pad, debug and device overrides.
    Command{"list_midi_ports",
            [](CommandArgs&) -> Outcome {
              auto backend = make_system_midi_backend();
              Json names = Json::array();
              for (auto& name : list_midi_ports(*backend)) names.push_back(std::move(name));
              return reply(std::move(names));
            }},
    Command{"midi_needs_port", [](CommandArgs&) -> Outcome { return reply(true); }},
    STATE_COMMAND("get_midi_port", , return optional_text(get_midi_port(s))),
    STATE_ANALYTICS_COMMAND("set_midi_port", auto port = a.optional_text("port"),
                            set_midi_port(s, an, std::move(port));
                            return nothing()),
    STATE_COMMAND("midi_status", , return reply(midi_status_json(midi_status(s)))),
    STATE_COMMAND("pad_status", , return reply(pad_status_payload(pad_status(s)))),
    STATE_COMMAND("get_debug", , return reply(get_debug(s))),
    STATE_COMMAND("set_debug", auto on = a.flag("on"), set_debug(s, on); return nothing()),
    STATE_COMMAND("get_device_overrides", auto key = a.text("deviceKey"),
                  return reply(overrides_json(get_device_overrides(s.mapping_path, key)))),
    STATE_COMMAND("set_device_override",
                  auto key = a.text("deviceKey"); auto code = a.text("code"); auto control = a.text("control"),
                  return reply(set_device_override(s, key, code, control))),
    STATE_COMMAND("clear_device_overrides", auto key = a.text("deviceKey"), clear_device_overrides(s, key);
                  return nothing()),
    // Note naming.
    STATE_COMMAND("get_note_naming", , return reply(note_naming_info_json(get_note_naming(*s.settings)))),
    STATE_COMMAND("set_note_naming", auto mode = a.note_naming("mode"),
                  return reply(note_naming_info_json(set_note_naming(s.mapping_path, *s.settings, mode)))),
    // Usage, rumble, window and folder.
    Command{"track",
            [](CommandArgs& a) -> Outcome {
              auto event = a.text("event");
              auto props = a.any("props");
              auto analytics = a.analytics();
              if (!a.ok()) return rejected(a);
              track(*analytics, event, props);
              return nothing();
            }},
    Command{"analytics_flag",
            [](CommandArgs& a) -> Outcome {
              auto name = a.text("name");
              auto analytics = a.analytics();
              if (!a.ok()) return rejected(a);
              analytics_flag(*analytics, name);
              return nothing();
            }},
    STATE_COMMAND("pulse_rumble", auto strength = a.byte("strength"), pulse_rumble(s, strength); return nothing()),
    STATE_ANALYTICS_COMMAND("preview_rumble", auto rumble = a.rumble("rumble"), preview_rumble(s, an, rumble);
                            return nothing()),
    Command{"set_aspect_ratio",
            [](CommandArgs& a) -> Outcome {
              auto width = a.number("width");
              auto height = a.number("height");
              if (!a.ok()) return rejected(a);
              set_aspect_ratio(width, height);
              return nothing();
            }},
    STATE_COMMAND("open_config_dir", , open_config_dir(s.mapping_path, system_program_starter()); return nothing()),
    Command{"get_device_id",
            [](CommandArgs& a) -> Outcome {
              auto path = a.path();
              if (!a.ok()) return rejected(a);
              auto id = get_device_id(path);
              if (!id) return Result<Json>(make_error(id.error()));
              return reply(std::move(*id));
            }},
};

#undef STATE_COMMAND
#undef STATE_ANALYTICS_COMMAND

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : COMMANDS) names.push_back(command.name);
  return names;
}

namespace {

// Runs the named command: none when the name is not in the table; otherwise its outcome.
std::optional<Outcome> run_command(std::string_view command, const Json& args, const ManagedRecords& records) {
  const auto* found = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                   [&](const Command& c) { return c.name == command; });
  if (found == std::end(COMMANDS)) return std::nullopt;
  CommandArgs decoded(command, args, records);
  Outcome outcome = found->run(decoded);
  if (!outcome) {
    // The shared mapping may be half-changed: nothing was done and no answer is given.
    log_line("command " + std::string(command) + " stopped: the mapping record is poisoned");
  }
  return outcome;
}

}  // namespace

bool dispatch_command(std::string_view command, const Json& args, const ManagedRecords& records,
                      const CommandAnswer& answer) {
  auto outcome = run_command(command, args, records);
  if (!outcome) return false;
  if (!*outcome) return true;
  if (!**outcome) {
    answer(Error{(*outcome)->error()});
  } else {
    answer(to_compact_json((*outcome)->value()));
  }
  return true;
}

bool dispatch_command(Invocation& call, const ManagedRecords& records) {
  return dispatch_command(call.command, call.args, records, [&call](Result<std::string> answer) {
    if (answer) {
      call.reply.resolve_text(std::move(*answer));
    } else {
      call.reply.reject(answer.error());
    }
  });
}

}  // namespace trovix
