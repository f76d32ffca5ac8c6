// The tools' steps in the frame: opening them, the search and compare windows' requests and results.
#include <algorithm>

#include "app/app.h"
#include "core/host.h"
#include "app/editor_actions.h"
#include "app/location_actions.h"
#include "core/paths.h"
#include "core/text.h"
#include "pane/pane.h"
#include "platform/local_fs.h"
#include "platform/mounts.h"
#include "tools/ui/tools_ui.h"

namespace bl {

void open_batch_rename(App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  if (refused(app, tab, LocationAction::BatchRename)) return;
  bl::BatchRenameForm form;
  const std::vector<std::size_t> rows = operation_target_rows(tab);
  if (rows.empty()) return;
  // Folder flags from the rows; a link's target is looked at by the disk check.
  form.paths.reserve(rows.size());
  // Paths and flags are copied out of the rows, so the form does not depend on the tab's listing
  // afterwards. The same position in each list means the same item.
  for (const std::size_t i : rows) {
    const PaneEntry& row = tab.entries[i];
    form.paths.push_back(entry_path(row));
    form.folders.push_back(row.is_dir);
    form.links.push_back(row.is_symlink);
  }
  form.side = app.active_side;
  // The form is the only input, so its lists and side are filled before this call.
  bl::compute_batch_names(form);
  app.dialog = Dialog{Dialog::BatchRename{std::move(form)}};
}

void open_search(App& app) {
  // Any location is accepted at this point; the folder is tested only when a search is started.
  // Opening again replaces the previous search state.
  app.features.search = bl::new_search_state(active_tab(pane(app, app.active_side)).path);
  app.features.search->wake = frame_wake(app);
}

namespace {

// Whether Start's folder is one is asked on the disk's worker; the answer starts the search or
// shows why not.
void start_search_in_checked_folder(App& app, std::string folder) {
  start_disk_work(app, [folder = std::move(folder)]() mutable -> DiskFollowUp {
    const bool folder_there = is_folder(folder);
    return [folder = std::move(folder), folder_there](App& app) mutable {
      // The window may have been closed while the worker looked at the folder; the answer then has
      // no search to start and is dropped.
      if (!app.features.search) return;
      if (auto message = bl::start_search_in(*app.features.search, std::move(folder), folder_there))
        show_message_dialog(app, std::move(message->first), std::move(message->second));
    };
  });
}

}  // namespace

void search_window_step(App& app) {
  if (!app.features.search) return;
  bl::SearchRequests requests;
  // Drawing only collects requests. They are carried out afterwards because closing destroys the
  // state the window draws from.
  bl::search_window(*app.features.search, requests, true);
  carry_out_search_requests(app, std::move(requests));
}

void carry_out_search_requests(App& app, bl::SearchRequests requests) {
  // Requires an open search: the state is used without a test, which search_window_step makes
  // before calling.
  bl::SearchOutcome out = bl::take_search_requests(*app.features.search, std::move(requests));
  // Closing does not end the function: a file to open or an entry to reveal asked for along with
  // it is still handled.
  if (out.close) app.features.search.reset();
  if (out.check_folder) start_search_in_checked_folder(app, std::move(*out.check_folder));
  if (out.open_at_line) edit_at_line(app, out.open_at_line->first, out.open_at_line->second);
  if (out.reveal) {
    TabState& tab = active_tab_mut(pane(app, app.active_side));
    // Navigation comes first, since the entry to focus belongs to the folder being shown.
    navigate_to(tab, out.reveal->first);
    focus_entry(tab, out.reveal->second);
  }
}

void open_disk_usage(App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  if (refused(app, tab, LocationAction::DiskUsage)) return;
  // Without a root for this path no scan starts, and one already open stays as it was.
  if (const auto root = bl::disk_usage_root(tab.path, current_mounts(app))) start_disk_usage_scan(app, *root);
}

void start_disk_usage_scan(App& app, const std::string& root) {
  // Shared by the first opening and the window's own requests; the assignment replaces the
  // previous scan.
  app.features.disk_usage = bl::scan_disk_usage(root, frame_wake(app));
}

void disk_usage_window_step(App& app) {
  if (!app.features.disk_usage) return;
  bl::DiskUsageRequests requests;
  bl::disk_usage_window(*app.features.disk_usage, requests);
  // The optional itself is passed rather than its content, so the callee can empty it, and the
  // callback can put a new scan in its place.
  bl::apply_disk_usage_requests(app.features.disk_usage, requests,
                                [&app](const std::string& root) { start_disk_usage_scan(app, root); });
}

void poll_disk_usage_step(App& app) {
  if (app.features.disk_usage) drain_disk_usage_events(*app.features.disk_usage);
}

void poll_search_step(App& app) {
  // Repaints only when the poll returns true, so a frame without news asks for no other.
  if (app.features.search && bl::poll_search(*app.features.search)) schedule_repaint(app);
}

void open_compare(App& app) {
  const TabState& left = active_tab(pane(app, Side::Left));
  const TabState& right = active_tab(pane(app, Side::Right));
  // A remote or archive pseudo-path is no folder on disk: a sync would create it as one.
  if (refused(app, left, LocationAction::Compare) || refused(app, right, LocationAction::Compare)) return;
  // A comparison already open is sent a close request before its state is replaced. Its own
  // criterion is passed as the earlier one, so it does not look changed.
  if (app.features.compare) take_compare_requests(*app.features.compare, {.close = true}, app.features.compare->criterion);
  app.features.compare = bl::open_compare_state(left.path, right.path, frame_wake(app));
}

void compare_window_step(App& app) {
  if (!app.features.compare) return;
  // Copied before drawing, because the window may change the criterion and the requests step needs
  // the old value to notice.
  const CompareCriterion before = app.features.compare->criterion;
  bl::CompareRequests requests;
  bl::compare_window(*app.features.compare, requests);
  // A true result means the window is to close, and the state goes only after its requests were
  // taken.
  if (bl::take_compare_requests(*app.features.compare, requests, before)) app.features.compare.reset();
}

namespace {

// A sync wrote below both roots, deeper than the folder watches see: the sizes there are
// forgotten and the tabs showing a folder there listed again.
void after_sync(App& app, const std::array<std::string, 2>& roots) {
  for (const std::string& root : roots) forget_folder_size(app.folder_sizes, root, ForgetBelow::Yes);
  // Both roots count, whichever side was written. A tab whose location is not watched is left out
  // even when its path falls below a root.
  relist_tabs(app, [&](const TabState& tab) {
    return caps_of(tab).watched &&
           std::ranges::any_of(roots, [&](const std::string& root) { return path_within(tab.path, root); });
  });
}

}  // namespace

void poll_compare_step(App& app) {
  if (!app.features.compare) return;
  // Read before draining, which may end the sync. Only the change from true to false triggers the
  // refresh, so it runs once when a sync ends and not on every later frame.
  const bool was_syncing = app.features.compare->syncing;
  if (bl::drain_compare_events(*app.features.compare)) schedule_repaint(app);
  if (was_syncing && !app.features.compare->syncing)
    after_sync(app, {app.features.compare->left_root, app.features.compare->right_root});
}

}  // namespace bl
