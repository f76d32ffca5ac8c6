// One pane: its rows top to bottom (tab bar, toolbar, path bar, quick filter) and its contents
// (empty or error view, details table or icon grid); and the split of the central panel.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/paths.h"
#include "core/text.h"
#include "pane/location.h"
#include "view/keys.h"
#include "view/pane_parts.h"

namespace bl {

namespace {

bool starts_with_parent(const TabState& tab) { return !tab.entries.empty() && tab.entries.front().is_parent; }

// The entries other than "..", which only ever comes first.
std::size_t entry_count(const TabState& tab) { return tab.entries.size() - (starts_with_parent(tab) ? 1 : 0); }

void border_line(Rgba colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width, at.y + pt(1)), im_color(colour));
  block(ImVec2(width, pt(1)));
}

void advance(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pt(points)); }

void centred_label(ImFont* f, Rgba colour, std::string_view text) {
  const float width = text_size(f, text).x;
  if (width <= ImGui::GetContentRegionAvail().x) {
    centre_next(width);
    return label(f, colour, text);
  }
  ImGui::PushFont(f);  // too long for one line: wrapped from the left edge
  coloured_text(colour, text, TextWrap::Yes);
  ImGui::PopFont();
}

void centred_icon(std::string_view name, float points, Rgba tint) {
  const IconImage icon = icon_svg(name, points, tint);
  centre_next(icon.size);
  show_icon(icon);
}

// A text button of the empty view: the text in `text`, no fill, radius 4, at least 26 high.
bool centred_button(const ThemeColors& c, const char* text, const char* id) {
  // icon_text_button's width without an icon: its text and the frame padding on both sides.
  centre_next(text_size(font(TextStyle::Button), text).x + ImGui::GetStyle().FramePadding.x * 2);
  return icon_text_button(c.transparent, c.text, std::nullopt, with_stable_id(text, id)).clicked;
}

struct EmptyView {
  bool go_parent = false;
  bool new_folder = false;
  bool on_parent_button = false;  // hovered: a press there changes no active pane
};

EmptyView empty_folder_view(const std::optional<std::string>& error, const ThemeColors& c, bool parent_row,
                            bool in_archive) {
  EmptyView out;
  const float height = ImGui::GetContentRegionAvail().y / pt(1);
  advance(std::round(std::max(height - 110, 24.0f) / 2 * 32) / 32);
  if (error) {
    centred_icon("shield-alert", 22, c.warning);
    advance(8);
    centred_label(font(TextStyle::Body), c.text, tr("Access denied", "Acces refuse"));
    advance(3);
    centred_label(font(Face::MonoMedium, 11.5f), c.text_muted, *error);
    advance(10);
    if (parent_row) {
      out.go_parent = centred_button(c, tr("Back to parent folder", "Revenir au dossier parent"), "back_to_parent");
      out.on_parent_button = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    }
    return out;
  }
  centred_icon("folder-open", 22, c.text_muted);
  advance(8);
  centred_label(font(TextStyle::Body), c.text_muted, tr("This folder is empty", "Ce dossier est vide"));
  if (!in_archive) {
    advance(10);
    out.new_folder = centred_button(c, tr("New folder", "Nouveau dossier"), "empty_new_folder");
  }
  return out;
}

void quick_filter_bar(const TabState& tab, const VisibleEntries& visible, std::size_t count,
                      const ThemeColors& c) {
  const std::size_t matches = visible.size() - (!visible.empty() && tab.entries[visible[0]].is_parent ? 1 : 0);
  const std::string text =
      fmt::format(fmt::runtime(tr("{} \u00b7 {} of {}", "{} \u00b7 {} sur {}")), display_line(tab.filter), matches, count);
  const char* hint = tr("(Escape to clear)", "(Echap pour effacer)");
  ImFont* hint_font = font(Face::SansRegular, 11.5f);
  const float height = ImGui::GetFrameHeight();
  RowPlacer row = row_here(height, ImGui::GetStyle().ItemSpacing.x);
  row.skip(pt(10));
  row.place(badge_size(true, text));
  badge("filter", text, c.accent, c.accent_bg);
  row.place(text_size(hint_font, hint));
  label(hint_font, c.text_muted, hint);
  ImGui::SetCursorScreenPos(row.origin);
  ImGui::Dummy(ImVec2(row.x, height));
}

void loading_view(const ThemeColors& c) {
  const float height = ImGui::GetContentRegionAvail().y / pt(1);
  advance(std::round(std::max(height - 40, 24.0f) / 2 * 32) / 32);
  centred_label(font(TextStyle::Body), c.text_muted, tr(LOADING));
}

// True when the pointer is on the error view's "Back to parent folder".
bool contents(TabState& tab, const PaneViewInput& in, std::size_t count, const ThemeColors& c, PaneRequests& out) {
  if (tab.loading) {
    loading_view(c);
    return false;
  }
  const bool rows_shown = !tab.error && (tab.filter_active || count > 0);
  if (rows_shown && in.view_mode == ViewMode::List) sort_by_folder_sizes(tab, in.folder_size, in.folder_sizes_version);
  const VisibleEntries visible = visible_rows(tab);
  // The filter bar stays above the error view too, so the filter can be seen and cleared.
  if (tab.filter_active) quick_filter_bar(tab, visible, count, c);
  if (!rows_shown) {
    const EmptyView view = empty_folder_view(tab.error, c, starts_with_parent(tab), caps_of(tab).read_only);
    if (view.go_parent) go_parent(tab);
    if (view.new_folder) {
      out.activate = true;
      out.command = CommandId::NewFolder;
    }
    return view.on_parent_button;
  }
  const KeyMods held = held_mods();
  out.modifiers = {held.ctrl, held.shift};
  switch (in.view_mode) {
    case ViewMode::List: {
      const bool scrolling = tab.scroll_to_cursor;
      if (const auto sort_by = details_table(tab, visible, in, c, out.items)) apply_sort(tab, *sort_by);
      if (scrolling) tab.scroll_to_cursor = false;  // the table has just scrolled
      break;
    }
    case ViewMode::Icons: icon_grid(tab, visible, ICON_TILES, in, c, out.items); break;
    case ViewMode::LargeIcons: icon_grid(tab, visible, LARGE_ICON_TILES, in, c, out.items); break;
  }
  return false;
}

// A press of either button anywhere in the pane (its rows' and grid's windows included), even
// on a widget that takes the press: the pane becomes the active side before anything acts.
bool clicked_inside_pane() {
  if (!ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsMouseClicked(ImGuiMouseButton_Right)) return false;
  return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

void pane_view(Pane& pane, const PaneViewInput& in, const ThemeColors& c, PaneRequests& out) {
  TabBarRequests tabs;
  framed_strip({4, 4, 0, 0}, std::nullopt, 0, [&](float) { tabs = tab_bar(pane, in, c); });
  border_line(c.border);
  if (apply_tab_bar_requests(pane, tabs)) out.activate = true;

  TabState& tab = active_tab_mut(pane);
  const bool wide = ImGui::GetContentRegionAvail().x - in.other_narrower_by >= pt(330);
  framed_strip({6, 6, 2, 2}, c.bar_background, 0, [&](float) { nav_toolbar(tab, in, wide, c, out); });
  const std::size_t count = entry_count(tab);
  framed_strip({10, 10, 0, 0}, c.background, 28, [&](float width) { path_bar(tab, in, count, width, c, out); });
  // The path bar may have moved the tab elsewhere.
  const bool on_parent_button = contents(tab, in, entry_count(tab), c, out);
  if (clicked_inside_pane() && !tabs.on_tab_button && !on_parent_button) out.activate = true;
}

}  // namespace

void draw_pane(Pane& pane, const PaneViewInput& in, PaneRequests& out) {
  const ThemeColors c = current_colors();
  const ImVec2 available = ImGui::GetContentRegionAvail();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, im_color(c.background));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const bool open = ImGui::BeginChild(in.side == Side::Left ? "pane_left" : "pane_right",
                                      ImVec2(std::max(available.x, pt(200)), available.y), false,
                                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  if (open) pane_view(pane, in, c, out);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

bool take_path_bar_focus(std::optional<Side>& focus, Side side) {
  if (focus != side) return false;
  focus.reset();
  return true;
}

PaneSplit split_central(float available, std::optional<float> remembered) {
  PaneSplit split;
  split.min = 220;
  split.max = std::max(available - 220, 220.0f);
  split.resizable = split.max > split.min;
  split.width = std::clamp(remembered.value_or(std::max(available * 0.5f, 200.0f)), split.min, split.max);
  return split;
}

void central_panel(const std::function<void(Side, float)>& draw_side) {
  const float zoom = pt(1);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 available = ImGui::GetContentRegionAvail();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // Kept as a share of the panes' area, so a narrower area (sidebar hidden, zoom, window
  // resized) narrows both panes alike.
  const ImGuiID key = ImGui::GetID("left_pane_share");
  const float stored = storage->GetFloat(key, -1);
  const float points = available.x / zoom;
  PaneSplit split = split_central(points, stored < 0 ? std::nullopt : std::optional(stored * points));
  const float edge = origin.x + split.width * zoom;
  const float handle = pt(3);  // half the drag handle, on each side of the edge
  // The widths draw_pane is given on each side: the left one inside its strip's margins.
  const float left_width = std::max(edge - handle - origin.x - 2 * pt(8), pt(200));
  const float right_width = std::max(origin.x + available.x - edge - handle, pt(200));

  // The left pane in a strip of its own, 8 points in on the sides and 2 above and below.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(8), pt(2)));
  const bool open = ImGui::BeginChild("left_panel", ImVec2(edge - handle - origin.x, available.y), false,
                                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (open) draw_side(Side::Left, std::max(left_width - right_width, 0.0f));
  ImGui::EndChild();

  ImGui::GetWindowDrawList()->AddLine(ImVec2(edge, origin.y), ImVec2(edge, origin.y + available.y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  if (split.resizable) {
    ImGui::SetCursorScreenPos(ImVec2(edge - handle, origin.y));
    ImGui::InvisibleButton("##pane_split", ImVec2(handle * 2, available.y));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) split.width += ImGui::GetIO().MouseDelta.x / zoom;
  }
  if (points > 0) storage->SetFloat(key, std::clamp(split.width, split.min, split.max) / points);

  ImGui::SetCursorScreenPos(ImVec2(edge + handle, origin.y));
  draw_side(Side::Right, std::max(right_width - left_width, 0.0f));
}

}  // namespace bl
