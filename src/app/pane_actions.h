// Owns: the pane actions that act on the App: copy and move between panes, the panes' own
// clipboard and paste, and carrying out confirmed file dialogs.
// Does not: draw, read keys, or run the transfers (the queue's jobs do).
#pragma once
#include "app/app.h"
#include "chrome/dialog.h"

namespace bl {

// F5 (false) and F6 (true): the active pane's targets into the other pane's folder.
void check_copy_move(App& app, bool is_move);
// Ctrl+C (false) and Ctrl+X (true) on the active tab of `side`.
void clipboard_take(App& app, Side side, bool cut);
// Ctrl+V into the active pane's folder; the clipboard is pasted once.
void paste_clipboard(App& app);

// Enter in the path field of `side`: whether the path is a folder is asked on the disk's
// worker; the answer is then submitted to the tab that was active, if it is still where it was.
void enter_typed_path(App& app, Side side, std::string path);

// Carries out what a confirmed file dialog asks; consumes the request.
void apply_file_op(App& app, FileOpRequest request);

// Ctrl+W and the tabs' close buttons: a pinned tab or a pane's last tab stays.
void close_tab(App& app, Side side, std::size_t index);
// The file actions open their dialogs on the active tab of the active side; a browsed archive
// refuses them all.
void new_folder_action(App& app);
void new_file_action(App& app, bool create_and_edit);
void delete_action(App& app, bool permanent);
void rename_action(App& app);

}  // namespace bl
