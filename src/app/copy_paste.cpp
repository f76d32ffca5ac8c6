#include "app/copy_paste.h"

#include "app/disk_tasks.h"
#include "app/location_actions.h"
#include "pane/pane_actions.h"
#include "platform/local_fs.h"
#include "view/pane_view.h"

#include <utility>

namespace bl {

namespace {

Side other_side(Side side) { return side == Side::Left ? Side::Right : Side::Left; }

void refuse(App& app, Text text) { show_message_dialog(app, tr(ACTION_NOT_ALLOWED), tr(text)); }

}  // namespace

void check_copy_move(App& app, bool is_move) {
  const TabState& source = active_tab(pane(app, app.active_side));
  const TabState& destination = active_tab(pane(app, other_side(app.active_side)));
  std::vector<std::string> targets = operation_targets(source);
  if (targets.empty()) return;
  // What the targets themselves may refuse is checked where the route is carried out: a local
  // one checks a big selection on a worker.
  TransferPlan plan = transfer_route(source, destination, is_move);
  if (auto* refusal = std::get_if<TransferRefusal>(&plan)) return refuse(app, refusal->text);
  // The route has made sure one side is a local folder; an upload is the server's to carry out,
  // every other route the source's.
  if (std::get<TransferRoute>(plan) == TransferRoute::Upload)
    return actions_of(destination).receive_from_disk(app, destination, std::move(targets), is_move);
  actions_of(source).send_to_disk(app, source, std::move(targets), destination.path, is_move);
}

void clipboard_take(App& app, Side side, bool cut) {
  const TabState& tab = active_tab(pane(app, side));
  if (refused(app, tab, LocationAction::ClipboardTake)) return;
  std::vector<std::string> targets = operation_targets(tab);
  if (targets.empty()) return;
  app.clipboard = Clipboard{std::move(targets), cut};
  set_status_message(app, cut ? tr("Cut to clipboard", "Coupe dans le presse-papiers")
                              : tr("Copied to clipboard", "Copie dans le presse-papiers"));
}

void paste_clipboard(App& app) {
  if (!app.clipboard) return;
  const TabState& tab = active_tab(pane(app, app.active_side));
  // A refused paste keeps the clipboard for another destination.
  if (refused(app, tab, LocationAction::Paste)) return;
  if (auto refusal = destination_refusal(app.clipboard->paths, tab.path)) return refuse(app, *refusal);
  Clipboard content = std::move(*app.clipboard);
  app.clipboard.reset();
  actions_of(tab).receive_from_disk(app, tab, std::move(content.paths), content.cut);
}

}  // namespace bl
