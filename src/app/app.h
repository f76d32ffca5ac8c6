// Owns: the application record and its creation, the status message and message box, the exit
// hook, the drive list refresh and the mount table.
// Does not: run the frame (frame_logic.h and frame_ui.h do), list folders or run operations.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/disk_tasks.h"
#include "app/entry_copies.h"
#include "app/features.h"
#include "app/remote_tasks.h"
#include "chrome/dialog.h"
#include "chrome/windows.h"
#include "config/config.h"
#include "core/thread.h"
#include "ops/ops.h"
#include "pane/dir_watch.h"
#include "pane/drives.h"
#include "pane/pane.h"
#include "tools/folder_size.h"
#include "view/view.h"
#include "viewer/viewer.h"

namespace bl {

// From core/host.h, left out so that UI tests can include this header beside the ImGui
// harness (both name a Rect).
class FrameHost;

using AppTime = std::chrono::steady_clock::time_point;

// Both clocks are injected so the timing rules can be tested.
struct AppClock {
  std::function<AppTime()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

// ---- the application's small records ----

struct Clipboard {
  std::vector<std::string> paths;
  bool cut = false;  // Ctrl+X: the paste moves
};

struct StatusMessage {
  std::string text;  // in the language of the moment it was set
  AppTime at;
};

// Where a font atlas asked for after the first is baked: a window's frames go on meanwhile
// with the sizes already built.
enum class FontBakes : std::uint8_t { BetweenFrames, OnWorkers };

struct App;
enum class ZoomAction : std::uint8_t;

// Runs a piece of work on a thread of its own.
using WorkRunner = std::function<void(std::function<void()>)>;

// What the application is created with; everything outside the configuration that tests replace.
// The constructor fills in the program's own services; a test replaces the ones it fakes.
struct AppContext {
  AppContext();

  FrameHost* host = nullptr;            // outlives the App
  TextureFactory* textures = nullptr;   // outlives the App; the UI thread's renderer
  ConfigStore store;
  AppClock clock;
  std::function<DriveSources()> drive_sources = system_drive_sources;
  std::function<DirWatch(CheckAfter)> make_dir_watch = create_dir_watch;
  FontBakes font_bakes = FontBakes::BetweenFrames;

  // Runs a one-shot task's work (disk_tasks.h); a test may hold the work back to watch the
  // frames go on meanwhile.
  WorkRunner run_disk_task = spawn_awaited;
  // Runs the finding of a queued operation's disk keys. create_app hands it to the queue
  // (`OpsState::find_keys`): the ops layer lies below the app and reads its own.
  WorkRunner find_disk_keys = spawn_awaited;
  // What every connection is opened with (tests trust their own servers).
  ConnectOptions connection_options;

  // Opening a row. An unset archive or remote service leaves those rows unopened.
  // Hands a local file to the program the desktop associates with it.
  Launcher launch_default_program;
  // Browses a zip or 7z file of a local tab in that side's tab; false when it is not one it
  // browses. It reports its own failures.
  std::function<bool(App&, Side, const std::string& path)> browse_archive;
  // Streams an archive entry into a private copy, on the copy's worker.
  CopyEntryService copy_archive_entry;
  // Opens, on a fetch's worker, the connection of its own that a server file is fetched over.
  std::function<SharedRemoteOpener(const App&, const RemoteParams&)> fetch_connection;

  // What the commands hand over to (the status line, zoom, undo, sessions, the palette's rows).
  std::function<void(App&, std::string)> show_status;
  std::function<void(App&, ZoomAction)> step_zoom;
  std::function<void(App&)> undo_last;
  std::function<std::optional<std::size_t>(const AppConfig&)> active_session_slot;
  std::function<Status(App&, std::size_t, std::string)> save_layout;
  // The palette's recent folders; none when unset.
  std::function<std::vector<std::string>(const App&)> recent_folders;
};

// The mount table the frame uses (disk keys for the queue, the trash, disk usage), kept by the
// watch's thread as the system's changes: the frame never reads it itself.
struct MountTables {
  MountTable current;
  std::optional<Receiver<MountTable>> updates;
  std::unique_ptr<MountWatch> watch;
};

// The native window as the frame sees it.
struct MainWindow {
  std::optional<std::uintptr_t> handle;  // for dragging files out
  std::optional<double> dragged_press;  // ImGui's time of the button press that started the last drag
  bool was_visible = true;
  bool fitted = false;
  bool stopping_to_quit = false;  // the quit question was answered: the close goes ahead
};

// Which side panels are shown, and the sidebar's width.
struct PanelLayout {
  bool show_sidebar = true;
  float sidebar_width = 224;  // points; the sidebar's right edge drags it
  bool show_queue = false;
  bool show_journal = false;
};

// The drives the sidebar and the palette show, made on a worker.
struct DriveList {
  std::vector<DriveInfo> list;
  AppTime refreshed_at{};
  bool listing = false;  // the list is being made on a worker
  SpaceCache space;
};

// The chrome's own pictures, each made the first time it is drawn.
struct ChromeTextures {
  std::optional<AboutLogo> about_image;
  std::optional<Texture> toolbar_icon;
};

struct App {
  AppContext context;  // the framework, the clocks and where `config` is saved
  AppConfig config;
  std::array<Pane, 2> panes;  // by Side
  DriveList drives;
  MountTables mounts;
  std::optional<Dialog> dialog;
  ChromeTextures chrome;
  OpsState ops;  // queue, journal, next_op_id, next_journal_id
  std::optional<Clipboard> clipboard;
  std::optional<StatusMessage> status;
  ShellIconCache icon_textures;
  HoverMemory hover_preview;  // the last hovered path and what its sniff gave
  bl::ThumbnailCache thumbnails;
  FolderSizeCache folder_sizes;
  DirWatch folder_watch;
  // Per side: the background listing in flight and the folder shown at the last refresh.
  std::array<BackgroundListing, 2> listings;
  Features features;  // the features beside the panes
  DiskTasks disk_tasks;  // every one-shot task on its worker

  Side active_side = Side::Left;
  std::optional<Side> path_bar_focus;
  MainWindow window;
  PanelLayout panels;
  std::uint64_t next_archive_id = 1;
  std::unique_ptr<Look> look;
};

Pane& pane(App& app, Side side);
const Pane& pane(const App& app, Side side);

// ---- creation and small operations ----

// Builds both panes (from the active session, else left_path and right_path), applies the start
// path, lists the drives, opens About unless hidden, and creates the directory watcher. The
// style is applied to the current ImGui context.
App create_app(AppContext context, AppConfig config, std::optional<std::string> start_path);

// The next frame at once, or in 250 ms while the window is hidden.
void schedule_repaint(App& app);
// What a worker whose results a window shows calls when it sends: the frame that shows them.
std::function<void()> frame_wake(const App& app);
// The tab's folder changed by the program's hand, or the user asks to see it anew: the folder
// sizes measured below it are forgotten and it is listed again.
void list_changed_folder(App& app, TabState& tab);
// Every tab of both panes listed again (list_again) but those shown from an archive's index,
// which no change alters; the shown ones in the next frame.
void relist_every_tab(App& app);
// The same for the tabs `which` picks.
void relist_tabs(App& app, const std::function<bool(const TabState&)>& which);
// Where batch renames and their undos keep their plans while they run; none without per-user
// folders.
std::optional<std::string> rename_plan_folder(const App& app);

inline constexpr std::array<float, 11> ZOOM_STEPS{0.5f, 0.67f, 0.75f, 0.8f, 0.9f, 1.0f,
                                                  1.1f, 1.25f, 1.5f, 1.75f, 2.0f};
enum class ZoomAction : std::uint8_t { In = 0, Out = 1, ActualSize = 2 };
// Moves `scale` along ZOOM_STEPS; restyles and saves only when it changed.
void zoom_step(App& app, ZoomAction action);

// Brings the font atlas up to date between frames (`update_atlas`); true when a new one was
// installed.
bool prepare_fonts(App& app);
// From now on an atlas asked for after the first is baked on a worker, the frames going on with
// the sizes already built (FontBakes::OnWorkers).
void bake_fonts_on_workers(App& app);
// Both panes' shown tabs have their rows, and the atlas holds everything they were drawn with.
bool panes_show_rows(const App& app);

// Lists the drives again on a worker (unless a listing is still out) and stamps the time; the
// list is replaced in the frame that takes the answer.
void refresh_drives(App& app);

// Reads the mount table once and starts the watch that keeps it (create_app does; a record made
// without it starts here at its first use).
void watch_mounts(App& app);
// The newest mount table the watch has read; nothing is read here.
const MountTable& current_mounts(App& app);

// Writes both panes' active folders into left_path and right_path and saves.
void save_on_exit(App& app);

// ---- telling the user ----

inline constexpr std::chrono::seconds STATUS_SHOWN_FOR{3};
void set_status_message(App& app, std::string text);
// The status text while it is less than 3 s old.
std::optional<std::string_view> shown_status(const App& app);
// Replaces whatever dialog is open.
void show_message_dialog(App& app, std::string title, std::string text);

}  // namespace bl
