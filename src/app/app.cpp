#include "app/app.h"
#include "app/disk_tasks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/archive_actions.h"
#include "app/features/palette.h"
#include "app/sessions.h"
#include "app/undo.h"
#include "core/host.h"
#include "core/paths.h"
#include "core/take_waiting.h"
#include "pane/location.h"
#include "platform/leftovers.h"
#include "platform/local_fs.h"

namespace bl {

// The program's own: xdg-open for local files, the archive module, for servers a connection of
// the fetch's own on the silent road (known host keys only, the connection options), and the
// application's own status line, zoom, undo, sessions and recent folders.
AppContext::AppContext()
    : launch_default_program(open_with_default_program),
      browse_archive(bl::browse_archive),
      copy_archive_entry(copy_entry_to),
      fetch_connection(app_remote_opener),
      show_status(set_status_message),
      step_zoom(zoom_step),
      undo_last(static_cast<void (*)(App&)>(bl::undo_last)),
      active_session_slot(bl::active_session_slot),
      save_layout(bl::save_layout),
      recent_folders(bl::recent_folders) {}

Pane& pane(App& app, Side side) { return app.panes[static_cast<std::size_t>(side)]; }
const Pane& pane(const App& app, Side side) { return app.panes[static_cast<std::size_t>(side)]; }

namespace {

// A tab on a saved folder; whether it is still a folder is asked by the worker that lists it,
// which shows `home` when it is not.
Pane pane_on(std::string folder, const std::string& home) {
  Pane made = new_pane(std::move(folder));
  active_tab_mut(made).fallback = home;
  return made;
}

// The folder holding a start path, from its text alone; none for a bare name or a root.
std::optional<std::string> holding_folder(const std::string& start) {
  const std::string_view text(start);
  const auto last = text.substr(0, text.find_last_not_of('/') + 1).rfind('/');
  if (last == std::string_view::npos || !has_parent(start)) return std::nullopt;
  return parent_path(start);
}

void go_to_start_path(App& app, const std::string& start, std::optional<std::string> holder) {
  TabState& tab = active_tab_mut(pane(app, app.active_side));
  check_folder_left(app.listings[static_cast<std::size_t>(app.active_side)], tab);
  // The worker that lists the start path finds out what it is: a file (or anything that is no
  // folder) lists the folder holding it instead, and the file is focused in it.
  navigate_to(tab, start);
  tab.fallback = std::move(holder);
  focus_entry(tab, start);
}

void apply_start_path(App& app, const std::string& start) {
  std::optional<std::string> holder = holding_folder(start);
  if (holder) return go_to_start_path(app, start, std::move(holder));
  // A bare name opens nothing unless it names a folder of the working folder: that is asked
  // once, on the disk's worker, of the name the command line already found; the tab goes there
  // unless it was moved meanwhile.
  const std::string shown = active_tab(pane(app, app.active_side)).path;
  start_disk_work(app, [start, shown]() -> DiskFollowUp {
    const bool folder = is_folder(start);
    return [=](App& app) {
      if (folder && active_tab(pane(app, app.active_side)).path == shown) go_to_start_path(app, start, std::nullopt);
    };
  });
}

void build_panes(App& app) {
  const std::string home = home_folder(app.context.store.folders);
  if (const auto slot = active_session_slot(app.config); slot && *slot < app.config.sessions.size() &&
                                                         app.config.sessions[*slot]) {
    const TabSession session = *app.config.sessions[*slot];
    pane(app, Side::Left) = restore_pane(session.left, home);
    pane(app, Side::Right) = restore_pane(session.right, home);
    app.config.view_mode = session.view_mode;
    app.active_side = session.active_side;
    return;
  }
  pane(app, Side::Left) = pane_on(app.config.left_path, home);
  pane(app, Side::Right) = pane_on(app.config.right_path, home);
  app.active_side = Side::Left;
}

// What start-up found in the program's own data folder: the rename passes it put right, and
// whether that disk refuses file locks (said once: runs are then told apart by machine and process).
struct StartFindings {
  bool locks_refused = false;
  std::vector<RecoveredPass> passes;
};

// A batch rename or its undo cut off by a kill or a crash is put right before the user acts:
// every file back under a name the user chose, and the status line says what was done.
void recover_rename_plans(App& app) {
  const std::optional<std::string> folder = rename_plan_folder(app);
  if (!folder) return;
  start_disk_task(
      app,
      [folder = *folder]() -> Result<StartFindings> {
        // Asked in the program's data folder, once it has one: a start makes no folder of its own.
        return StartFindings{locks_refused_in(parent_path(folder)), recover_rename_passes(folder)};
      },
      [](App& app, Result<StartFindings> found) {
        if (!found) return;
        std::string text = recovered_passes_text(found->passes);
        if (!text.empty()) relist_every_tab(app);
        if (found->locks_refused)
          text = tr("This HOME has no file locks: runs of the program are told apart by machine and process.",
                    "Ce HOME n'a pas de verrous de fichiers : les executions du programme sont distinguees par "
                    "machine et processus.") +
                 std::string(text.empty() ? "" : " ") + text;
        if (!text.empty()) set_status_message(app, text);
      });
}

void restyle(App& app) {
  apply_style(*app.look, app.config.theme, effective_font_size(app.config), app.config.scale);
}

}  // namespace

App create_app(AppContext context, AppConfig config, std::optional<std::string> start_path) {
  App app;
  app.context = std::move(context);
  app.ops.find_keys = app.context.find_disk_keys;
  app.config = std::move(config);
  app.window.handle = app.context.host ? app.context.host->window_handle() : std::nullopt;
  app.drives.space = make_space_cache();
  app.look = std::make_unique<Look>();
  if (app.context.host) app.look->display_scale = app.context.host->window_info().content_scale;
  if (app.context.font_bakes == FontBakes::OnWorkers) bake_fonts_on_workers(app);
  restyle(app);
  build_panes(app);
  watch_mounts(app);
  if (start_path) apply_start_path(app, *start_path);
  refresh_drives(app);
  if (!app.config.hide_about_on_startup) app.dialog = Dialog{Dialog::About{}};
  if (auto problem = config_problem_text(app.context.store); !problem.empty()) set_status_message(app, std::move(problem));
  recover_rename_plans(app);
  FrameHost* host = app.context.host;
  app.folder_watch = app.context.make_dir_watch([host](std::chrono::milliseconds delay) { host->check_after(delay); });
  const bl::DecodeLimits limits{.max_side = app.context.textures ? app.context.textures->max_texture_side()
                                                                 : bl::DecodeLimits{}.max_side};
  app.thumbnails = bl::ThumbnailCache(bl::thumbnail_maker(limits, bl::system_shell_sources(limits)), [host] { host->repaint_now(); });
  app.hover_preview = bl::HoverMemory(bl::sniff_hover_preview, [host] { host->repaint_now(); });
  app.folder_sizes = new_folder_size_cache([host] { host->repaint_now(); });
  app.icon_textures.wake = RepaintGate([host] { host->repaint_now(); });
  return app;
}

void schedule_repaint(App& app) {
  if (app.context.host->window_hidden()) app.context.host->repaint_after(std::chrono::milliseconds(250));
  else app.context.host->repaint_now();
}

std::function<void()> frame_wake(const App& app) {
  FrameHost* host = app.context.host;
  if (!host) return {};
  return [host] { host->repaint_now(); };
}

void list_changed_folder(App& app, TabState& tab) {
  if (caps_of(tab).folder_sizes) forget_folder_size(app.folder_sizes, tab.path, ForgetBelow::Yes);
  list_again(tab);
}

std::optional<std::string> rename_plan_folder(const App& app) {
  const std::optional<ProjectDirs> dirs = project_dirs(app.context.store.folders);
  if (!dirs) return std::nullopt;
  return join_path(dirs->data, "rename_plans");
}

void relist_tabs(App& app, const std::function<bool(const TabState&)>& which) {
  for (Pane& each : app.panes)
    for (TabState& tab : each.tabs)
      if (which(tab)) list_again(tab);
}

// An archive's rows come from its index, which no change to the disk alters: building a big
// archive folder's rows again would hold the frame for nothing.
void relist_every_tab(App& app) {
  relist_tabs(app, [](const TabState& tab) { return location_of(tab).listing_source() != ListingSource::Index; });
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
  save_config(app.config, app.context.store);
}

bool prepare_fonts(App& app) { return update_atlas(*app.look, *app.context.textures); }

void bake_fonts_on_workers(App& app) {
  FrameHost* host = app.context.host;
  if (!host) return;
  app.look->atlas_worker = {[](std::function<void()> bake) { spawn_awaited(std::move(bake)); },
                            [host] { host->repaint_now(); }};
}

bool panes_show_rows(const App& app) {
  return std::ranges::none_of(app.panes, [](const Pane& each) { return active_tab(each).loading; }) &&
         !atlas_pending(*app.look);
}

void refresh_drives(App& app) {
  app.drives.refreshed_at = app.context.clock.now();
  // One listing at a time: a stalled disk holds one worker and the last list stays shown.
  if (std::exchange(app.drives.listing, true)) return;
  start_disk_work(app, [sources = app.context.drive_sources, cache = app.drives.space]() mutable -> DiskFollowUp {
    std::vector<DriveInfo> drives;
    bool listed = false;
    try {
      drives = drive_list(sources(), cache);
      listed = true;
    } catch (...) {  // the last list stays
    }
    return [listed, drives = std::move(drives)](App& app) mutable {
      app.drives.listing = false;
      if (listed) app.drives.list = std::move(drives);
    };
  });
}

void watch_mounts(App& app) {
  auto [sender, receiver] = channel<MountTable>();
  app.mounts.updates = std::move(receiver);
  app.mounts.current = read_mount_table();
  app.mounts.watch = std::make_unique<MountWatch>([sender](MountTable table) { sender.send(std::move(table)); });
}

const MountTable& current_mounts(App& app) {
  if (!app.mounts.updates) watch_mounts(app);
  take_waiting(*app.mounts.updates, [&](MountTable& table) { app.mounts.current = std::move(table); });
  return app.mounts.current;
}

void save_on_exit(App& app) {
  app.config.left_path = active_tab(pane(app, Side::Left)).path;
  app.config.right_path = active_tab(pane(app, Side::Right)).path;
  save_config(app.config, app.context.store);
}

void set_status_message(App& app, std::string text) { app.status = StatusMessage{std::move(text), app.context.clock.now()}; }

std::optional<std::string_view> shown_status(const App& app) {
  if (!app.status) return std::nullopt;
  const auto elapsed = std::max(app.context.clock.now() - app.status->at, AppTime::duration::zero());
  if (std::chrono::duration<float>(elapsed).count() >= float(STATUS_SHOWN_FOR.count())) return std::nullopt;
  return app.status->text;
}

void show_message_dialog(App& app, std::string title, std::string text) {
  app.dialog = Dialog{Dialog::Message{std::move(title), std::move(text)}};
}

}  // namespace bl
