// Finds where the hoverable items of a drawn UI lie, for tests that click them: the pointer is
// moved along a line, one frame a step, and ImGui's hovered item is read after each frame.
// Works on the current ImGui context with any frame function (the harness's, or the App's).
#pragma once
#include <imgui.h>

#include <functional>
#include <optional>
#include <vector>

namespace bl {

// The stretch of the line over which one item was hovered.
struct HoverSpan {
  ImGuiID id = 0;
  ImVec2 first{0, 0};
  ImVec2 last{0, 0};
  ImVec2 centre() const { return ImVec2((first.x + last.x) / 2, (first.y + last.y) / 2); }
};

// From `from` to `to` in steps of `step` pixels; `frame` draws one frame with the pointer where it
// is put. Items in the order they are met; an item met twice gives two spans.
std::vector<HoverSpan> sweep(ImVec2 from, ImVec2 to, float step, const std::function<void()>& frame);

// The corners of the open popup nearest the front, none when no popup is open.
struct ScreenBox {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
};
std::optional<ScreenBox> open_popup_box();
// The corners of the window named `id` ("###id" part of its name) while it is shown.
std::optional<ScreenBox> window_box(const char* id);
// The window whose whole name (as given to Begin) is `name`, while it is shown, and the
// bottom-right corner its contents reached in the last frame (child windows included).
struct WindowReach {
  ScreenBox window;
  ImVec2 contents{0, 0};
};
std::optional<WindowReach> window_reach(const char* name);
// How far, in pixels, the last frame drew across a left or right edge in the window whose whole
// name is `name` and its child windows: a glyph or an icon past its clip rectangle (a row cut
// at a window's, a child's or a column's edge cuts the glyph it ends in), a fill or a line past
// the window. 0 when everything drawn lies whole; none when the window is not shown.
std::optional<float> widest_overhang(const char* name);

// The main windows every window-size check opens its window in: a small one and a large one at
// 100 %, and the small one at 150 and 200 %.
struct MainWindowSize {
  ImVec2 display;
  float zoom;
};
inline const MainWindowSize MAIN_WINDOW_SIZES[] = {{{760, 480}, 1}, {{1920, 1080}, 1}, {{760, 480}, 1.5f}, {{760, 480}, 2}};

}  // namespace bl
