/*
 * Hands the dragged paths to the host, waits for the drag to end, then acts on the outcome. A move
 * made by the receiver refreshes the folder; a drag that nobody took and that was not cancelled is
 * matched against the pane's own drop targets, and a hit queues a move. That match needs the final
 * pointer position turned from physical pixels into the window's own units, the ones the target
 * rectangles are compared in. An outcome with a window origin is also logged.
 */
#include "app/drag_out.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>

#include "app/file_ops.h"
#include "core/host.h"
#include "core/paths.h"
#include "core/text.h"
#include "pane/location.h"
#include "platform/temp_copies.h"

namespace bl {

namespace {

constexpr Text CANNOT_DRAG{"Cannot drag and drop", "Glisser-deposer impossible"};
constexpr Text DRAG_FAULT{
    "The system could not resolve this path for drag and drop (common on a network drive that is momentarily slow "
    "or unreachable). Nothing was moved.",
    "Le systeme n'a pas pu resoudre ce chemin pour le glisser-deposer (frequent sur un lecteur reseau momentanement "
    "lent ou injoignable). Rien n'a ete deplace."};
constexpr const char* DRAG_LOG = "brisklane_dnd_debug.log";

// The entries the drag carries; the selection follows the rule of a drag on an unselected row.
std::vector<std::string> dragged_items(TabState& tab, std::size_t index) {
  const PaneEntry& entry = tab.entries[index];
  if (tab.selection.contains(tab.entries, index)) return selected_paths(tab);
  tab.selection.clear();
  tab.selection.insert(tab.entries, index);
  tab.cursor = index;
  return {entry_path(entry)};
}

// `outcome.client_origin` must be set, as it is read here without a test; drag_out returns earlier
// when it is not.
std::string log_line(const App& app, const FileDragOutcome& outcome, float local_x, float local_y,
                     const std::vector<DropTarget>& targets, const std::optional<std::string>& dest) {
  const std::time_t now = std::chrono::system_clock::to_time_t(app.context.clock.wall());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string listed;
  for (const DropTarget& t : targets)
    listed += fmt::format("{}{}@({}, {}, {}, {})", listed.empty() ? "" : "; ", t.path, t.left, t.top, t.right, t.bottom);
  return fmt::format("[{}] cursor_phys=({}, {}) ppp={} inner_rect_min=({}, {}) local_pos=({}, {}) targets=[{}] dest_dir={}\n",
                     stamp, outcome.cursor_x, outcome.cursor_y, outcome.pixels_per_point, outcome.client_origin->first,
                     outcome.client_origin->second, local_x, local_y, listed, dest.value_or("none"));
}

}  // namespace

// Targets are tried in the order given, so the earlier of two overlapping ones wins. A rectangle
// belonging to a dragged item is passed over, not taken as the answer, and a later target under
// the same point can still match.
std::optional<std::string> drop_target_at(float x, float y, const std::vector<DropTarget>& targets,
                                          const std::vector<std::string>& items) {
  for (const DropTarget& t : targets) {
    if (x < t.left || x > t.right || y < t.top || y > t.bottom) continue;
    if (std::ranges::any_of(items, [&](const std::string& item) { return same_path(item, t.path); })) continue;
    return t.path;
  }
  return std::nullopt;
}

void drag_out(App& app, Side side, std::size_t index, const std::vector<DropTarget>& targets) {
  TabState& tab = active_tab_mut(pane(app, side));
  // The index is checked against the size before the entry is read, so a row that has vanished
  // since the frame was drawn ends here.
  if (!caps_of(tab).drag_out || index >= tab.entries.size() || tab.entries[index].is_parent) return;
  // A list of its own, taken before the drag: the same paths serve afterwards for the target test
  // and the move, whatever the refresh below does to the tab. The selection may change here even
  // when there is no window to drag from.
  const std::vector<std::string> items = dragged_items(tab, index);
  app.active_side = side;
  if (!app.window.handle || !app.context.host) return;

  // A placeholder, replaced by the host's answer; when the call throws, the function returns
  // without reading it.
  Result<FileDragOutcome> dragged = fail("");
  try {
    dragged = app.context.host->drag_files(*app.window.handle, items);
  } catch (...) {
    show_message_dialog(app, tr(CANNOT_DRAG), tr(DRAG_FAULT));
    return;
  }
  if (!dragged) {
    show_message_dialog(app, tr(CANNOT_DRAG), dragged.error());
    return;
  }
  // The receiver moved the files away: the folder shows what is left.
  if (dragged->performed == DropAction::Move) list_changed_folder(app, tab);
  // Without the window's origin the pointer cannot be placed among the targets, so nothing is
  // logged or moved.
  if (!dragged->client_origin) return;

  // A scale of zero or less counts as 1, which keeps the divisions below defined.
  const float ppp = dragged->pixels_per_point > 0 ? dragged->pixels_per_point : 1;
  // With a cursor at 900, an origin at 300 and a scale of 1.5, this is 600 - 200 = 400.
  const float local_x = static_cast<float>(dragged->cursor_x) / ppp - static_cast<float>(dragged->client_origin->first) / ppp;
  const float local_y = static_cast<float>(dragged->cursor_y) / ppp - static_cast<float>(dragged->client_origin->second) / ppp;
  // Files another program took are not moved again by the pane, nor a drag Escape ended.
  const std::optional<std::string> dest = dragged->performed || dragged->cancelled
                                              ? std::nullopt
                                              : drop_target_at(local_x, local_y, targets, items);
  (void)append_private_file(app.context.store.folders, DRAG_LOG, log_line(app, *dragged, local_x, local_y, targets, dest));
  // Only queues the move; `dest` is empty when the receiver acted, the drag was cancelled or no
  // target matched.
  if (dest) enqueue_copy_move(app, OperationKind::Move, items, *dest);
}

}  // namespace bl
