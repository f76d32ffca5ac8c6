#include "app/archive_actions.h"
#include "app/editor_actions.h"
#include "app/palette_step.h"
#include "app/pane_actions.h"
#include "app/preview_step.h"

namespace bl {

namespace {

// The palette's pane commands act on the active pane as their keys do.
void run_pane_command(App& app, PaletteCommandKind kind) {
  using K = PaletteCommandKind;
  switch (kind) {
    case K::NewFolder: return new_folder_action(app);
    case K::NewFile: return new_file_action(app, false);
    case K::Rename: return rename_action(app);
    case K::DeleteToRecycleBin: return delete_action(app, false);
    case K::DeletePermanently: return delete_action(app, true);
    case K::CopyToOtherPane: return check_copy_move(app, false);
    case K::MoveToOtherPane: return check_copy_move(app, true);
    case K::Paste: return paste_clipboard(app);
    case K::QuickPreview: return quick_preview_action(app);
    case K::CloseTab: return close_tab(app, app.active_side, pane(app, app.active_side).active);
    case K::CompressToZip: return compress_selection(app);
    case K::Edit: return edit_selection(app, app.active_side, app_open_services());
    default: return;  // the others are not pane commands, or their rows are not shown yet
  }
}

}  // namespace

const PaletteServices& app_palette_services() {
  static const PaletteServices services{
      .set_status = set_status_message,
      .zoom = zoom_step,
      .undo = static_cast<void (*)(App&)>(undo_last),
      .active_session_slot = active_session_slot,
      .save_layout = save_layout,
      .recent_folders = recent_folders,
      .pane_action = run_pane_command,
  };
  return services;
}

}  // namespace bl
