/*
 * Collects what the toolbar, the sidebar and the bottom bar are drawn with, lets the chrome draw
 * each one, and carries out what the user asked of it. Each contents function takes the same path
 * in one call: build the input from the App, draw the panel with it, then apply the request the
 * panel filled in. Toolbar clicks run as commands on the active side, and sidebar navigation goes
 * to that side's active tab.
 */
#include "app/bar_contents.h"

#include <utility>

#include "app/command_actions.h"
#include "app/features/connection.h"
#include "app/features/disk_usage.h"
#include "app/features/palette.h"
#include "app/remote_actions.h"
#include "core/overload.h"
#include "pane/location.h"

namespace bl {

ToolbarInput toolbar_input(const App& app) {
  // The two checks hold the App by reference and look the command up when called, so this input
  // must not outlive the App.
  return {.theme = app.config.theme,
          .lang = app.config.lang,
          .app_icon = app.chrome.toolbar_icon,
          .enabled = [&app](CommandId id) { return command_enabled(app, id); },
          .setting_on = [&app](CommandId id) { return command_setting_on(app, id); }};
}

SidebarInput sidebar_input(const App& app) {
  return {.favorites = app.config.favorites,
          .remote_favorites = app.config.remote_favorites,
          .drives = app.drives.list,
          .active_folder = drive_folder(active_tab(pane(app, app.active_side)))};
}

BottomBarInput bottom_bar_input(const App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  FolderSizeLookup folder_size = nullptr;
  // The lookup stays null for a tab whose location has no folder sizes. Otherwise it reads
  // app.folder_sizes at the time of the call.
  if (caps_of(tab).folder_sizes)
    folder_size = [&app](const std::string& path) { return known_folder_size(app.folder_sizes, path); };
  return {.tab = tab,
          .drives = app.drives.list,
          .scale = app.config.scale,
          .status = shown_status(app),
          .commands = command_registry(),
          .transfer = shown_transfer(app),
          .folder_size = std::move(folder_size)};
}

void apply_toolbar_click(App& app, CommandId click) {
  // The palette box opens the palette whatever Ctrl+K's check says.
  if (click == CommandId::OpenPalette) return open_palette(app);
  run_command(app, click);
}

void apply_sidebar_action(App& app, const SidebarAction& action) {
  // One lambda per kind of action: a new kind without its own lambda does not compile.
  std::visit(Overload{
                 [&](const SidebarAction::Navigate& go) {
                   go_to_disk_folder(active_tab_mut(pane(app, app.active_side)), go.path);
                 },
                 [&](const SidebarAction::RemoveFavorite& remove) {
                   auto& favorites = app.config.favorites;
                   // With 3 favorites, index 3 returns here: nothing is erased and nothing is
                   // saved.
                   if (remove.index >= favorites.size()) return;
                   favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(remove.index));
                   save_config(app.config, app.context.store);
                 },
                 [&](const SidebarAction::AnalyzeDisk& analyze) { start_disk_usage_scan(app, analyze.path); },
                 [&](const SidebarAction::ConnectRemote& connect) { connect_favorite(app, connect.index); },
                 [&](const SidebarAction::RemoveRemoteFavorite& remove) { remove_remote_favorite(app, remove.index); },
             },
             action.value);
}

void apply_zoom_request(App& app, ZoomRequest request) {
  // The cast keeps the number and changes only the type, so both enums must number their steps
  // alike. This compares the Reset pair alone.
  static_assert(std::uint8_t(ZoomRequest::Reset) == std::uint8_t(ZoomAction::ActualSize));
  zoom_step(app, static_cast<ZoomAction>(request));
}

void toolbar_contents(App& app) {
  // Made before the input is built, which takes the icon from the App. Once set it is kept; while
  // there is no image, each draw tries again.
  if (!app.chrome.toolbar_icon)
    if (const auto image = app_icon_image())
      app.chrome.toolbar_icon = app.context.textures->create_rgba(image->pixels, image->width, image->height);
  ToolbarRequest out;
  toolbar_panel(toolbar_input(app), current_colors(), out);
  if (out.clicked) apply_toolbar_click(app, *out.clicked);
}

void sidebar_contents(App& app) {
  std::optional<SidebarAction> out;
  sidebar_panel(sidebar_input(app), current_colors(), out);
  // Applied after the panel has returned, so removing a favorite does not change the list in the
  // middle of drawing.
  if (out) apply_sidebar_action(app, *out);
}

void apply_bottom_bar_request(App& app, const BottomBarRequest& request) {
  // The two requests are independent: one draw can bring both, or neither.
  if (request.zoom) apply_zoom_request(app, *request.zoom);
  if (request.cancel_transfer) cancel_shown_transfer(app);
}

void bottom_bar_contents(App& app) {
  BottomBarRequest out;
  fkey_bar(bottom_bar_input(app), current_colors(), out);
  apply_bottom_bar_request(app, out);
}

}  // namespace bl
