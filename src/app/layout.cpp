/*
 * Splits the display into panel rectangles, and works out the size and position that bring a
 * window inside its monitor. The layout starts from one free rectangle that each strip shrinks in
 * turn, so the order of the calls decides which panel lies outside which, and the central area
 * gets the remainder. Panel sizes are in points and are multiplied by the scale before a strip is
 * cut. Nothing is kept between calls.
 */
#include "app/layout.h"

#include <algorithm>

namespace bl {

// The cap takes over at the sixth entry: five give 392 points, six would give 456 and get 416.
float queue_panel_height(std::size_t entries) { return std::min(64.0f * entries + 72.0f, 416.0f); }
float progress_panel_height(std::size_t entries) { return std::min(84.0f * entries + 16.0f, 268.8f); }
float video_jobs_panel_height(std::size_t minimised_jobs) { return std::min(62.0f * minimised_jobs + 16.0f, 198.4f); }
float journal_panel_height(std::size_t entries) { return std::min(56.0f * entries + 40.0f, 308.0f); }

namespace {

// Takes a strip of `height` pixels from the top or the bottom of `free_area`.
Rect take_top(Rect& free_area, float height) {
  // A strip asking for more than is left gets only the rest, so the free height stays at zero or
  // above, as the next clamp's bounds need.
  height = std::clamp(height, 0.0f, free_area.h);
  const Rect strip{free_area.x, free_area.y, free_area.w, height};
  free_area.y += height;
  free_area.h -= height;
  return strip;
}

Rect take_bottom(Rect& free_area, float height) {
  height = std::clamp(height, 0.0f, free_area.h);
  free_area.h -= height;
  return Rect{free_area.x, free_area.y + free_area.h, free_area.w, height};
}

Rect take_left(Rect& free_area, float width) {
  width = std::clamp(width, 0.0f, free_area.w);
  const Rect strip{free_area.x, free_area.y, width, free_area.h};
  free_area.x += width;
  free_area.w -= width;
  return strip;
}

}  // namespace

Layout compute_layout(const LayoutInput& in) {
  const float s = in.scale;
  Rect free_area{0, 0, in.width, in.height};
  Layout out;
  out.toolbar = take_top(free_area, TOOLBAR_HEIGHT * s);
  out.sessions_bar = take_top(free_area, SESSIONS_BAR_HEIGHT * s);
  // Bottom strips stack upwards: at height 800 and scale 1 this bar starts at 774, and a 200-point
  // queue taken next starts at 574.
  out.bottom_bar = take_bottom(free_area, BOTTOM_BAR_HEIGHT * s);
  if (in.queue_entries > 0) {
    out.queue_panel = in.show_queue ? QueuePanel::Queue : QueuePanel::Progress;
    const float h = in.show_queue ? queue_panel_height(in.queue_entries) : progress_panel_height(in.queue_entries);
    out.queue = take_bottom(free_area, h * s);
  }
  if (in.minimised_video_jobs > 0) out.video_jobs = take_bottom(free_area, video_jobs_panel_height(in.minimised_video_jobs) * s);
  if (in.show_journal && in.journal_entries > 0) out.journal = take_bottom(free_area, journal_panel_height(in.journal_entries) * s);
  // Cut after the horizontal strips, so the sidebar spans only the height between them.
  if (in.show_sidebar) {
    const float w = std::clamp(in.sidebar_width, SIDEBAR_MIN_WIDTH, SIDEBAR_MAX_WIDTH);
    out.sidebar = take_left(free_area, w * s);
  }
  out.central = free_area;
  return out;
}

namespace {

struct AxisFit {
  float size, position;
};

// One axis: shrink to the monitor less 16 (never below `floor`), keep 8 free on both ends.
AxisFit fit_axis(float monitor_origin, float monitor_size, float position, float size, float floor) {
  const float new_size = size > monitor_size - 16 ? std::max(monitor_size - 16, floor) : size;
  // When the floor exceeds the monitor this difference turns negative; 8 keeps the clamp's bounds
  // in order. For monitor 1920, size 2000, position -50: size 1904, position 8.
  const float largest = std::max(monitor_size - new_size - 8, 8.0f);
  const float relative = std::clamp(position - monitor_origin, 8.0f, largest);
  return {new_size, monitor_origin + relative};
}

}  // namespace

std::optional<WindowFit> fit_window(const WindowInfo& info) {
  if (!info.monitor_work_area || !info.outer_rect) return std::nullopt;
  const Rect& m = *info.monitor_work_area;
  const Rect& r = *info.outer_rect;
  const AxisFit x = fit_axis(m.x, m.w, r.x, r.w, 400);
  const AxisFit y = fit_axis(m.y, m.h, r.y, r.h, 300);
  WindowFit fit;
  fit.resize = x.size != r.w || y.size != r.h;
  // The sizes fitted are the frame's; the window is sized by its client area inside it.
  const Rect inner = info.inner_rect.value_or(r);
  // Subtracts the frame's thickness: outer 816, inner 800, fitted 700 gives 684.
  fit.width = x.size - (r.w - inner.w);
  fit.height = y.size - (r.h - inner.h);
  fit.move = fit.resize || x.position != r.x || y.position != r.y;
  fit.x = x.position;
  fit.y = y.position;
  return fit;
}

}  // namespace bl
