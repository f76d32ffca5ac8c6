// Owns: the drawing pieces the pane view files share (private to src/view): framed strips,
// items placed in a row, labels, and the events an item reports; does not: know what a pane is.
#pragma once
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "view/draw.h"
#include "view/pane_view.h"

namespace bl {

// Inner margins of a strip, points.
struct Margins {
  float left = 0, right = 0, top = 0, bottom = 0;
};

// A strip as wide as the region left: the body is laid out inside the margins and gets the
// inner width in pixels; the strip is at least `min_height` points high and filled first.
void framed_strip(Margins margins, std::optional<Rgba> fill, float min_height,
                  const std::function<void(float inner_width)>& body);

// An item of `size` at the cursor, with nothing below it: strips stack without spacing.
void block(ImVec2 size);

// Places items left to right in a band of `height` pixels, each centred vertically: `place`
// puts the ImGui cursor where an item of `size` goes and moves on by its width and `gap`.
struct RowPlacer {
  ImVec2 origin;
  float height = 0;
  float gap = 0;
  float x = 0;
  ImVec2 place(ImVec2 size);
  void skip(float width) { x += width; }
};
// A placer starting at the ImGui cursor.
RowPlacer row_here(float height, float gap);

// `text` shortened with "…" to fit `max_width` pixels (cut on a UTF-8 character boundary).
std::string elide(ImFont* font, std::string_view text, float max_width);

// The size badge() takes for an optional icon and `text`.
ImVec2 badge_size(bool icon, std::string_view text);

// The part of the screen where a list's items show (pixels): a drop lands on an item only there.
struct ShownArea {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
};
// The current window's clip rectangle (already cut by the windows around it).
ShownArea shown_area_here();
ShownArea intersect(const ShownArea& a, const ShownArea& b);

// Records what the mouse did with the item just drawn (a Selectable that allows double clicks,
// `pressed` being its result) as events of entry `index`, and a folder's item as a drop target
// for the part of it inside `shown` (none when nothing of it shows).
void report_item(bool pressed, std::size_t index, const PaneEntry& entry, const ShownArea& shown, ItemEvents& events);

// The caption of the key of the button's command, as the input gives it; empty without one.
std::string pane_key_caption(const PaneViewInput& in, PaneButton button);

// The entry's tooltip while the item just drawn is hovered.
void item_tooltip(const PaneViewInput& in, const PaneEntry& entry);

// ---- the rows of a pane (each file draws one), in the order the pane stacks them

// The tab bar at the cursor; the new-tab button adds its tab at once.
TabBarRequests tab_bar(Pane& pane, const PaneViewInput& in, const ThemeColors& c);
// The navigation toolbar: moves of the tab run at once, other commands go to `out`.
void nav_toolbar(TabState& tab, const PaneViewInput& in, bool wide, const ThemeColors& c, PaneRequests& out);
// The path field with the entry count and the read-only badge; submits and reports into `out`.
void path_bar(TabState& tab, const PaneViewInput& in, std::size_t entry_count, float inner_width, const ThemeColors& c,
              PaneRequests& out);
// The details table of the visible entries; returns the column whose header was clicked.
std::optional<SortColumn> details_table(const TabState& tab, const VisibleEntries& visible,
                                        const PaneViewInput& in, const ThemeColors& c, ItemEvents& events);
// The icon grid of the visible entries; nothing at all when none is visible.
void icon_grid(const TabState& tab, const VisibleEntries& visible, const TileGeometry& tile,
               const PaneViewInput& in, const ThemeColors& c, ItemEvents& events);

}  // namespace bl
