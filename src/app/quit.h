// Owns: whether the main window may close now, and stopping the operations to quit.
// Does not: draw the question (chrome's quit dialog) or cancel a job itself (the queue does).
#pragma once

namespace bl {

struct App;

// True when closing loses nothing; otherwise the editor asks about its unsaved text first, or
// the quit question opens for the operations still running or waiting, and the window stays.
bool may_quit(App& app);
// The quit question answered "stop": every operation is cancelled and the main window closes.
void stop_and_quit(App& app);

}  // namespace bl
