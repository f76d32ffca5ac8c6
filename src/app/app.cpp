#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/host.h"
#include "core/paths.h"
#include "pane/location.h"
#include "platform/local_fs.h"

namespace bl {

Pane& pane(App& app, Side side) { return app.panes[static_cast<std::size_t>(side)]; }
const Pane& pane(const App& app, Side side) { return app.panes[static_cast<std::size_t>(side)]; }

namespace {

std::string folder_or_home(const std::string& path, const std::string& home) {
  return is_folder(path) ? path : home;
}

// The folder a start path opens: itself, else the folder holding it. A bare name has an empty
// parent, which is no folder.
std::optional<std::string> start_folder(const std::string& start, bool names_folder) {
  if (names_folder) return start;
  const std::string_view text(start);
  const auto last = text.substr(0, text.find_last_not_of('/') + 1).rfind('/');
  if (last == std::string_view::npos || !has_parent(start)) return std::nullopt;
  return parent_path(start);
}

void apply_start_path(App& app, const std::string& start) {
  const bool names_folder = is_folder(start);
  const auto target = start_folder(start, names_folder);
  if (!target || !is_folder(*target)) return;
  TabState& tab = active_tab_mut(pane(app, app.active_side));
  // A tab listing on the worker lists the start folder there, and then focuses the file.
  navigate_to(tab, *target, app.config.show_hidden);
  if (!names_folder) focus_entry(tab, start);
}

void build_panes(App& app) {
  const std::string home = home_folder(app.store.folders);
  const bool show_hidden = app.config.show_hidden;
  if (const auto slot = active_session_slot(app.config); slot && *slot < app.config.sessions.size() &&
                                                         app.config.sessions[*slot]) {
    const TabSession session = *app.config.sessions[*slot];
    pane(app, Side::Left) = restore_pane(session.left, show_hidden, home);
    pane(app, Side::Right) = restore_pane(session.right, show_hidden, home);
    app.config.view_mode = session.view_mode;
    app.active_side = session.active_side;
    return;
  }
  pane(app, Side::Left) = new_pane(folder_or_home(app.config.left_path, home), show_hidden);
  pane(app, Side::Right) = new_pane(folder_or_home(app.config.right_path, home), show_hidden);
  app.active_side = Side::Left;
}

void restyle(App& app) {
  apply_style(*app.look, app.config.theme, effective_font_size(app.config), app.config.scale);
}

}  // namespace

App create_app(AppContext context, AppConfig config, std::optional<std::string> start_path) {
  App app;
  app.config = std::move(config);
  app.store = std::move(context.store);
  app.host = context.host;
  app.window_handle = app.host ? app.host->window_handle() : std::nullopt;
  app.textures = context.textures;
  app.clock = std::move(context.clock);
  app.drive_sources = std::move(context.drive_sources);
  app.space_cache = make_space_cache();
  app.look = std::make_unique<Look>();
  restyle(app);
  build_panes(app);
  if (start_path) apply_start_path(app, *start_path);
  refresh_drives(app);
  if (!app.config.hide_about_on_startup) app.dialog = Dialog{Dialog::About{}};
  if (auto problem = config_problem_text(app.store); !problem.empty()) set_status_message(app, std::move(problem));
  FrameHost* host = app.host;
  app.folder_watch = context.make_dir_watch([host](std::chrono::milliseconds delay) { host->repaint_after(delay); });
  const bl::DecodeLimits limits{.max_side = app.textures ? app.textures->max_texture_side() : bl::DecodeLimits{}.max_side};
  app.thumbnails = bl::ThumbnailCache(bl::thumbnail_maker(limits, bl::system_shell_sources(limits)), [host] { host->repaint_now(); });
  app.hover_preview = bl::HoverMemory(bl::sniff_hover_preview, [host] { host->repaint_now(); });
  app.folder_sizes = new_folder_size_cache([host] { host->repaint_now(); });
  app.icon_textures.wake = RepaintGate([host] { host->repaint_now(); });
  return app;
}

void schedule_repaint(App& app) {
  if (window_hidden(app.host->window_info())) app.host->repaint_after(std::chrono::milliseconds(250));
  else app.host->repaint_now();
}

void relist_every_tab(App& app) {
  bool waiting = false;
  for (Pane& each : app.panes)
    for (TabState& tab : each.tabs) {
      reload_listing(tab, app.config.show_hidden);
      waiting = waiting || tab.stale;
    }
  if (waiting) schedule_repaint(app);
}

void zoom_step(App& app, ZoomAction action) {
  const float current = app.config.scale;
  float next = 1.0f;
  if (action == ZoomAction::In) {
    const auto found = std::find_if(ZOOM_STEPS.begin(), ZOOM_STEPS.end(), [&](float s) { return s > current + 0.001f; });
    next = found == ZOOM_STEPS.end() ? ZOOM_STEPS.back() : *found;
  } else if (action == ZoomAction::Out) {
    const auto found =
        std::find_if(ZOOM_STEPS.rbegin(), ZOOM_STEPS.rend(), [&](float s) { return s < current - 0.001f; });
    next = found == ZOOM_STEPS.rend() ? ZOOM_STEPS.front() : *found;
  }
  app.config.scale = next;
  // A scale that is not a number counts as changed, so it is restyled and saved away.
  if (std::fabs(next - current) <= 0.001f) return;
  restyle(app);
  save_config(app.config, app.store);
}

std::vector<std::string> recent_folders(const App& app) {
  constexpr std::size_t MAX_RECENT = 8;
  const std::string& left_shown = active_tab(pane(app, Side::Left)).path;
  const std::string& right_shown = active_tab(pane(app, Side::Right)).path;
  const auto contains = [](const std::vector<std::string>& list, const std::string& path) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return same_path(p, path); });
  };
  std::vector<std::string> taken;
  for (const Pane& p : app.panes) {
    for (const TabState& tab : p.tabs) {
      if (!caps_of(tab).local_disk) continue;
      for (auto it = tab.back.rbegin(); it != tab.back.rend(); ++it) {
        if (same_path(*it, left_shown) || same_path(*it, right_shown) || contains(taken, *it)) continue;
        if (!is_folder(*it)) continue;
        taken.push_back(*it);
        if (taken.size() == MAX_RECENT) return taken;
      }
    }
  }
  return taken;
}

bool prepare_fonts(App& app) {
  if (!atlas_outdated(*app.look)) return false;
  build_atlas(*app.look, *app.textures);
  return true;
}

void refresh_drives(App& app) {
  app.drives = drive_list(app.drive_sources(), app.space_cache);
  app.drives_refreshed_at = app.clock.now();
}

void save_on_exit(App& app) {
  app.config.left_path = active_tab(pane(app, Side::Left)).path;
  app.config.right_path = active_tab(pane(app, Side::Right)).path;
  save_config(app.config, app.store);
}

bool may_quit(App& app) { return !app.text_editor || may_quit_editor(*app.text_editor); }

void set_status_message(App& app, std::string text) { app.status = StatusMessage{std::move(text), app.clock.now()}; }

std::optional<std::string_view> shown_status(const App& app) {
  if (!app.status) return std::nullopt;
  const auto elapsed = std::max(app.clock.now() - app.status->at, AppTime::duration::zero());
  if (std::chrono::duration<float>(elapsed).count() >= float(STATUS_SHOWN_FOR.count())) return std::nullopt;
  return app.status->text;
}

void show_message_dialog(App& app, std::string title, std::string text) {
  app.dialog = Dialog{Dialog::Message{std::move(title), std::move(text)}};
}

}  // namespace bl
