// Owns: the sessions bar panel's contents and carrying out what the bar asks for on the session
// slots of the configuration.
// Does not: draw the bar (src/chrome does).
#pragma once
#include "app/app.h"
#include "chrome/windows.h"

namespace bl {

// The sessions bar panel: draws the bar, then applies its requests.
void sessions_bar_panel(App& app);
// In this order: open, create, save, rename, remove; a later dialog replaces an earlier one.
void apply_session_bar_requests(App& app, const SessionBarRequests& requests);

}  // namespace bl
