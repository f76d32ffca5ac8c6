// The icon grids of the Icons and LargeIcons views: tiles of the visible entries, only the rows
// in view laid out, reporting the same item events as the details table.
#include <algorithm>
#include <cmath>

#include "core/paths.h"
#include "view/pane_parts.h"

namespace bl {

namespace {

// Draws the first picture available, centred in the square at `area`: the thumbnail (large tiles
// of files only), the shell's icon, then the built-in kind icon.
void tile_icon(const PaneEntry& e, const TileGeometry& g, const PaneViewInput& in, ImVec2 area) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float side = pt(g.icon);
  const bool is_file = !e.is_dir && !e.is_parent;
  if (g.large && is_file && in.thumbnail)
    if (const std::optional<Texture> thumb = in.thumbnail(e, static_cast<int>(std::lround(side)))) {
      // Fitted inside the icon area, aspect kept, untinted.
      const float scale = std::min(side / static_cast<float>(thumb->width), side / static_cast<float>(thumb->height));
      // For a side of 96 and a 192x128 thumbnail the scale is min(0.5, 0.75) = 0.5, giving 96x64
      // with 16 left free above and below.
      const ImVec2 size(thumb->width * scale, thumb->height * scale);
      const ImVec2 min(area.x + (side - size.x) / 2, area.y + (side - size.y) / 2);
      list->AddImage(reinterpret_cast<ImTextureID>(thumb->id), min, ImVec2(min.x + size.x, min.y + size.y));
      return;
    }
  const std::optional<Texture> shell =
      e.is_parent ? std::nullopt : shell_file_icon(in.icons, in.textures, e.is_dir, e.extension, true);
  if (shell) {
    const float drawn = pt(0.85f * g.icon);
    const ImVec2 min(area.x + (side - drawn) / 2, area.y + (side - drawn) / 2);
    list->AddImage(reinterpret_cast<ImTextureID>(shell->id), min, ImVec2(min.x + drawn, min.y + drawn));
    return;
  }
  // icon_svg takes an unzoomed size and returns kind.size with the zoom applied, so g.icon is
  // passed without pt.
  const IconImage kind = icon_svg(file_kind_icon(e.is_dir, e.is_parent, e.extension), 0.55f * g.icon, FILE_KIND_TINT);
  draw_icon(list, kind, area.x + (side - kind.size) / 2, area.y + (side - kind.size) / 2);
}

// `i` indexes tab.entries, not the visible list; it also serves as the ImGui ID that tells the
// equally labelled tiles apart.
void icon_tile(std::size_t i, const TabState& tab, const TileGeometry& g, const PaneViewInput& in, const ThemeColors& c,
               const ShownArea& shown, ItemEvents& events) {
  const PaneEntry& e = tab.entries[i];
  // The parent entry never counts as selected, though the cursor can still highlight it below.
  const bool selected = !e.is_parent && tab.selection.contains(tab.entries, i);
  const bool favourite = favorite_index(in.favorites, entry_path(e)).has_value();
  ImGui::PushID(static_cast<int>(i));
  // Passed as unselected because the tile paints its own background further down.
  const bool pressed = ImGui::Selectable("##tile", false, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(pt(g.width), pt(g.height)));
  // A tile clipped away reports no events and draws nothing. The return waits until after PopID so
  // that the ID stack stays balanced.
  const bool visible = ImGui::IsItemVisible();
  if (visible) {
    report_item(pressed, i, e, shown, events);
    item_tooltip(in, e);
  }
  ImGui::PopID();
  if (!visible) return;

  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetItemRectMin();
  if (selected || i == tab.cursor)
    list->AddRectFilled(ImVec2(min.x + pt(2), min.y + pt(2)), ImVec2(min.x + pt(g.width - 2), min.y + pt(g.height - 2)),
                        im_color(c.accent_bg), pt(4));
  const TileParts parts = tile_parts(g);
  tile_icon(e, g, in, ImVec2(min.x + pt(parts.icon_left), min.y + pt(parts.icon_top)));

  ImFont* f = font(Face::SansRegular, 11);
  std::optional<IconImage> star;
  if (favourite) star = icon_svg("star", 10, c.accent);
  const float gap = pt(4);
  // The star's width and gap come off before the name is shortened, so the star still fits behind
  // the longest name: 100 less 10 and 4 leaves 86 at zoom 1.
  const float room = pt(parts.name_width) - (star ? star->size + gap : 0.0f);
  const std::string name = elide(f, display_line(e.name), room);
  const ImVec2 name_px = text_size(f, name);
  const float strip_top = min.y + pt(parts.name_top), strip_mid = strip_top + pt(parts.name_height) / 2;
  const float x = min.x + pt(parts.name_left);
  list->AddText(f, f->FontSize, ImVec2(x, strip_mid - name_px.y / 2), im_color(e.is_dir || e.is_parent ? c.text_muted : c.text),
                name.c_str());
  if (star) draw_icon(list, *star, x + name_px.x + gap, strip_mid - star->size / 2);
}

}  // namespace

void icon_grid(const TabState& tab, const VisibleEntries& visible, const TileGeometry& g,
               const PaneViewInput& in, const ThemeColors& c, ItemEvents& events) {
  if (visible.empty()) return;
  const float zoom = pt(1);
  // Read before the spacing is set to 0 below, since the gap between rows is still wanted. Layout
  // is computed in unzoomed units and multiplied by `zoom` only when handed to ImGui.
  const float spacing = ImGui::GetStyle().ItemSpacing.y / zoom;
  // The scroll offset belongs to the side, so switching tabs keeps it.
  if (ImGui::BeginChild(in.side == Side::Left ? "icon_grid_left" : "icon_grid_right")) {
    const GridLayout layout = grid_layout(ImGui::GetContentRegionAvail().x / zoom, visible.size(), g, spacing);
    const float top = ImGui::GetScrollY() / zoom;
    const RowSpan span = grid_rows_in_view(top, top + ImGui::GetWindowHeight() / zoom, layout.pitch, layout.rows);
    const ShownArea shown = shown_area_here();

    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));  // tiles touch; no padding of their hit areas
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, im_color(c.transparent));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, im_color(c.transparent));
    // Only some rows are submitted, so without this item the scroll range would cover just those.
    ImGui::Dummy(ImVec2(1, layout.content_height * zoom));  // the scroll range of the whole grid
    for (std::size_t r = span.first; r < span.end; ++r) {
      for (std::size_t col = 0; col < layout.columns; ++col) {
        // With 3 columns, row 2 and column 1 give position 7; a short last row ends at the break.
        const std::size_t p = r * layout.columns + col;
        if (p >= visible.size()) break;
        // Positions are in content coordinates; ImGui applies the scroll offset itself.
        ImGui::SetCursorPos(ImVec2(static_cast<float>(col) * g.width * zoom, static_cast<float>(r) * layout.pitch * zoom));
        icon_tile(visible[p], tab, g, in, c, shown, events);
      }
    }
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
  }
  // EndChild is due even when BeginChild returned false, hence its place outside the block.
  ImGui::EndChild();
}

// For a width of 350, 10 entries, 100x80 tiles and a spacing of 4: 3 columns, 4 rows, a pitch of
// 84 and a height of 4 * 84 - 4 = 332, as no gap follows the last row.
GridLayout grid_layout(float available_width, std::size_t count, const TileGeometry& tile, float spacing) {
  GridLayout out;
  // Widening to at least one tile keeps a pane narrower than a tile at one column, so the row
  // division never divides by zero.
  out.columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(std::max(available_width, tile.width) / tile.width)));
  out.rows = (count + out.columns - 1) / out.columns;
  out.pitch = tile.height + spacing;
  out.content_height = std::max(0.0f, static_cast<float>(out.rows) * out.pitch - spacing);
  return out;
}

// Returns a half-open span with one spare row at the end. For top 168, bottom 400 and pitch 84,
// `first` is 2 and `end` is 5 + 1 = 6.
RowSpan grid_rows_in_view(float top, float bottom, float pitch, std::size_t rows) {
  const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(top / pitch)));
  const auto end = static_cast<std::size_t>(std::max(0.0f, std::ceil(bottom / pitch))) + 1;
  if (end <= rows) return {first, end};
  // Past the last row, the span slides back and keeps its length: with 5 rows, the 2 to 6 above
  // becomes 1 to 5. The min keeps the unsigned subtraction from wrapping.
  const std::size_t count = end - std::min(first, end);
  return {rows > count ? rows - count : 0, rows};
}

// For a width of 120 and an icon of 48, the inner width is 104, the icon starts at 8 + 56 / 2 = 36
// and the name at 8 + 48 + 4 = 60. An icon wider than the inner width starts at the inset.
TileParts tile_parts(const TileGeometry& tile) {
  constexpr float INSET = 8;
  const float inner_width = tile.width - 2 * INSET;
  TileParts parts;
  parts.icon_left = INSET + std::max(0.0f, inner_width - tile.icon) / 2;
  parts.icon_top = INSET;
  parts.name_left = INSET;
  parts.name_top = INSET + tile.icon + 4;
  parts.name_width = inner_width;
  parts.name_height = 16;
  return parts;
}

}  // namespace bl
