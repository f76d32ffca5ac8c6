// Owns: the tab actions on the active tab: closing a tab, the path field's Enter, and opening
// the file dialogs (new folder, new file, delete, rename, batch rename), each refused where the
// tab's location refuses it.
// Does not: carry out a confirmed dialog (file_ops does) or draw.
#pragma once
#include <cstddef>
#include <string>

#include "app/app.h"

namespace bl {

// Enter in the path field of `side`: whether the path is a folder is asked on the disk's
// worker; the answer is then submitted to the tab that was active, if it is still where it was.
void enter_typed_path(App& app, Side side, std::string path);

// Ctrl+W and the tabs' close buttons: a pinned tab or a pane's last tab stays.
void close_tab(App& app, Side side, std::size_t index);
// The file actions open their dialogs on the active tab of the active side; a browsed archive
// refuses them all.
void new_folder_action(App& app);
void new_file_action(App& app, bool create_and_edit);
void delete_action(App& app, bool permanent);
void rename_action(App& app);

// Ctrl+M: the batch rename dialog for the active tab's items (an archive or remote tab is
// refused with a message).
void open_batch_rename(App& app);

}  // namespace bl
