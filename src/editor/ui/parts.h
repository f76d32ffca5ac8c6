// Private to the editor window: the small drawing helpers and the bars and text area.
#pragma once
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "editor/ui/editor_ui.h"
#include "view/draw.h"

namespace bl {

// The x (window coordinates) where an item `width` wide ends at the right edge of the window or
// of the frame it is drawn in; never left of the cursor.
float right_aligned(float width);
// Radius 4, at least 26 points high: transparent with the text colour, or the danger fill.
bool plain_button(const ThemeColors& p, std::string_view label, std::string_view id);
bool danger_button(const ThemeColors& p, std::string_view label, std::string_view id);

struct FrameLook {
  Rgba outline;
  std::optional<Rgba> fill = std::nullopt;
  float margin_y = 10;  // points; 10 across
};
// The body inside a frame as wide as the window, corner radius 4, 1-point outline.
void framed(const FrameLook& look, const std::function<void()>& body);

// The find bar's one-frame requests.
struct FindFlags {
  bool find_next = false;
  bool find_previous = false;
  bool replace_one = false;
  bool replace_all = false;
  bool text_changed = false;
};
void find_bar(const ThemeColors& p, EditorState& state, FindFlags& flags);
// Recomputes the matches when the query or an option changed, then next, previous, replace, all.
void apply_find_flags(EditorState& state, const FindFlags& flags);
// True when the jump is asked for.
bool goto_line_bar(const ThemeColors& p, EditorState& state);

// The gutter and the text area; `cursor` gets the byte the cursor is at this frame. Returns the
// number of lines.
std::size_t text_area_row(const ThemeColors& p, EditorState& state, std::optional<std::size_t>& cursor);

}  // namespace bl
