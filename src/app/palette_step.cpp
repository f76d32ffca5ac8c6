/*
 * Keeps the command palette's state between frames and carries out the command picked in it. The
 * state is an optional in the App: open_palette sets it, and while it is set palette_step builds
 * and filters the rows anew, draws the window and writes query and selection back. A chosen
 * command goes to run_palette_command, which handles folders and tabs itself and leaves the rest
 * to run_command.
 */
#include <imgui.h>

#include "app/palette_step.h"

#include "app/commands.h"
#include "config/config.h"
#include "view/keys.h"

namespace bl {

namespace {

using K = CommandId;

std::vector<PaletteRow> palette_rows(const App& app, const PaletteServices& services) {
  // Calling an empty std::function throws, so a set without recent_folders gives an empty list
  // instead.
  const std::vector<std::string> recent = services.recent_folders ? services.recent_folders(app) : std::vector<std::string>{};
  return build_palette_rows({command_registry(), app.config.favorites, app.drives.list, &pane(app, Side::Left),
                             &pane(app, Side::Right), recent, [&app](K id) { return command_enabled(app, id); }});
}

}  // namespace

void open_palette(App& app) { app.features.palette = PaletteState{}; }

void palette_step(App& app, const PaletteServices& services) {
  if (!app.features.palette) return;
  if (key_pressed(Key::Escape)) {
    app.features.palette.reset();
    return;
  }
  std::string query = app.features.palette->query;
  // Filtered by the query as the last frame left it; what the window changes in it now counts from
  // the next frame.
  const std::vector<PaletteRow> rows = filter_palette_rows(palette_rows(app, services), query);
  const std::size_t selected = palette_selection(app.features.palette->selected, rows.size(), key_pressed(Key::Down),
                                                 key_pressed(Key::Up));

  std::optional<PaletteCommand> chosen;
  const ImGuiViewport* main = ImGui::GetMainViewport();
  // The pivot (0.5, 0) puts the window's top centre on this point: a viewport at x 100 and 1200
  // wide gives x 700.
  ImGui::SetNextWindowPos(ImVec2(main->Pos.x + main->Size.x / 2, main->Pos.y + pt(90)), ImGuiCond_Always, ImVec2(0.5f, 0));
  ImGui::SetNextWindowFocus();
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("command_palette", nullptr, flags)) palette_window(query, rows, selected, chosen, current_colors());
  // ImGui wants End after Begin even when Begin returned false.
  ImGui::End();

  app.features.palette->query = std::move(query);
  app.features.palette->selected = selected;
  if (!chosen) return;
  // Closed before the command runs, so that a command which opens the palette again keeps its new
  // state.
  app.features.palette.reset();
  run_palette_command(app, *chosen, services);
}

void run_palette_command(App& app, const PaletteCommand& command, const PaletteServices& services) {
  switch (command.kind) {
    case K::GoTo:
      navigate_to(active_tab_mut(pane(app, app.active_side)), command.path);
      return;
    case K::SelectTab:
      // The row was built this frame, so the index is a tab of that pane.
      pane(app, command.side).active = command.tab;
      app.active_side = command.side;
      return;
    default: return run_command(app, command.kind, services);
  }
}

}  // namespace bl
