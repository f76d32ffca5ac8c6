/*
 * Feeds the toolbar, the sidebar and the bottom bar from the App and applies what they send back.
 * Each contents function builds an input, draws the panel and then acts on the optional result, so
 * a change made by a click shows from the next input on. Toolbar clicks either run as palette
 * commands or change the configuration here, and those changes are saved at once.
 */
#include "app/bars.h"

#include "app/palette_step.h"
#include "app/remote_actions.h"
#include "briskops/job.h"
#include "core/overload.h"

namespace bl {

namespace {

using K = PaletteCommandKind;

// The clicks that are palette commands too run as those commands.
void run_command(App& app, PaletteCommandKind kind) {
  // The button and the palette entry share one implementation this way, so a change to the command
  // reaches both.
  run_palette_command(app, plain_command(kind), app_palette_services());
}

void set_view_mode(App& app, ViewMode mode) {
  // The mode is set before the save, which writes the configuration as it stands.
  app.config.view_mode = mode;
  save_config(app.config, app.store);
}

}  // namespace

ToolbarInput toolbar_input(const App& app) {
  return {.theme = app.config.theme,
          .lang = app.config.lang,
          .show_sidebar = app.show_sidebar,
          .view_mode = app.config.view_mode,
          .show_hidden = app.config.show_hidden,
          .verify_after_copy = app.config.verify_after_copy,
          .app_icon = app.toolbar_icon};
}

SidebarInput sidebar_input(const App& app) {
  // Favorites come from the configuration, while the drives and the active folder are the App's
  // running state. The folder is that of the active side's active tab and is worked out again for
  // each draw.
  return {.favorites = app.config.favorites,
          .remote_favorites = app.config.remote_favorites,
          .drives = app.drives,
          .active_folder = local_folder(active_tab(pane(app, app.active_side)))};
}

BottomBarInput bottom_bar_input(const App& app) {
  return {.tab = active_tab(pane(app, app.active_side)),
          .drives = app.drives,
          .scale = app.config.scale,
          .status = shown_status(app)};
}

void apply_toolbar_click(App& app, ToolbarClick click) {
  switch (click) {
    case ToolbarClick::Help: return run_command(app, K::ShowShortcuts);
    case ToolbarClick::Theme:
      // Dark becomes Light, and anything else becomes Dark.
      app.config.theme = app.config.theme == Theme::Dark ? Theme::Light : Theme::Dark;
      // The style takes the theme, the font size and the scale together, so the new theme must
      // already be in the configuration here.
      apply_style(*app.look, app.config.theme, effective_font_size(app.config), app.config.scale);
      save_config(app.config, app.store);
      return;
    case ToolbarClick::Language: {
      app.config.lang = app.config.lang == Language::En ? Language::Fr : Language::En;
      const auto byte = static_cast<std::uint8_t>(app.config.lang);
      // The interface and the operations each have their own language variable, and both get the
      // same byte so that they agree. Relaxed order makes each store atomic but orders no other
      // memory: a thread that sees the new byte must not count on seeing the changed configuration
      // too.
      UI_LANG.store(byte, std::memory_order_relaxed);
      OPS_LANG.store(byte, std::memory_order_relaxed);
      save_config(app.config, app.store);
      return;
    }
    case ToolbarClick::Sidebar: return run_command(app, K::ToggleSidebar);
    case ToolbarClick::LargeIcons: return set_view_mode(app, ViewMode::LargeIcons);
    case ToolbarClick::Icons: return set_view_mode(app, ViewMode::Icons);
    case ToolbarClick::List: return set_view_mode(app, ViewMode::List);
    case ToolbarClick::Hidden: return run_command(app, K::ToggleHidden);
    case ToolbarClick::Verify:
      app.config.verify_after_copy = !app.config.verify_after_copy;
      save_config(app.config, app.store);
      return;
    // Opened directly, not through run_command like the other palette-related buttons.
    case ToolbarClick::Palette: return open_palette(app);
    case ToolbarClick::Compare: return run_command(app, K::CompareSync);
  }
}

void apply_sidebar_action(App& app, const SidebarAction& action) {
  std::visit(Overload{
                 [&](const SidebarAction::Navigate& go) {
                   // The hidden files setting goes along, so the new folder is listed by the
                   // current choice.
                   navigate_to(active_tab_mut(pane(app, app.active_side)), go.path, app.config.show_hidden);
                 },
                 [&](const SidebarAction::RemoveFavorite& remove) {
                   auto& favorites = app.config.favorites;
                   // The index was chosen from a drawn list, so it is checked against the present
                   // one: erasing at or past the end would be undefined behaviour.
                   if (remove.index >= favorites.size()) return;
                   favorites.erase(favorites.begin() + static_cast<std::ptrdiff_t>(remove.index));
                   save_config(app.config, app.store);
                 },
                 [&](const SidebarAction::AnalyzeDisk& analyze) { start_disk_usage_scan(app, analyze.path); },
                 [&](const SidebarAction::ConnectRemote& connect) { connect_favorite(app, connect.index); },
                 [&](const SidebarAction::RemoveRemoteFavorite& remove) { remove_remote_favorite(app, remove.index); },
             },
             action.value);
}

void apply_zoom_request(App& app, ZoomRequest request) {
  // The request is cast by its number, so a reordering of either enum must be matched in the
  // other. Only the Reset pair is compared here.
  static_assert(std::uint8_t(ZoomRequest::Reset) == std::uint8_t(ZoomAction::ActualSize));
  zoom_step(app, static_cast<ZoomAction>(request));
}

void toolbar_contents(App& app) {
  // The texture is created on the first draw that finds an image and reused afterwards, and it
  // must exist before toolbar_input reads it.
  if (!app.toolbar_icon)
    if (const auto image = app_icon_image())
      app.toolbar_icon = app.textures->create_rgba(image->pixels, image->width, image->height);
  ToolbarRequest out;
  toolbar_panel(toolbar_input(app), current_colors(), out);
  if (out.clicked) apply_toolbar_click(app, *out.clicked);
}

void sidebar_contents(App& app) {
  std::optional<SidebarAction> out;
  sidebar_panel(sidebar_input(app), current_colors(), out);
  if (out) apply_sidebar_action(app, *out);
}

void bottom_bar_contents(App& app) {
  std::optional<ZoomRequest> zoom;
  fkey_bar(bottom_bar_input(app), current_colors(), zoom);
  // Empty unless the bar asked for a zoom step, so an ordinary draw changes nothing.
  if (zoom) apply_zoom_request(app, *zoom);
}

}  // namespace bl
