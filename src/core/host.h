// Owns: what the GUI framework offers the application (repaints, window facts and commands).
// Does not: know about windows, GL or ImGui; the shell implements it, tests fake it.
#pragma once
#include <chrono>
#include <functional>
#include <optional>

namespace bl {

// Thread-safe: any thread may ask for a frame.
class RepaintSink {
 public:
  virtual ~RepaintSink() = default;
  virtual void repaint_now() = 0;
  virtual void repaint_after(std::chrono::milliseconds delay) = 0;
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
};

inline bool window_hidden(const WindowInfo& info) { return info.minimized || info.occluded.value_or(false); }

class FrameHost : public RepaintSink {
 public:
  virtual WindowInfo window_info() const = 0;
  virtual void set_inner_size(float width, float height) = 0;
  virtual void set_outer_position(float x, float y) = 0;
};

// The application's side of the framework: called on the UI thread.
struct AppHooks {
  std::function<void(FrameHost&)> logic;
  std::function<void(FrameHost&)> ui;
  std::function<void()> on_exit;
  // Called before each frame; rebuilds and uploads the font atlas when outdated (true then).
  std::function<bool()> prepare_fonts;
};

}  // namespace bl
