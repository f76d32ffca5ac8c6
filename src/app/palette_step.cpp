#include <imgui.h>

#include "app/palette_step.h"
#include "app/remote_actions.h"
#include "config/config.h"

namespace bl {

namespace {

using K = PaletteCommandKind;

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

std::vector<PaletteRow> palette_rows(const App& app, const PaletteServices& services) {
  const std::vector<std::string> recent = services.recent_folders ? services.recent_folders(app) : std::vector<std::string>{};
  return build_palette_rows({app.config.favorites, app.drives, &pane(app, Side::Left), &pane(app, Side::Right), recent});
}

void toggle_hidden(App& app) {
  app.config.show_hidden = !app.config.show_hidden;
  for (Pane& each : app.panes)
    for (TabState& tab : each.tabs) reload_listing(tab, app.config.show_hidden);
  save_config(app.config, app.store);
}

void save_active_layout(App& app, const PaletteServices& services) {
  const std::optional<std::size_t> slot = services.active_session_slot(app.config);
  if (!slot) {
    services.set_status(app, tr("No active session: create one (session bar, + button, or Ctrl+Shift+<digit> on a free slot).",
                                "Aucune session active : creez-en une (barre de sessions, bouton +, ou Ctrl+Maj+<chiffre> sur un emplacement libre)."));
    return;
  }
  services.save_layout(app, *slot, session_name_or_default(app.config, *slot));
  services.set_status(app, tr("Layout saved.", "Disposition enregistree."));
}

}  // namespace

void open_palette(App& app) { app.palette = PaletteState{}; }

void palette_step(App& app, const PaletteServices& services) {
  if (!app.palette) return;
  if (key_pressed(ImGuiKey_Escape)) {
    app.palette.reset();
    return;
  }
  std::string query = app.palette->query;
  const std::vector<PaletteRow> rows = filter_palette_rows(palette_rows(app, services), query);
  const std::size_t selected = palette_selection(app.palette->selected, rows.size(), key_pressed(ImGuiKey_DownArrow),
                                                 key_pressed(ImGuiKey_UpArrow));

  std::optional<PaletteCommand> chosen;
  const ImGuiViewport* main = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(main->Pos.x + main->Size.x / 2, main->Pos.y + pt(90)), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::SetNextWindowFocus();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("command_palette", nullptr, flags)) palette_window(query, rows, selected, chosen, current_colors());
  ImGui::End();

  app.palette->query = std::move(query);
  app.palette->selected = selected;
  if (!chosen) return;
  app.palette.reset();
  run_palette_command(app, *chosen, services);
}

void run_palette_command(App& app, const PaletteCommand& command, const PaletteServices& services) {
  Pane& active = pane(app, app.active_side);
  switch (command.kind) {
    case K::Refresh: reload_listing(active_tab_mut(active), app.config.show_hidden); return;
    case K::ToggleHidden: toggle_hidden(app); return;
    case K::ToggleSidebar: app.show_sidebar = !app.show_sidebar; return;
    case K::NewTab: new_tab(active, app.config.show_hidden); return;
    case K::ShowShortcuts: app.dialog = Dialog{Dialog::KeyboardShortcuts{}}; return;
    case K::Undo: services.undo(app); return;
    case K::ShowJournal: app.show_journal = true; return;
    case K::GoTo: navigate_to(active_tab_mut(active), command.path, app.config.show_hidden); return;
    case K::SelectTab:
      // The row was built this frame, so the index is a tab of that pane.
      pane(app, command.side).active = command.tab;
      app.active_side = command.side;
      return;
    case K::SaveLayout: save_active_layout(app, services); return;
    case K::TogglePin:
      if (active.active < active.tabs.size()) active.tabs[active.active].pinned = !active.tabs[active.active].pinned;
      return;
    case K::ZoomIn: services.zoom(app, ZoomAction::In); return;
    case K::ZoomOut: services.zoom(app, ZoomAction::Out); return;
    case K::ZoomReset: services.zoom(app, ZoomAction::ActualSize); return;
    case K::NewFolder: case K::NewFile: case K::Rename: case K::DeleteToRecycleBin: case K::DeletePermanently:
    case K::CopyToOtherPane: case K::MoveToOtherPane: case K::Paste: case K::QuickPreview: case K::Edit:
    case K::CloseTab: case K::CompressToZip:
      if (services.pane_action) services.pane_action(app, command.kind);
      return;
    // Their rows are not shown until their subsystems exist.
    case K::BatchRename: open_batch_rename(app); return;
    case K::Search: open_search(app); return;
    case K::CompareSync: open_compare(app); return;
    case K::AnalyzeDiskUsage: open_disk_usage(app); return;
    case K::RemoteConnection: open_connection_dialog(app, app.active_side); return;
      return;
  }
}

}  // namespace bl
