// Owns: what the GUI framework offers the application (repaints, window facts and commands).
// Does not: know about windows, GL or ImGui; the shell implements it, tests fake it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace bl {

// Thread-safe: any thread may ask for a frame.
class RepaintSink {
 public:
  virtual ~RepaintSink() = default;
  virtual void repaint_now() = 0;
  virtual void repaint_after(std::chrono::milliseconds delay) = 0;
  // Runs the logic step after `delay` without drawing (unless a frame comes first), for a timed
  // look that mostly finds nothing to show; the logic asks for a frame when it does. A host that
  // cannot run the logic alone draws a frame then.
  virtual void check_after(std::chrono::milliseconds delay) { repaint_after(delay); }
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

struct WindowInfo {
  bool minimized = false;
  // X11 does not report occlusion: absent counts as not occluded.
  std::optional<bool> occluded;
  std::optional<Rect> monitor_work_area;
  std::optional<Rect> outer_rect;
  // The client area inside the window manager's frame: its size less the outer one is the frame.
  std::optional<Rect> inner_rect = std::nullopt;
  float content_scale = 1;  // the display's: at 2 everything is drawn twice as large
};

inline bool window_hidden(const WindowInfo& info) { return info.minimized || info.occluded.value_or(false); }

// What the receiving program did with files dragged out of the window.
enum class DropAction : std::uint8_t { Copy, Move };

struct FileDragOutcome {
  // Set when a program took the files; Move means it moved them away from their folder.
  std::optional<DropAction> performed;
  int cursor_x = 0, cursor_y = 0;  // where the pointer ended, screen pixels
  // The top-left corner of the window's client area on the screen, when known.
  std::optional<std::pair<int, int>> client_origin;
  float pixels_per_point = 1;
  bool cancelled = false;  // Escape ended it: nothing is dropped, on the window or elsewhere
};

class FrameHost : public RepaintSink {
 public:
  virtual WindowInfo window_info() const = 0;
  // Asked every frame: a host that knows it from the window system's events answers without
  // the round trips the rest of window_info costs.
  virtual bool window_hidden() const { return bl::window_hidden(window_info()); }
  virtual void set_inner_size(float width, float height) = 0;
  virtual void set_outer_position(float x, float y) = 0;
  // Closes the main window as its close button does, once the application agreed.
  virtual void close_window() {}
  // The native window files are dragged from; none when the framework gives none.
  virtual std::optional<std::uintptr_t> window_handle() const { return std::nullopt; }
  // Drags `paths` out of `window` until the user drops or cancels; blocks the UI thread.
  virtual Result<FileDragOutcome> drag_files(std::uintptr_t window, const std::vector<std::string>& paths) {
    (void)window;
    (void)paths;
    return fail("unsupported window handle");
  }
};

// What became of a frame.
struct FrameDone {
  bool drawn = false;    // it reached the window; otherwise the window still shows the last one drawn
  bool settled = false;  // it left nothing for the next frame to finish (a window measuring itself, a
                         // scroll, a font or icon its atlas lacked)
};

// The application's side of the framework: called on the UI thread.
struct AppHooks {
  std::function<void(FrameHost&)> logic;
  std::function<void(FrameHost&)> ui;
  std::function<void()> on_exit;
  // Asked when the user closes the main window: false keeps it open (the application asks first).
  std::function<bool()> may_close;
  // Called before each frame; rebuilds and uploads the font atlas when outdated (true then).
  std::function<bool()> prepare_fonts;
  // Called after each frame with what became of it.
  std::function<void(const FrameDone&)> frame_done;
};

}  // namespace bl
