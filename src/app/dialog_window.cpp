#include "app/dialog_window.h"

#include "chrome/chrome.h"

void dialog_window(App& app, const FileOpHook& apply_file_op) {
  // The About, keyboard shortcuts, batch rename and session name bodies join here as they are
  // built; until then their dialogs show a header that closes them.
  const DialogBodies bodies;
  std::optional<FileOpRequest> request = show_open_dialog(app.dialog, bodies);
  if (request && apply_file_op) apply_file_op(app, std::move(*request));
}
