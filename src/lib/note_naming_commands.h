#pragma once
// Commands for the note naming: its mode, and what DAW detection made of it.

#include "lib/app_state.h"
#include "lib/daw_detection.h"

namespace trovix {

NoteNamingInfo note_naming_of(AppState& state);
// Saves the mode and answers the info as it then is.
NoteNamingInfo choose_note_naming(AppState& state, NoteNaming mode);

}  // namespace trovix
