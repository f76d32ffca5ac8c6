// Owns: the main window's keyboard dispatcher: which keys act in which mode, the order the
// shortcuts are tested in, quick-filter typing and the session-slot keys.
// Does not: carry the actions out (the pane actions, sessions and undo do) or draw anything.
#pragma once
#include "app/app.h"
#include "app/open_entry.h"

namespace bl {

// Once per frame, before any panel is drawn. The pane keys act only while the palette and every
// dialog are closed and no text field has the keyboard focus; the quick preview takes Escape
// alone; while the editor is open only its keys are looked at.
void handle_pane_action(App& app, const OpenServices& open);

}  // namespace bl
