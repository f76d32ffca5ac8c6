// Owns: copy and move between the panes (F5, F6) and the panes' own clipboard and paste.
// Does not: draw, read keys, or run the transfers (the queue's jobs do).
#pragma once
#include "app/app.h"

namespace bl {

// F5 (false) and F6 (true): the active pane's targets into the other pane's folder.
void check_copy_move(App& app, bool is_move);
// Ctrl+C (false) and Ctrl+X (true) on the active tab of `side`.
void clipboard_take(App& app, Side side, bool cut);
// Ctrl+V into the active pane's folder; the clipboard is pasted once.
void paste_clipboard(App& app);

}  // namespace bl
