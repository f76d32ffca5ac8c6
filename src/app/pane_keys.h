// Owns: which keys of the command registry act in which mode, and quick-filter typing.
// Does not: bind keys to commands (the registry does), carry the actions out or draw anything.
#pragma once
#include "app/app.h"

namespace bl {

// Once per frame, first: the keys that act in every mode (the zoom keys); the first that acts
// decides.
void handle_always_keys(App& app);
// Once per frame, before any panel is drawn and after the keys that act in every mode. The pane
// keys act only while the palette and every dialog are closed and no text field has the
// keyboard focus; the quick preview takes its own keys alone; while the editor is open only
// its keys are looked at.
void handle_pane_action(App& app);

}  // namespace bl
