// Owns: carrying out what the sessions bar and the item context menu ask for, and the sessions
// bar panel's contents; does not: draw the bar or the menu (src/chrome) or open entries.
#pragma once
#include <optional>

#include "app/app.h"
#include "chrome/item_events.h"
#include "chrome/windows.h"

namespace bl {

// The sessions bar panel: draws the bar, then applies its requests.
void sessions_bar_panel(App& app);
// In this order: open, create, save, rename, remove; a later dialog replaces an earlier one.
void apply_session_bar_requests(App& app, const SessionBarRequests& requests);

// Runs the menu's action on the entry it names in the active tab of `side`. Open is handed back
// for the caller to open the entry as a double click does; an entry no longer listed does nothing.
std::optional<OpenRequest> run_context_action(App& app, Side side, const ContextChoice& choice);

}  // namespace bl
