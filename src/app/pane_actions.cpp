/*
 * Turns copy, move, cut and paste into queued transfers between tabs. check_copy_move goes
 * straight from the active pane to the other one and may involve archives and servers;
 * clipboard_take and paste_clipboard work in two steps through app.clipboard and accept local tabs
 * only. What is refused here is shown to the user and nothing is queued.
 */
#include "app/pane_actions.h"

#include "app/archive_actions.h"
#include "app/remote_actions.h"
#include "pane/pane_actions.h"

#include <utility>

namespace bl {

namespace {

constexpr Text CLIPBOARD_STATUS{
    "Clipboard not supported for remote/archive locations (use Copy, F5)",
    "Presse-papiers non pris en charge pour les emplacements distants/archives (utilisez Copier, F5)"};
constexpr Text CLIPBOARD_PASTE_REFUSAL{
    "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes.",
    "Presse-papiers non pris en charge pour les emplacements distants/archives. Utilisez Copier (F5) entre les "
    "deux panneaux."};

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

void refuse(App& app, Text text) { show_message_dialog(app, tr(ACTION_NOT_ALLOWED), tr(text)); }

OperationKind copy_or_move(bool is_move) { return is_move ? OperationKind::Move : OperationKind::Copy; }

}  // namespace

void check_copy_move(App& app, bool is_move) {
  const TabState& source = active_tab(pane(app, app.active_side));
  const TabState& destination = active_tab(pane(app, other_side(app.active_side)));
  std::vector<std::string> targets = operation_targets(source);
  if (targets.empty()) return;
  TransferPlan plan = transfer_plan(source, destination, targets, is_move);
  // The plan holds either a refusal or a route; std::get below would throw on a refusal, so that
  // is answered first.
  if (auto* refusal = std::get_if<TransferRefusal>(&plan)) return refuse(app, refusal->text);
  // Only the local route passes is_move on. Extract and download hand over the source tab, upload
  // the destination tab: the side that is the archive or server.
  switch (std::get<TransferRoute>(plan)) {
    case TransferRoute::Local: enqueue_copy_move(app, copy_or_move(is_move), std::move(targets), destination.path); return;
    case TransferRoute::Extract: bl::enqueue_extract_selected(app, source, targets, destination.path); return;
    case TransferRoute::Upload: enqueue_upload(app, destination, std::move(targets)); return;
    case TransferRoute::Download: enqueue_download(app, source, targets, destination.path); return;
  }
}

void clipboard_take(App& app, Side side, bool cut) {
  const TabState& tab = active_tab(pane(app, side));
  if (tab_kind(tab) != TabKind::Local) return set_status_message(app, tr(CLIPBOARD_STATUS));
  std::vector<std::string> targets = operation_targets(tab);
  // With nothing to take, an earlier clipboard stays as it was.
  if (targets.empty()) return;
  app.clipboard = Clipboard{std::move(targets), cut};
  set_status_message(app, cut ? tr("Cut to clipboard", "Coupe dans le presse-papiers")
                              : tr("Copied to clipboard", "Copie dans le presse-papiers"));
}

void paste_clipboard(App& app) {
  if (!app.clipboard) return;
  const TabState& tab = active_tab(pane(app, app.active_side));
  // A refused paste keeps the clipboard for another destination.
  if (tab_kind(tab) != TabKind::Local) return refuse(app, CLIPBOARD_PASTE_REFUSAL);
  if (auto refusal = destination_refusal(app.clipboard->paths, tab.path)) return refuse(app, *refusal);
  // Moved out first because the reset destroys the paths. The reset is needed as well: a
  // moved-from optional still holds a value, so a second paste would get past the check at the
  // top.
  Clipboard content = std::move(*app.clipboard);
  app.clipboard.reset();
  enqueue_copy_move(app, copy_or_move(content.cut), std::move(content.paths), tab.path);
}

}  // namespace bl
