// Owns: carrying out what the item context menu asks for on the entry it was opened on.
// Does not: draw the menu (src/chrome) or open entries (open_entry does).
#pragma once
#include <optional>

#include "app/app.h"
#include "chrome/item_events.h"

namespace bl {

// Runs the menu's action on the entry it names in the active tab of `side`. Open is handed back
// for the caller to open the entry as a double click does; an entry no longer listed does nothing.
std::optional<OpenRequest> run_context_action(App& app, Side side, const ContextChoice& choice);

}  // namespace bl
