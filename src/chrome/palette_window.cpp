/*
 * Draws the palette's contents afresh each frame: the search icon, query field and result count,
 * then a scrolling list of rows, then the key hints. The rows and the selected index come from the
 * caller, so an edit of the query changes the marked text at once, but the set of rows only when
 * the caller filters again. Enter and a click both put a row's command in `chosen`, which is
 * otherwise left as it was. Widths and heights are worked out ahead of drawing, because the field
 * must leave room for the count and the list for the hints.
 */
#include <imgui.h>

#include <algorithm>
#include <array>
#include <optional>

#include "chrome/bar_parts.h"
#include "chrome/chrome.h"
#include "chrome/palette.h"
#include "view/keys.h"

namespace bl {

namespace {

void mono_text(float size, Rgba tint, std::string_view text) { label(font(Face::MonoMedium, size), tint, text); }

void palette_highlight_label(const std::string& label, std::string_view needle, const ThemeColors& colors) {
  const std::optional<LabelMatch> match = palette_match(label, needle);
  if (!match) {
    coloured_text(colors.text, label);
    return;
  }
  const std::string_view shown = label;
  bool first = true;
  // Draws one run of the label right against the run before. An empty run leaves `first` set: with
  // a match at the very start, a SameLine without spacing would cancel the gap the row left after
  // the icon.
  auto piece = [&](std::string_view part, Rgba tint, bool strong) {
    if (part.empty()) return;
    if (!first) ImGui::SameLine(0, 0);
    first = false;
    // font() takes points while ImGui reports pixels, so the current size is divided by the pixels
    // in one point.
    if (strong) ImGui::PushFont(font(Face::SansSemiBold, ImGui::GetFontSize() / pt(1)));
    coloured_text(tint, part);
    if (strong) ImGui::PopFont();
  };
  piece(shown.substr(0, match->begin), colors.text, false);
  piece(shown.substr(match->begin, match->end - match->begin), colors.accent, true);
  piece(shown.substr(match->end), colors.text, false);
}

// `right`: the row's inner right edge in screen pixels, where the detail ends.
void draw_palette_row(const PaletteRow& row, std::string_view needle, bool selected, const ThemeColors& colors,
                      float right) {
  show_icon(icon_svg(row.icon, 14, selected ? colors.accent : colors.text_muted));
  ImGui::SameLine(0, pt(9));
  palette_highlight_label(row.label, needle, colors);
  if (row.detail) {
    ImGui::PushFont(font(Face::MonoMedium, 11));
    const float width = ImGui::CalcTextSize(row.detail->c_str()).x;
    // In screen pixels: inside the row's group a window position would be moved by the group's indent.
    ImGui::SameLine(0, pt(9));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Right-aligned, but never over the label: with `right` at 500, a detail 80 wide and the
    // label's gap ending at 450, the detail starts at 450 instead of 420 and the row's clip
    // rectangle cuts it at 500.
    ImGui::SetCursorScreenPos(ImVec2(std::max(right - width, at.x), at.y));
    coloured_text(colors.text_muted, *row.detail);
    ImGui::PopFont();
  }
}

// Least movement that makes the last item fully visible.
void scroll_into_view() {
  // Turns the item's screen position into an offset within the scrolled content, the unit
  // SetScrollY works in. In a view 300 high scrolled to 400, an item from 700 to 730 ends below
  // 700, so the scroll becomes 430.
  const float top = ImGui::GetItemRectMin().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  const float bottom = top + ImGui::GetItemRectSize().y;
  const float view = ImGui::GetWindowHeight();
  if (top < ImGui::GetScrollY()) ImGui::SetScrollY(top);
  else if (bottom > ImGui::GetScrollY() + view) ImGui::SetScrollY(bottom - view);
}

// A frame is a text line plus its padding above and below; with the padding taken off again, a row
// is one text line plus 10 points.
float row_height() { return ImGui::GetFrameHeight() + pt(10) - ImGui::GetStyle().FramePadding.y * 2; }

void palette_results(std::span<const PaletteRow> rows, std::size_t selected, std::optional<PaletteCommand>& chosen,
                     std::string_view needle, const ThemeColors& colors) {
  if (rows.empty()) {
    ImGui::Dummy(ImVec2(0, pt(8)));
    ImGui::TextDisabled("%s", tr("No results.", "Aucun resultat."));
    return;
  }
  const float width = ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PaletteRow& row = rows[i];
    // A heading goes before the first row and wherever the group changes, so rows of one group
    // must be adjacent or its heading would repeat.
    if (i == 0 || row.group != rows[i - 1].group) {
      ImGui::Dummy(ImVec2(0, pt(i == 0 ? 2 : 8)));
      const Text name = row.group == PaletteGroup::Commands ? Text{"Commands", "Commandes"} : Text{"Go to", "Aller a"};
      mono_text(10, colors.text_muted, upper_ascii(tr(name)));
      ImGui::Dummy(ImVec2(0, pt(2)));
    }
    // The row buttons share one name; the index tells their IDs apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(!row.enabled);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, row_height());
    // The button takes up the row's whole space and the contents are drawn over it afterwards.
    // Putting the cursor back to `after` keeps them from adding height of their own.
    if (ImGui::InvisibleButton("palette_row", size)) chosen = row.command;
    const bool is_selected = i == selected;
    if (is_selected)
      ImGui::GetWindowDrawList()->AddRectFilled(top_left, ImVec2(top_left.x + size.x, top_left.y + size.y),
                                                colors.hover.packed());
    // Has to come before the contents, while the button is still the last item and its rectangle
    // is the one measured.
    if (is_selected) scroll_into_view();
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + pt(10), top_left.y + pt(5)));
    ImGui::BeginGroup();
    ImGui::PushClipRect(top_left, ImVec2(top_left.x + size.x - pt(10), top_left.y + size.y), true);
    draw_palette_row(row, needle, is_selected, colors, top_left.x + size.x - pt(10));
    ImGui::PopClipRect();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(after);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

// A key and what it does, `gap` after the hint before it when the row has room, else on the
// next line.
void palette_key_hint(Text key, Text description, const ThemeColors& colors, std::optional<float> gap) {
  ImFont* mono = font(Face::MonoMedium, 11);
  // The width covers the key, the space and the description, so that the pair moves to the next
  // line together. The first hint has no gap and starts the line.
  if (gap) beside_if_room(text_size(mono, tr(key)).x + pt(4) + text_size(mono, tr(description)).x, *gap);
  mono_text(11, colors.accent, tr(key));
  ImGui::SameLine(0, pt(4));
  mono_text(11, colors.text_muted, tr(description));
}

void palette_footer(const ThemeColors& colors) {
  palette_key_hint({"\u2191\u2193", "\u2191\u2193"}, {"browse", "parcourir"}, colors, std::nullopt);
  palette_key_hint({"Enter", "Entree"}, {"run", "executer"}, colors, pt(16));
  palette_key_hint({"Escape", "Echap"}, {"close", "fermer"}, colors, pt(16));
}

}  // namespace

void palette_window(std::string& query, std::span<const PaletteRow> rows, std::size_t selected,
                    std::optional<PaletteCommand>& chosen, const ThemeColors& colors) {
  // Never wider than the main window leaves room for, whatever the zoom.
  const float width = std::min(pt(560), room_inside_main().x - ImGui::GetStyle().WindowPadding.x * 2);

  // The body row: search icon, query field, result count.
  show_icon(icon_svg("search", 15, colors.accent));
  ImGui::SameLine(0, pt(8));
  const std::string count = std::to_string(rows.size()) + tr(" result(s)", " resultat(s)");
  // The count is measured in the font it is drawn with below; another font would give the field
  // the wrong width.
  ImGui::PushFont(font(Face::MonoMedium, 11));
  const float count_width = ImGui::CalcTextSize(count.c_str()).x;
  ImGui::PopFont();
  // The cursor position includes the window's left padding, which is added back so that the field,
  // the gap and the count together end at `width`. The field keeps at least 40 points.
  ImGui::SetNextItemWidth(std::max(pt(40), width - ImGui::GetCursorPosX() + ImGui::GetStyle().WindowPadding.x -
                                               count_width - pt(8)));
  // Typing always goes to the field; re-asking while it is active would restart its edit.
  if (!ImGui::IsAnyItemActive()) focus_next_field();
  // ImGui edits a fixed buffer here: up to 1023 bytes of the query are copied in, and the zero
  // fill supplies the terminator that copy() does not write.
  std::array<char, 1024> buffer{};
  query.copy(buffer.data(), buffer.size() - 1);
  keep_typing_for_field();
  const bool entered = ImGui::InputTextWithHint(
      "##palette_query", tr("Command, favorite, drive, tab, recent folder...", "Commande, favori, disque, onglet, dossier recent..."),
      buffer.data(), buffer.size(), ImGuiInputTextFlags_EnterReturnsTrue);
  // Taken back every frame and not just on Enter, so the caller sees each edit.
  query = buffer.data();
  // With no rows any index is out of range, hence the bound check; a disabled row ignores Enter as
  // it does a click.
  if (entered && selected < rows.size() && rows[selected].enabled) chosen = rows[selected].command;
  ImGui::SameLine(0, pt(8));
  mono_text(11, colors.text_muted, count.c_str());

  ImGui::Dummy(ImVec2(0, pt(6)));
  ImGui::Separator();
  // In a short window the list gives up rows before the key hints below it leave the screen.
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // The height kept for what follows the list; the 8 points are the two 4-point blanks around the
  // lower separator.
  const float below = pt(8) + style.ItemSpacing.y * 4 + ImGui::GetTextLineHeightWithSpacing() + style.WindowPadding.y + 2;
  const float room = screen->WorkPos.y + screen->WorkSize.y - ImGui::GetCursorScreenPos().y - below;
  // As tall as the rows and headings need, up to 320 points or the room on the screen, but at
  // least two rows: with rows 30 high, a room of 100 caps the list at 100, while a room of 20
  // still gives 60.
  const float list_height =
      std::max(row_height() * 2, std::min({pt(320), room,
                                           static_cast<float>(rows.size()) * (row_height() + style.ItemSpacing.y) +
                                               pt(40) + ImGui::GetTextLineHeightWithSpacing()}));
  // Rows touch one another in the list; the blanks around the headings come from their own Dummy
  // items.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  if (ImGui::BeginChild("palette_results", ImVec2(width, list_height)))
    palette_results(rows, selected, chosen, palette_needle(query), colors);
  // Due whatever BeginChild returned, unlike the end of a popup.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, pt(4)));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, pt(4)));
  palette_footer(colors);
}

}  // namespace bl
