#include "app/pane_actions.h"

#include "core/paths.h"
#include "pane/pane_actions.h"

namespace bl {

namespace {

// The active tab of the active side, unless it browses an archive (read-only).
const TabState* writable_tab(App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  if (!archive_of(tab)) return &tab;
  show_message_dialog(app, tr(ACTION_NOT_ALLOWED),
                      tr("Read-only browsing inside an archive: create/rename/delete is not supported.",
                         "Navigation dans une archive en lecture seule : creation/renommage/suppression non pris en "
                         "charge."));
  return nullptr;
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
  if (tabs.tabs.size() == 1) return;
  tabs.tabs.erase(tabs.tabs.begin() + static_cast<std::ptrdiff_t>(index));
  if (tabs.active >= tabs.tabs.size()) tabs.active = tabs.tabs.size() - 1;
}

void new_folder_action(App& app) {
  if (!writable_tab(app)) return;
  open_dialog(app, Dialog::NewFolder{tr("New folder", "Nouveau dossier"), app.active_side});
}

void new_file_action(App& app, bool create_and_edit) {
  const TabState* tab = writable_tab(app);
  if (!tab) return;
  if (create_and_edit && remote_of(*tab))
    return set_status_message(app, tr("Shift+F4: local folder only.", "Maj+F4 : uniquement pour un dossier local."));
  open_dialog(app, Dialog::NewFile{tr("new_file.txt", "nouveau_fichier.txt"), app.active_side,
                                   create_and_edit});
}

void delete_action(App& app, bool permanent) {
  const TabState* tab = writable_tab(app);
  if (!tab) return;
  std::vector<std::string> targets = operation_targets(*tab);
  if (targets.empty()) return;
  // Files on a server have no Recycle Bin.
  open_dialog(app, Dialog::DeleteConfirm{std::move(targets), app.active_side,
                                         permanent || tab_kind(*tab) == TabKind::Remote});
}

void rename_action(App& app) {
  const TabState* tab = writable_tab(app);
  if (!tab) return;
  std::vector<std::string> targets = operation_targets(*tab);
  if (targets.size() != 1)
    return show_message_dialog(app, tr("Rename", "Renommer"),
                               tr("Select a single item to rename.", "Selectionnez un seul element a renommer."));
  std::string name = has_parent(targets[0]) ? display_text(file_name(targets[0])) : std::string();
  open_dialog(app, Dialog::Rename{targets[0], std::move(name), app.active_side});
}

}  // namespace bl
