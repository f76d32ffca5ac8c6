// Owns: the features beside the panes (the tool windows, the editor, the quick preview, the
// palette, the video jobs): their states, grouped in one record the App holds; and the table of
// their frame functions, with a row for the dialog (whose state stays in the App), which the
// frame steps and the key routing loop over.
// Does not: draw or carry out anything itself (each feature's own files do).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.h"
#include "remote/connect/connect.h"
#include "tools/compare.h"
#include "tools/disk_usage.h"
#include "tools/search.h"
#include "video/video.h"
#include "viewer/viewer.h"

namespace bl {

struct App;
struct OpenServices;

struct PaletteState {
  std::string query;
  std::size_t selected = 0;  // highlighted row
};

struct VideoJobs {
  std::vector<VideoJob> jobs;
  std::uint64_t last_id = 0;
  std::optional<VideoSettings> last_settings;  // what the next job starts with
};

struct TextEditor {
  std::optional<EditorState> state;
  std::uint64_t last_id = 0;              // the last opening's id
  std::optional<std::uint64_t> loading;  // the opening whose file is being read
};

// Each feature's state; a feature whose record is empty is closed.
struct Features {
  VideoJobs video;
  std::optional<QuickPreview> preview;
  TextEditor editor;
  std::optional<ConnectForm> connect_form;
  std::optional<SearchState> search;
  std::optional<CompareState> compare;
  std::optional<DiskUsageState> disk_usage;
  std::optional<PaletteState> palette;
};

// One feature's part in the frame; each function is absent where the feature has no such part.
struct FeatureRow {
  std::string_view name;
  void (*poll)(App& app) = nullptr;             // the frame logic takes its workers' results
  void (*draw)(App& app) = nullptr;             // its windows, then what they asked for
  bool (*owns_keys)(const App& app) = nullptr;  // it holds the keyboard this frame
  // Its window stands open and the palette may not open over it.
  bool (*holds_palette_back)(const App& app) = nullptr;
  // What it does with the keys it holds; none: they only stay away from the panes.
  void (*keys)(App& app, const OpenServices& open) = nullptr;
};

// The features in the order their windows are drawn, the topmost last. Their polls run in the
// same order.
std::span<const FeatureRow> feature_table();
// Whether some feature's open window keeps the palette from opening over it.
bool palette_held_back(const App& app);

// The tools (tool_steps.cpp). Alt+F7: the search window on the active folder, replacing an
// earlier one.
void open_search(App& app);
// The frame UI's search step: the window, then what it asked for.
void search_window_step(App& app);
// What the search window asked for, carried out; Start's folder is checked on the disk's worker.
void carry_out_search_requests(App& app, SearchRequests requests);
// The frame logic's search step.
void poll_search_step(App& app);
// Ctrl+Shift+S: the compare window on both panes' folders, replacing (and stopping) an earlier
// one; a pane that is not a local folder is refused with a message.
void open_compare(App& app);
// The frame UI's compare step: the window, then what it asked for.
void compare_window_step(App& app);
// The frame logic's compare step.
void poll_compare_step(App& app);
// Ctrl+Shift+D: the disk usage window on the disk holding the active local folder (the mount
// point that holds it); a remote or archive tab does nothing.
void open_disk_usage(App& app);
// The disk usage window on `root`, replacing an earlier one; its scan starts on a worker.
void start_disk_usage_scan(App& app, const std::string& root);
// The frame UI's disk usage step: the window, then what it asked for.
void disk_usage_window_step(App& app);
// The frame logic's disk usage step.
void poll_disk_usage_step(App& app);

// The video jobs (video_steps.cpp). The item menu's "Compress video...": a new video job on
// `path` once ffmpeg and ffprobe are found.
void compress_video(App& app, const std::string& path);
// The frame logic's video step; the video jobs panel's contents; the job windows and their requests.
void poll_video_step(App& app);
void video_jobs_panel_contents(App& app);
void video_windows_step(App& app);

}  // namespace bl
