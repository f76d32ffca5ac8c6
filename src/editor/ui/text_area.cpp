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

// Where the text area lies this frame: the gutter, a gap, the rule, a gap, then the text in a
// field with the frame's padding; the view is the window's height from its top.
struct AreaPlaces {
  ImVec2 origin;
  float width = 0;  // the whole row's
  float gutter = 0;
  float field_x = 0;
  float field_width = 0;
  float view_height = 0;
  Geometry g;
  float view_top() const { return static_cast<float>(g.window_y); }
  float view_bottom() const { return view_top() + view_height; }
};

// The places of this frame, with the text laid out to the field's width.
AreaPlaces place_area(EditorState& state, const TextMetrics& m, std::size_t lines) {
  const ImGuiStyle& style = ImGui::GetStyle();
  AreaPlaces at;
  at.gutter = pt(gutter_width_points(lines));
  at.origin = ImGui::GetCursorScreenPos();
  at.width = ImGui::GetContentRegionAvail().x;
  at.field_x = at.origin.x + at.gutter + pt(4) + pt(1) + pt(6);
  at.field_width = std::max(at.origin.x + at.width - at.field_x, 1.0f);
  const float cursor_room = pt(2);
  update_text_layout(state, m, std::max(at.field_width - style.FramePadding.x * 2 - cursor_room, m.ascii['M']));
  at.view_height = ImGui::GetWindowHeight();
  at.g = {.left = at.field_x + style.FramePadding.x,
          .top_local = ImGui::GetCursorPosY() + style.FramePadding.y,
          .window_y = ImGui::GetWindowPos().y,
          .scroll = ImGui::GetScrollY(),
          .line_height = m.line_height};
  state.area.page_rows = static_cast<std::size_t>(std::max(1.0f, at.view_height / m.line_height - 1));
  return at;
}

// The focus, the pointer and the keys of this frame carried out, the view following the
// cursor they moved. True when the pointer is over the text area.
bool take_input(EditorState& state, const TextMetrics& m, const AreaPlaces& at) {
  TextArea& area = state.area;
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
      in_window && ImGui::IsMouseHoveringRect(at.origin, ImVec2(at.origin.x + at.width, at.view_bottom()));
  const bool dragged = pointer(state, m, at.g, in_window, hovered);
  // Keys go to the text only while no other field has them and the editor has the focus.
  const bool keys_here = !taking_focus && area.focused && !ImGui::IsAnyItemActive() &&
                         ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
  if (keys_here) text_area_has_keyboard();
  const bool acted = keys_here && run_keys(state, m);
  update_text_layout(state, m, area.layout.wrap_width);
  if (acted || dragged || area.scroll_to_cursor) follow_cursor(state, m, at.g, at.view_height, area.scroll_to_cursor);
  area.scroll_to_cursor = false;
  return hovered;
}

// The item the pointer meets: as tall as the text, at least as tall as the view. Returns its height.
float place_text_item(const EditorState& state, const AreaPlaces& at, std::size_t rows, bool hovered) {
  const float content_height =
      std::max(static_cast<float>(static_cast<double>(rows) * at.g.line_height) + ImGui::GetStyle().FramePadding.y * 2,
               at.view_height - ImGui::GetCursorPosY());
  ImGui::PushID(static_cast<int>(state.text_id ^ (state.text_id >> 32)));
  ImGui::InvisibleButton("##brisklane_editor_text", ImVec2(std::max(at.width, 1.0f), std::max(content_height, 1.0f)));
  ImGui::PopID();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  return content_height;
}

// The rule beside the gutter and the field behind the text, over the part of them in view.
void draw_rule_and_field(ImDrawList* list, const ThemeColors& p, const AreaPlaces& at, float content_height) {
  const float top = std::max(at.origin.y, at.view_top());
  const float bottom = std::min(at.origin.y + content_height, at.view_bottom());
  list->AddRectFilled(ImVec2(at.origin.x + at.gutter + pt(4), top), ImVec2(at.origin.x + at.gutter + pt(5), bottom),
                      p.border.packed());
  list->AddRectFilled(ImVec2(at.field_x, top), ImVec2(at.field_x + at.field_width, bottom),
                      ImGui::GetColorU32(ImGuiCol_FrameBg), ImGui::GetStyle().FrameRounding);
}

// One row of text, [from, to), at `y`.
struct ShownRow {
  std::string_view text;
  std::size_t from = 0;
  std::size_t to = 0;
  bool last = false;  // its line's last row, which owns the line break
  float y = 0;
};

// The selection's part of the row behind it: a selected line break shows as one blank.
void draw_row_selection(ImDrawList* list, const TextMetrics& m, const TextArea& area, const Geometry& g,
                        const ShownRow& row) {
  const std::size_t sel_from = std::min(area.selection.start, area.selection.end);
  const std::size_t sel_to = std::max(area.selection.start, area.selection.end);
  if (sel_from >= sel_to || sel_from >= (row.last ? row.to + 1 : row.to) || sel_to <= row.from) return;
  const float x0 = sel_from > row.from ? x_in_row(row.text, row.from, sel_from, m) : 0;
  float x1 = x_in_row(row.text, row.from, std::min(sel_to, row.to), m);
  if (row.last && sel_to > row.to) x1 += m.ascii[' '];
  list->AddRectFilled(ImVec2(g.left + x0, row.y), ImVec2(g.left + x1, row.y + m.line_height),
                      ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
}

// The rows in view, with the line number on each line's first row and the selection behind.
void draw_rows_in_view(ImDrawList* list, const ThemeColors& p, EditorState& state, const TextMetrics& m,
                       const AreaPlaces& at, std::size_t lines, std::size_t rows) {
  const TextLayout& layout = state.area.layout;
  const Geometry& g = at.g;
  const std::size_t first_row = g.row_at(at.view_top());
  const std::size_t last_row = std::min(rows, g.row_at(at.view_bottom()) + 2);
  ImFont* mono = font(TextStyle::Monospace);
  ImFont* numbers = font(Face::MonoMedium, 12);
  const int digits = static_cast<int>(gutter_digits(lines));
  const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
  std::size_t row = first_row;
  for (std::size_t line = first_row < rows ? line_of_row(layout, first_row) : lines; row < last_row && line < lines;
       ++line) {
    const std::vector<std::size_t>& starts = line_row_starts(state, m, line, last_row - layout.rows_before[line]);
    const std::size_t end = line_end(state, line);
    for (std::size_t k = row - layout.rows_before[line]; k < starts.size() && row < last_row; ++k, ++row) {
      const std::size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : end;
      const ShownRow shown{state.buffer.window(from, to), from, to, k + 1 == starts.size(), g.row_y(row)};
      if (k == 0) {
        const std::string label = fmt::format("{:>{}}", line + 1, digits);
        list->AddText(numbers, numbers->FontSize,
                      ImVec2(at.origin.x, shown.y + (m.line_height - numbers->FontSize) / 2), p.text_muted.packed(),
                      label.c_str());
      }
      draw_row_selection(list, m, state.area, g, shown);
      draw_row_text(list, mono, m, shown.text, from, to, ImVec2(g.left, shown.y), text_colour);
    }
  }
}

// The cursor's bar, while the text has the focus and the bar is in view.
void draw_cursor(ImDrawList* list, EditorState& state, const TextMetrics& m, const AreaPlaces& at) {
  if (!state.area.focused) return;
  const TextPlace place = place_of_byte(state, m, state.area.selection.end);
  const float y = at.g.row_y(place.row);
  if (y + m.line_height >= at.view_top() && y <= at.view_bottom())
    list->AddLine(ImVec2(at.g.left + place.x, y), ImVec2(at.g.left + place.x, y + m.line_height - 1),
                  ImGui::GetColorU32(ImGuiCol_Text), 1.0f);
}

}  // namespace

std::size_t text_area_row(const ThemeColors& p, EditorState& state, std::optional<std::size_t>& cursor) {
  const TextMetrics& m = metrics_for(font(TextStyle::Monospace));
  const std::size_t lines = text_lines(state);
  const AreaPlaces at = place_area(state, m, lines);
  const bool hovered = take_input(state, m, at);
  const std::size_t rows = text_rows(state);
  const float content_height = place_text_item(state, at, rows, hovered);
  ImDrawList* list = ImGui::GetWindowDrawList();
  draw_rule_and_field(list, p, at, content_height);
  draw_rows_in_view(list, p, state, m, at, lines, rows);
  draw_cursor(list, state, m, at);
  cursor = state.area.selection.end;
  return lines;
}

}  // namespace bl
