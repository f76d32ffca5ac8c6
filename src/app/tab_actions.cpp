/*
 * Closes tabs, checks typed paths and opens the file dialogs. A dialog action first asks whether
 * the active tab's location allows it, then gathers what it needs from the tab, and last replaces
 * the application's current dialog; it changes nothing on disk itself. A typed path takes a longer
 * way: the folder test runs as disk work, and its answer comes back as a function applied to the
 * application later, when the tabs may have changed.
 */
#include "app/tab_actions.h"

#include "app/disk_tasks.h"
#include "app/location_actions.h"
#include "chrome/chrome.h"
#include "core/paths.h"
#include "pane/pane_actions.h"
#include "platform/local_fs.h"

namespace bl {

namespace {

// The active tab of the active side, unless its location refuses `action`.
const TabState* allowing_tab(App& app, LocationAction action) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  // The pointer goes into the pane's tab list, so use it before anything adds or closes a tab.
  return refused(app, tab, action) ? nullptr : &tab;
}

void open_dialog(App& app, auto value) { app.dialog = Dialog{std::move(value)}; }

}  // namespace

void close_tab(App& app, Side side, std::size_t index) {
  Pane& tabs = pane(app, side);
  if (index >= tabs.tabs.size()) return;
  if (tabs.tabs[index].pinned)
    return set_status_message(app, tr("Tab pinned: cannot close it (click its pin to unpin it).",
                                      "Onglet epingle : impossible de le fermer (cliquez sur son epingle pour le "
                                      "detacher)."));
  // Tested after the pin, so a pinned last tab still gets its message while an unpinned one stays
  // silently. It also keeps the pane from becoming empty, which the index arithmetic below relies
  // on.
  if (tabs.tabs.size() == 1) return;
  tabs.tabs.erase(tabs.tabs.begin() + static_cast<std::ptrdiff_t>(index));
  if (tabs.active >= tabs.tabs.size()) tabs.active = tabs.tabs.size() - 1;
}

void new_folder_action(App& app) {
  if (!allowing_tab(app, LocationAction::NewFolder)) return;
  open_dialog(app, Dialog::NewFolder{tr("New folder", "Nouveau dossier"), app.active_side});
}

void new_file_action(App& app, bool create_and_edit) {
  if (!allowing_tab(app, create_and_edit ? LocationAction::NewFileAndEdit : LocationAction::NewFile)) return;
  open_dialog(app, Dialog::NewFile{tr("new_file.txt", "nouveau_fichier.txt"), app.active_side,
                                   create_and_edit});
}

void delete_action(App& app, bool permanent) {
  const TabState* tab = allowing_tab(app, LocationAction::Delete);
  if (!tab) return;
  std::vector<std::string> targets = operation_targets(*tab);
  if (targets.empty()) return;
  app.dialog = delete_confirm_for(*tab, std::move(targets), app.active_side, permanent);
}

void rename_action(App& app) {
  const TabState* tab = allowing_tab(app, LocationAction::Rename);
  if (!tab) return;
  std::vector<std::string> targets = operation_targets(*tab);
  if (targets.size() != 1)
    return show_message_dialog(app, tr("Rename", "Renommer"),
                               tr("Select a single item to rename.", "Selectionnez un seul element a renommer."));
  // A path without a parent has no name to offer, so the field starts empty. The display form is
  // only for the field; the dialog gets the real path beside it.
  std::string name = has_parent(targets[0]) ? display_text(file_name(targets[0])) : std::string();
  open_dialog(app, Dialog::Rename{targets[0], std::move(name), app.active_side});
}

void enter_typed_path(App& app, Side side, std::string path) {
  const std::size_t index = pane(app, side).active;
  // The old path is copied now because it identifies the tab later: an index alone could by then
  // mean another tab.
  std::string was = active_tab(pane(app, side)).path;
  start_disk_work(app, [=, path = std::move(path), was = std::move(was)]() -> DiskFollowUp {
    const bool folder = is_folder(path);
    return [=](App& app) {
      Pane& p = pane(app, side);
      // Drops the answer silently when the tab is gone or shows another folder, so a late reply
      // cannot override newer navigation.
      if (index >= p.tabs.size() || p.tabs[index].path != was) return;
      if (auto message = submit_path(p.tabs[index], path, folder))
        show_message_dialog(app, message->title, message->text);
    };
  });
}

void open_batch_rename(App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  if (refused(app, tab, LocationAction::BatchRename)) return;
  const std::vector<std::size_t> rows = operation_target_rows(tab);
  if (rows.empty()) return;
  // Folder flags from the rows; a link's target is looked at by the plan's worker, which the
  // dialog's poll starts.
  bl::RenameItems items;
  items.paths.reserve(rows.size());
  items.folders.reserve(rows.size());
  items.links.reserve(rows.size());
  // The three lists run in parallel: position n in each describes the same item, so they must grow
  // together.
  for (const std::size_t i : rows) {
    const PaneEntry& row = tab.entries[i];
    items.paths.push_back(entry_path(row));
    items.folders.push_back(row.is_dir);
    items.links.push_back(row.is_symlink);
  }
  app.dialog = Dialog{Dialog::BatchRename{bl::new_batch_rename(std::move(items), app.active_side)}};
}

}  // namespace bl
