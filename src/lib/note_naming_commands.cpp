#include "lib/note_naming_commands.h"

#include "lib/daw_detection.h"

namespace trovix {
namespace {

CommandOutcome get_note_naming_command(CommandArgs& a) {
  return with_state(a, [](AppState& s) { return command_reply::value(note_naming_info_json(get_note_naming(*s.settings))); });
}

CommandOutcome set_note_naming_command(CommandArgs& a) {
  auto mode = a.note_naming("mode");
  return with_state(a, [&](AppState& s) {
    return command_reply::value(note_naming_info_json(set_note_naming(s.mapping_path, *s.settings, mode, *s.saves)));
  });
}

const Command NOTE_NAMING_COMMANDS[] = {
    {"get_note_naming", get_note_naming_command},
    {"set_note_naming", set_note_naming_command},
};

}  // namespace

std::span<const Command> note_naming_command_rows() { return NOTE_NAMING_COMMANDS; }

}  // namespace trovix
