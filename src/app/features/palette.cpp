// The command palette in the frame: its window, the chosen command and the recent folders
// checked on the disk by a worker.
#include "app/features/palette.h"

#include <imgui.h>

#include <algorithm>

#include "app/command_actions.h"
#include "config/config.h"
#include "core/paths.h"
#include "pane/location.h"
#include "platform/local_fs.h"
#include "view/keys.h"

namespace bl {

namespace {

using K = CommandId;

constexpr std::size_t MAX_RECENT = 8;

std::vector<PaletteRow> palette_rows(const App& app) {
  const std::vector<std::string> recent = app.context.recent_folders ? app.context.recent_folders(app) : std::vector<std::string>{};
  return build_palette_rows({command_registry(), app.config.favorites, app.drives.list, &pane(app, Side::Left),
                             &pane(app, Side::Right), recent, [&app](K id) { return command_enabled(app, id); }});
}

bool listed(const std::vector<std::string>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return same_path(p, path); });
}

// The local tabs' back histories, left pane then right, each newest first, without the shown
// folders and without repeats.
std::vector<std::string> history_folders(const App& app) {
  const std::vector<std::string> shown{active_tab(pane(app, Side::Left)).path, active_tab(pane(app, Side::Right)).path};
  std::vector<std::string> folders;
  for (const Pane& p : app.panes)
    for (const TabState& tab : p.tabs) {
      if (!caps_of(tab).in_recent_folders) continue;
      for (auto it = tab.back.rbegin(); it != tab.back.rend(); ++it)
        if (!listed(shown, *it) && !listed(folders, *it)) folders.push_back(*it);
    }
  return folders;
}

std::vector<std::string> existing_folders(const std::vector<std::string>& candidates) {
  std::vector<std::string> found;
  for (const std::string& path : candidates) {
    if (!is_folder(path)) continue;
    found.push_back(path);
    if (found.size() == MAX_RECENT) break;
  }
  return found;
}

}  // namespace

void open_palette(App& app) { app.features.palette->state = PaletteState{}; }

void palette_step(App& app) {
  if (!app.features.palette->state) return;
  if (key_pressed(Key::Escape)) {
    app.features.palette->state.reset();
    return;
  }
  std::string query = app.features.palette->state->query;
  const std::vector<PaletteRow> rows = filter_palette_rows(palette_rows(app), query);
  const std::size_t selected = palette_selection(app.features.palette->state->selected, rows.size(), key_pressed(Key::Down),
                                                 key_pressed(Key::Up));

  std::optional<PaletteCommand> chosen;
  const ImGuiViewport* main = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(main->Pos.x + main->Size.x / 2, main->Pos.y + pt(90)), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::SetNextWindowFocus();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("command_palette", nullptr, flags)) palette_window(query, rows, selected, chosen, current_colors());
  ImGui::End();

  app.features.palette->state->query = std::move(query);
  app.features.palette->state->selected = selected;
  if (!chosen) return;
  app.features.palette->state.reset();
  run_palette_command(app, *chosen);
}

void run_palette_command(App& app, const PaletteCommand& command) {
  switch (command.kind) {
    case K::GoTo:
      navigate_to(active_tab_mut(pane(app, app.active_side)), command.path);
      return;
    case K::SelectTab:
      // The row was built this frame, so the index is a tab of that pane.
      pane(app, command.side).active = command.tab;
      app.active_side = command.side;
      return;
    default: return run_command(app, command.kind);
  }
}

std::vector<std::string> recent_folders(const App& app) {
  if (!app.features.palette->state) return {};
  // A folder shown since the check, or gone from the histories, is left out until the next one.
  const std::vector<std::string> now = history_folders(app);
  std::vector<std::string> recent;
  for (const std::string& path : app.features.palette->state->recent.found)
    if (listed(now, path)) recent.push_back(path);
  return recent;
}

void recent_folders_step(App& app) {
  if (!app.features.palette->state) return;
  RecentFolders& recent = app.features.palette->state->recent;
  std::vector<std::string> folders = history_folders(app);
  if (folders == recent.asked) return;
  recent.asked = folders;
  // An earlier check still on its way is no longer wanted, nor one whose palette has closed.
  auto wanted = [folders](const App& app) {
    return app.features.palette->state && app.features.palette->state->recent.asked == folders;
  };
  start_disk_work(
      app,
      [folders = std::move(folders)]() -> DiskFollowUp {
        std::vector<std::string> found;
        try {
          found = existing_folders(folders);
        } catch (...) {
          found.clear();  // the palette then shows no recent folder
        }
        return [found = std::move(found)](App& app) {
          if (app.features.palette->state) app.features.palette->state->recent.found = found;
        };
      },
      {.wanted = std::move(wanted)});
}

FeatureRow palette_feature() {
  return {.name = "palette",
          .layer = FeatureLayer{90},
          .poll = recent_folders_step,
          .draw = palette_step,
          .owns_keys = [](const App& app) { return app.features.palette->state.has_value(); }};
}

}  // namespace bl
