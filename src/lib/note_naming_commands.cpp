/*
 * Hands both note naming commands to helpers that work on the settings record in the app state.
 */
#include "lib/note_naming_commands.h"

namespace trovix {

NoteNamingInfo note_naming_of(AppState& state) { return get_note_naming(*state.settings); }

NoteNamingInfo choose_note_naming(AppState& state, NoteNaming mode) {
  return set_note_naming(state.mapping_path, *state.settings, mode, *state.saves);
}

}  // namespace trovix
