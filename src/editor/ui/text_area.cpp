// The editor's text area: the gutter and the text drawn row by row for the rows in view only,
// and the keys, typed text, clipboard and pointer turned into the text area's commands.
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "editor/ui/parts.h"
#include "view/keys.h"

namespace bl {

namespace {

// The font's advances; made again when the font or its size changes (zoom rebuilds the atlas).
const TextMetrics& metrics_for(ImFont* f) {
  static TextMetrics made;
  static const ImFont* made_for = nullptr;
  static float made_size = 0, made_space = 0;
  static std::uint64_t made_count = 0;
  if (f == made_for && f->FontSize == made_size && f->GetCharAdvance(' ') == made_space) return made;
  for (std::size_t c = 0; c < made.ascii.size(); ++c) made.ascii[c] = f->GetCharAdvance(static_cast<ImWchar>(c));
  made.other = [f](char32_t c) { return f->GetCharAdvance(static_cast<ImWchar>(c)); };
  made.tab_stop = f->GetCharAdvance(' ') * 4;
  made.line_height = f->FontSize;
  made.id = ++made_count;
  made_for = f;
  made_size = f->FontSize;
  made_space = f->GetCharAdvance(' ');
  return made;
}

enum class ShiftUse : std::uint8_t { Any, Needed, Absent };
struct KeyRow {
  Key key;
  bool ctrl;
  ShiftUse shift;
  TextCommand command;
};
// In this order: a row needing Shift before the same key with any Shift. Shift with a move
// extends the selection.
constexpr std::array<KeyRow, 29> KEY_ROWS{{
    {Key::Left, true, ShiftUse::Any, TextCommand::WordLeft},
    {Key::Left, false, ShiftUse::Any, TextCommand::Left},
    {Key::Right, true, ShiftUse::Any, TextCommand::WordRight},
    {Key::Right, false, ShiftUse::Any, TextCommand::Right},
    {Key::Up, false, ShiftUse::Any, TextCommand::Up},
    {Key::Down, false, ShiftUse::Any, TextCommand::Down},
    {Key::PageUp, false, ShiftUse::Any, TextCommand::PageUp},
    {Key::PageDown, false, ShiftUse::Any, TextCommand::PageDown},
    {Key::Home, true, ShiftUse::Any, TextCommand::TextStart},
    {Key::Home, false, ShiftUse::Any, TextCommand::RowStart},
    {Key::End, true, ShiftUse::Any, TextCommand::TextEnd},
    {Key::End, false, ShiftUse::Any, TextCommand::RowEnd},
    {Key::Backspace, true, ShiftUse::Any, TextCommand::WordBackspace},
    {Key::Backspace, false, ShiftUse::Any, TextCommand::Backspace},
    {Key::Delete, false, ShiftUse::Needed, TextCommand::Cut},
    {Key::Delete, true, ShiftUse::Any, TextCommand::WordDelete},
    {Key::Delete, false, ShiftUse::Any, TextCommand::Delete},
    {Key::Insert, true, ShiftUse::Absent, TextCommand::Copy},
    {Key::Insert, false, ShiftUse::Needed, TextCommand::Paste},
    {Key::Enter, false, ShiftUse::Any, TextCommand::Newline},
    {Key::KeypadEnter, false, ShiftUse::Any, TextCommand::Newline},
    {Key::Tab, false, ShiftUse::Any, TextCommand::Tab},
    {Key::A, true, ShiftUse::Absent, TextCommand::SelectAll},
    {Key::C, true, ShiftUse::Absent, TextCommand::Copy},
    {Key::X, true, ShiftUse::Absent, TextCommand::Cut},
    {Key::V, true, ShiftUse::Absent, TextCommand::Paste},
    {Key::Z, true, ShiftUse::Needed, TextCommand::Redo},
    {Key::Z, true, ShiftUse::Absent, TextCommand::Undo},
    {Key::Y, true, ShiftUse::Absent, TextCommand::Redo},
}};

bool mods_fit(const KeyRow& row, KeyMods held) {
  if (held.alt || held.ctrl != row.ctrl) return false;
  return row.shift == ShiftUse::Any || (row.shift == ShiftUse::Needed) == held.shift;
}

// The keys of this frame as commands, in table order; true when any acted.
bool run_keys(EditorState& state, const TextMetrics& m) {
  const KeyMods held = held_mods();
  bool acted = false;
  for (const KeyRow& row : KEY_ROWS) {
    if (!mods_fit(row, held) || !key_pressed(row.key)) continue;
    consume_key(row.key);
    const char* clip = row.command == TextCommand::Paste ? ImGui::GetClipboardText() : nullptr;
    if (auto out = run_text_command(state, m, row.command, held.shift, clip ? clip : ""))
      ImGui::SetClipboardText(out->c_str());
    acted = true;
  }
  if (!held.ctrl || held.alt) {  // AltGr types; Ctrl alone does not
    if (const std::string typed = typed_text(); !typed.empty()) {
      type_text(state, typed);
      acted = true;
    }
  }
  return acted;
}

// Where the text's rows are on screen this frame. Row positions are worked out in double from
// the scroll, so that rows far down a long text stay aligned.
struct Geometry {
  float left = 0;        // screen x of the text's left edge
  double top_local = 0;  // content y of row 0
  double window_y = 0;
  double scroll = 0;
  float line_height = 1;
  float row_y(std::size_t row) const {
    return static_cast<float>(window_y + top_local + static_cast<double>(row) * line_height - scroll);
  }
  std::size_t row_at(float y) const {
    const double row = (y - window_y + scroll - top_local) / line_height;
    return row <= 0 ? 0 : static_cast<std::size_t>(row);
  }
};

// A click in the window but off the text (its scroll bar) keeps the focus; one outside takes it.
// True when a drag moved the cursor.
bool pointer(EditorState& state, const TextMetrics& m, const Geometry& g, bool in_window, bool on_text) {
  TextArea& area = state.area;
  const ImGuiIO& io = ImGui::GetIO();
  const auto at_mouse = [&] { return byte_at_place(state, m, g.row_at(io.MousePos.y), io.MousePos.x - g.left); };
  if (ImGui::IsMouseClicked(0)) {
    if (!in_window) area.focused = false;
    if (!on_text) return false;
    const TextClick kind = io.MouseDoubleClicked[0] ? TextClick::Word : held_mods().shift ? TextClick::Extend : TextClick::Place;
    click_text(state, at_mouse(), kind);
    area.focused = true;
    area.dragging = kind != TextClick::Word;
    return false;
  }
  if (!area.dragging) return false;
  if (!ImGui::IsMouseDown(0)) {
    area.dragging = false;
    return false;
  }
  if (io.MouseDelta.x == 0 && io.MouseDelta.y == 0) return false;
  click_text(state, at_mouse(), TextClick::Extend);
  return true;
}

// Draws [from, to) of one row at (x, y), placing tabs at their stops.
void draw_row_text(ImDrawList* list, ImFont* f, const TextMetrics& m, std::string_view text, std::size_t from,
                   std::size_t to, ImVec2 at, ImU32 colour) {
  std::size_t piece = from;
  for (std::size_t i = from; i <= to; ++i) {
    if (i < to && text[i] != '\t') continue;
    if (i > piece) {
      const float x = x_in_row(text, from, piece, m);
      list->AddText(f, f->FontSize, ImVec2(at.x + x, at.y), colour, text.data() + piece, text.data() + i);
    }
    piece = i + 1;
  }
}

// Brings the cursor's row into view: to the middle after a jump, by the least scroll otherwise.
void follow_cursor(EditorState& state, const TextMetrics& m, const Geometry& g, float view_height, bool centre) {
  const double y = g.top_local + static_cast<double>(place_of_byte(state, m, state.area.selection.end).row) * g.line_height;
  if (centre) {
    if (y < g.scroll || y + g.line_height > g.scroll + view_height)
      ImGui::SetScrollY(static_cast<float>(std::max(0.0, y - view_height / 2)));
  } else if (y < g.scroll) {
    ImGui::SetScrollY(static_cast<float>(y));
  } else if (y + g.line_height > g.scroll + view_height) {
    ImGui::SetScrollY(static_cast<float>(y + g.line_height - view_height));
  }
}

}  // namespace

std::size_t text_area_row(const ThemeColors& p, EditorState& state, std::optional<std::size_t>& cursor) {
  TextArea& area = state.area;
  ImFont* mono = font(TextStyle::Monospace);
  const TextMetrics& m = metrics_for(mono);
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::size_t lines = text_lines(state);

  // The gutter, a gap, the rule, a gap, then the text in a frame with the field's padding.
  const float gutter = pt(gutter_width_points(lines));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float field_x = origin.x + gutter + pt(4) + pt(1) + pt(6);
  const float field_width = std::max(origin.x + width - field_x, 1.0f);
  const float cursor_room = pt(2);
  update_text_layout(state, m, std::max(field_width - style.FramePadding.x * 2 - cursor_room, m.ascii['M']));

  const float view_height = ImGui::GetWindowHeight();
  Geometry g{.left = field_x + style.FramePadding.x,
             .top_local = ImGui::GetCursorPosY() + style.FramePadding.y,
             .window_y = ImGui::GetWindowPos().y,
             .scroll = ImGui::GetScrollY(),
             .line_height = m.line_height};
  area.page_rows = static_cast<std::size_t>(std::max(1.0f, view_height / m.line_height - 1));

  // Taking the focus this frame, the text takes keys from the next frame on: this frame's keys
  // were meant for where the focus was.
  const bool taking_focus = state.focus_text;
  if (taking_focus) {
    area.focused = true;
    state.focus_text = false;
    ImGui::SetWindowFocus();
  }
  const bool in_window = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const bool hovered =
      in_window && ImGui::IsMouseHoveringRect(origin, ImVec2(origin.x + width, ImGui::GetWindowPos().y + view_height));
  const bool dragged = pointer(state, m, g, in_window, hovered);
  // Keys go to the text only while no other field has them and the editor has the focus.
  const bool keys_here = !taking_focus && area.focused && !ImGui::IsAnyItemActive() &&
                         ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  const bool acted = keys_here && run_keys(state, m);
  update_text_layout(state, m, area.layout.wrap_width);
  if (acted || dragged || area.scroll_to_cursor) follow_cursor(state, m, g, view_height, area.scroll_to_cursor);
  area.scroll_to_cursor = false;

  // The item the pointer meets: as tall as the text, at least as tall as the view.
  const std::size_t rows = text_rows(state);
  const float content_height = std::max(static_cast<float>(static_cast<double>(rows) * m.line_height) +
                                            style.FramePadding.y * 2,
                                        view_height - ImGui::GetCursorPosY());
  ImGui::PushID(static_cast<int>(state.text_id ^ (state.text_id >> 32)));
  ImGui::InvisibleButton("##brisklane_editor_text", ImVec2(std::max(width, 1.0f), std::max(content_height, 1.0f)));
  ImGui::PopID();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

  ImDrawList* list = ImGui::GetWindowDrawList();
  const float view_top = static_cast<float>(g.window_y), view_bottom = view_top + view_height;
  const float area_top = std::max(origin.y, view_top);
  const float area_bottom = std::min(origin.y + content_height, view_bottom);
  list->AddRectFilled(ImVec2(origin.x + gutter + pt(4), area_top), ImVec2(origin.x + gutter + pt(5), area_bottom),
                      p.border.packed());
  list->AddRectFilled(ImVec2(field_x, area_top), ImVec2(field_x + field_width, area_bottom),
                      ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);

  // The rows in view, with the line number on each line's first row and the selection behind.
  const TextLayout& layout = area.layout;
  const std::size_t first_row = g.row_at(view_top);
  const std::size_t last_row = std::min(rows, g.row_at(view_bottom) + 2);
  const std::size_t sel_from = std::min(area.selection.start, area.selection.end);
  const std::size_t sel_to = std::max(area.selection.start, area.selection.end);
  ImFont* numbers = font(Face::MonoMedium, 12);
  const int digits = static_cast<int>(gutter_digits(lines));
  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 selection_colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  std::size_t row = first_row;
  for (std::size_t line = first_row < rows ? line_of_row(layout, first_row) : lines; row < last_row && line < lines;
       ++line) {
    const std::vector<std::size_t>& starts = line_row_starts(state, m, line, last_row - layout.rows_before[line]);
    const std::size_t end = line_end(state, line);
    for (std::size_t k = row - layout.rows_before[line]; k < starts.size() && row < last_row; ++k, ++row) {
      const std::size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : end;
      const std::string_view text = state.buffer.window(from, to);
      const float y = g.row_y(row);
      if (k == 0) {
        const std::string label = fmt::format("{:>{}}", line + 1, digits);
        list->AddText(numbers, numbers->FontSize, ImVec2(origin.x, y + (m.line_height - numbers->FontSize) / 2),
                      p.text_muted.packed(), label.c_str());
      }
      // A line's last row owns its line break: selected, it shows as one blank.
      const bool last = k + 1 == starts.size();
      if (sel_from < sel_to && sel_from < (last ? to + 1 : to) && sel_to > from) {
        const float x0 = sel_from > from ? x_in_row(text, from, sel_from, m) : 0;
        float x1 = x_in_row(text, from, std::min(sel_to, to), m);
        if (last && sel_to > to) x1 += m.ascii[' '];
        list->AddRectFilled(ImVec2(g.left + x0, y), ImVec2(g.left + x1, y + m.line_height), selection_colour);
      }
      draw_row_text(list, mono, m, text, from, to, ImVec2(g.left, y), text_colour);
    }
  }
  if (area.focused) {
    const TextPlace at = place_of_byte(state, m, area.selection.end);
    const float y = g.row_y(at.row);
    if (y + m.line_height >= view_top && y <= view_bottom)
      list->AddLine(ImVec2(g.left + at.x, y), ImVec2(g.left + at.x, y + m.line_height - 1), text_colour, 1.0f);
  }
  cursor = area.selection.end;
  return lines;
}

}  // namespace bl
