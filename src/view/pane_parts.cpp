// Drawing pieces shared by the pane view files.
#include "view/pane_parts.h"

#include <algorithm>

#include "core/paths.h"
#include "view/look.h"

namespace bl {

// Lays out `body` inside the margins, then claims the whole strip as one item. With 300 pixels
// available and side margins of 10 each, the body is given 280.
void framed_strip(Margins m, std::optional<Rgba> fill, float min_height,
                  const std::function<void(float inner_width)>& body) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // The fill goes under the body, whose height is known only once it is laid out.
  if (fill) {
    // The body draws in channel 1 and the fill later in channel 0, which the merge puts
    // underneath. ImGui does not nest splits, so a body must not split this same draw list.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
  }
  ImGui::SetCursorScreenPos(ImVec2(start.x + pt(m.left), start.y + pt(m.top)));
  // The group makes everything the body draws one item, whose size is read just after.
  ImGui::BeginGroup();
  body(std::max(0.0f, width - pt(m.left) - pt(m.right)));
  ImGui::EndGroup();
  // At one pixel a point, a body of 20 with margins of 4 and 4 gives 28, even if `min_height` is
  // 24.
  const float height = std::max(pt(min_height), ImGui::GetItemRectSize().y + pt(m.top) + pt(m.bottom));
  if (fill) {
    list->ChannelsSetCurrent(0);
    list->AddRectFilled(start, ImVec2(start.x + width, start.y + height), im_color(*fill));
    list->ChannelsMerge();
  }
  // Back to the corner, so that the block covers the margins too and the next item starts right
  // below the strip.
  ImGui::SetCursorScreenPos(start);
  block(ImVec2(width, height));
}

// With no vertical spacing, consecutive blocks touch.
void block(ImVec2 size) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::Dummy(size);
  ImGui::PopStyleVar();
}

// Centres the item in the row's height: 20 in a row of 30 starts 5 down, and a taller one starts
// at the top. Only the cursor moves; the caller draws there.
ImVec2 RowPlacer::place(ImVec2 size) {
  const ImVec2 at(origin.x + x, origin.y + std::max(0.0f, (height - size.y) / 2));
  ImGui::SetCursorScreenPos(at);
  x += size.x + gap;
  return at;
}

RowPlacer row_here(float height, float gap) { return RowPlacer{ImGui::GetCursorScreenPos(), height, gap}; }

// Searches by halves over byte offsets, cutting only between UTF-8 characters. When not even the
// ellipsis fits, `room` is negative and the ellipsis comes back alone, wider than asked.
std::string elide(ImFont* font, std::string_view text, float max_width) {
  if (text_size(font, text).x <= max_width) return std::string(text);
  constexpr std::string_view ELLIPSIS = "\u2026";
  const float room = max_width - text_size(font, ELLIPSIS).x;
  auto continuation = [&](std::size_t n) { return n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; };
  auto down = [&](std::size_t n) {  // back to the start of a UTF-8 character
    while (n > 0 && continuation(n)) --n;
    return n;
  };
  auto up = [&](std::size_t n) {  // the start of the character after the one at n
    ++n;
    while (continuation(n)) ++n;
    return n;
  };
  // The longest prefix that fits: `low` always fits, nothing past `high` does.
  std::size_t low = 0, high = text.size();
  while (low < high) {
    std::size_t mid = down(low + (high - low + 1) / 2);
    if (mid <= low) mid = up(low);
    // No character ends between `low` and `high`, so `low` is the answer.
    if (mid > high) break;
    if (text_size(font, text.substr(0, mid)).x <= room) low = mid;
    else high = mid - 1;
  }
  return std::string(text.substr(0, low)) + std::string(ELLIPSIS);
}

// At one pixel a point, an icon with a text of 30x14 takes 10 + 5 + 30 + 14 = 59 by 16. The gap
// counts only when both are there.
ImVec2 badge_size(bool icon, std::string_view text) {
  const ImVec2 t = text.empty() ? ImVec2(0, 0) : text_size(font(Face::SansRegular, 11.5f), text);
  const float icon_px = icon ? pt(10) : 0.0f;
  const float gap = icon && !text.empty() ? pt(5) : 0.0f;
  return ImVec2(icon_px + gap + t.x + pt(7) * 2, std::max(icon_px, t.y) + pt(1) * 2);
}

ShownArea shown_area_here() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  return {list->GetClipRectMin(), list->GetClipRectMax()};
}

// Areas that do not meet give a min past the max, which report_item tests for.
ShownArea intersect(const ShownArea& a, const ShownArea& b) {
  return {ImVec2(std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)),
          ImVec2(std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y))};
}

// Call it right after the entry's widget: the ImGui queries read the item drawn last. A double
// click sets `clicked` as well.
void report_item(bool pressed, std::size_t index, const PaneEntry& entry, const ShownArea& shown, ItemEvents& events) {
  if (pressed) {
    events.clicked = index;
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) events.double_clicked = index;
  }
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) events.secondary_clicked = index;
  // ".." cannot be dragged, yet it takes drops below.
  if (!entry.is_parent && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
    events.drag_started = index;
  if (entry.is_dir || entry.is_parent) {
    // Only the visible part takes drops: a row from 90 to 110 in an area ending at 100 counts to
    // 100, and one scrolled out is not listed.
    const ShownArea part = intersect({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}, shown);
    if (part.min.x < part.max.x && part.min.y < part.max.y)
      events.drop_targets.push_back({entry_path(entry), part.min.x, part.min.y, part.max.x, part.max.y});
  }
}

// Compares with same_path rather than letter by letter; the first match wins.
std::optional<std::size_t> favorite_index(const std::vector<std::string>& favorites, std::string_view path) {
  const auto found = std::ranges::find_if(favorites, [&](const std::string& f) { return same_path(f, path); });
  if (found == favorites.end()) return std::nullopt;
  return static_cast<std::size_t>(found - favorites.begin());
}

void item_tooltip(const PaneViewInput& in, const PaneEntry& entry) {
  // Files only: a folder or ".." has nothing to preview.
  if (entry.is_dir || entry.is_parent || !in.hover_tooltip || !ImGui::IsItemHovered()) return;
  // The rows push their own padding and spacing: the tooltip gets the theme's.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(10), pt(10)));
  // Both pushes are undone by the PopStyleVar(2) below: keep the count in step.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(8), pt(6)));
  ImGui::BeginTooltip();
  in.hover_tooltip(entry);
  ImGui::EndTooltip();
  ImGui::PopStyleVar(2);
}

}  // namespace bl
