// Owns: carving the main window into its fixed panels (strips top and bottom, the sidebar,
// the central area) and fitting the window to its monitor.
// Does not: draw anything.
#pragma once
#include <cstddef>
#include <optional>

#include "core/host.h"

namespace bl {

// Heights in points of the panels whose size follows their contents.
float queue_panel_height(std::size_t entries);
float progress_panel_height(std::size_t entries);
float video_jobs_panel_height(std::size_t minimised_jobs);
float journal_panel_height(std::size_t entries);

inline constexpr float SIDEBAR_DEFAULT_WIDTH = 224;
inline constexpr float SIDEBAR_MIN_WIDTH = 180;
inline constexpr float SIDEBAR_MAX_WIDTH = 480;
inline constexpr float TOOLBAR_HEIGHT = 38;
inline constexpr float SESSIONS_BAR_HEIGHT = 30;
inline constexpr float BOTTOM_BAR_HEIGHT = 26;

enum class QueuePanel { None, Queue, Progress };

struct LayoutInput {
  float width = 0, height = 0;  // display size in pixels
  float scale = 1;              // pixels per point
  std::size_t queue_entries = 0;
  bool show_queue = false;
  std::size_t minimised_video_jobs = 0;
  std::size_t journal_entries = 0;
  bool show_journal = false;
  bool show_sidebar = true;
  float sidebar_width = SIDEBAR_DEFAULT_WIDTH;  // points
};

// Each panel's rectangle in pixels; absent when the panel is not shown this frame.
struct Layout {
  Rect toolbar, sessions_bar, bottom_bar;
  QueuePanel queue_panel = QueuePanel::None;
  std::optional<Rect> queue;  // the queue or the progress panel
  std::optional<Rect> video_jobs;
  std::optional<Rect> journal;
  std::optional<Rect> sidebar;
  Rect central;
};

Layout compute_layout(const LayoutInput& input);

// What fitting the window to its monitor asks for.
struct WindowFit {
  bool resize = false;  // set the inner size to (width, height), then move; the frame then fits
  float width = 0, height = 0;
  bool move = false;  // move the outer position to (x, y)
  float x = 0, y = 0;
};

// None while the monitor's work area or the window's outer rectangle is unknown (try again
// next frame). Positions are kept relative to the monitor's own origin.
std::optional<WindowFit> fit_window(const WindowInfo& info);

}  // namespace bl
