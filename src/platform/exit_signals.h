// Owns: SIGTERM and SIGHUP (a logout, a kill by the session) taken as a request to end the run
// the way closing the window ends it, and whether the session is ending.
// Does not: end the run: the frame loop asks session_ending and leaves by its own exit.
#pragma once
#include <functional>

namespace bl {

// From now on SIGTERM and SIGHUP no longer end the process at once: each sets the request and
// calls `wake` on a thread of its own (the loop waits for events). Later calls change nothing.
void watch_exit_signals(std::function<void()> wake);

// Whether such a signal came, or the display went away: the run ends without questions to the user.
bool session_ending();
// The display went away: Xlib ends the process once its handler returns.
void note_display_lost();

}  // namespace bl
