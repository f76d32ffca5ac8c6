// The editor's find and go-to bars and the helpers the window's pieces share.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>

#include "editor/ui/parts.h"
#include "view/keys.h"

namespace bl {

namespace {

// Only framed() changes this and group_offset, and it puts both back after the body; outside a
// frame they are 0.
float frame_inset = 0;  // pixels between the window's right edge and the current frame's inner edge
float group_offset = 0;  // where the current frame's group starts; SameLine counts from there

// Pixels left for a field once `reserve` points are kept for what follows on its row. With one
// pixel to a point, 600 available, an inset of 10 and a reserve of 220 give 370. The floor of 80
// points keeps the field usable in a narrow window, even if the row then runs past the edge.
float row_width_left(float reserve) {
  return std::max(ImGui::GetContentRegionAvail().x - frame_inset - pt(reserve), pt(80));
}

bool mono_field(const char* id, std::string& text, float width, ImGuiInputTextFlags flags = 0) {
  ImGui::PushFont(font(Face::MonoMedium, 12));
  ImGui::SetNextItemWidth(width);
  const bool result = ImGui::InputText(id, &text, flags);
  ImGui::PopFont();
  return result;
}

// The field asked for the keyboard gets it at this drawing.
void focus_if_asked(EditorState& state) {
  // ImGui gives the keyboard to the next item drawn, so this call belongs right before the field.
  // The flag is cleared at once; left set, it would pull the keyboard back every frame.
  if (!state.focus_bar) return;
  ImGui::SetKeyboardFocusHere();
  state.focus_bar = false;
}

// Enter that left the field is the bar's: used up, so nothing else acts on it this frame.
bool enter_pressed_in_last_field() {
  if (field_exit() != FieldExit::Enter) return false;
  consume_key(Key::Enter);
  consume_key(Key::KeypadEnter);
  return true;
}

}  // namespace

static float right_edge() { return ImGui::GetWindowContentRegionMax().x - frame_inset; }

// Inside a group, SameLine adds the group's start to the x it is given, so that start is taken off
// here. With the edge at 590, a group at 18 and an item 20 wide, the result is 552, and the item
// spans 570 to 590. A result of 0 makes SameLine place the item right after the previous one.
float right_aligned(float width) { return std::max(0.0f, right_edge() - width - group_offset); }

bool plain_button(const ThemeColors& p, std::string_view label, std::string_view id) {
  return icon_text_button(Rgba{0, 0, 0, 0}, p.text, std::nullopt, with_stable_id(label, id)).clicked;
}

bool danger_button(const ThemeColors& p, std::string_view label, std::string_view id) {
  return icon_text_button(p.danger, ON_DANGER, std::nullopt, with_stable_id(label, id)).clicked;
}

// The frame's height is known only once the body is drawn, so the body goes into channel 1 and the
// fill and outline into channel 0, which the merge puts underneath. A draw list takes one split at
// a time: the body must not split this one again.
void framed(const FrameLook& look, const std::function<void()>& body) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 margin(pt(10), pt(look.margin_y));
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin.x, start.y + margin.y));
  ImGui::BeginGroup();
  // The body's right-aligned items keep to the frame's inner edge.
  const float saved = frame_inset, saved_offset = group_offset;
  frame_inset += margin.x;
  group_offset = ImGui::GetCursorScreenPos().x - ImGui::GetWindowPos().x;
  body();
  frame_inset = saved;
  group_offset = saved_offset;
  ImGui::EndGroup();
  // The last item is now the group, so its rectangle gives the body's bottom. The right side comes
  // from the width measured at the start, whatever the body's own width.
  const ImVec2 end(right, ImGui::GetItemRectMax().y + margin.y);
  list->ChannelsSetCurrent(0);
  if (look.fill) list->AddRectFilled(start, end, look.fill->packed(), pt(4));
  list->AddRect(start, end, look.outline.packed(), pt(4), 0, 1.0f);
  list->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(start.x, end.y));
  // Moving the cursor alone does not enlarge the window's content; an empty item there makes the
  // frame's bottom margin count.
  ImGui::Dummy(ImVec2(0, 0));
}

void find_bar(const ThemeColors& p, EditorState& state, FindFlags& flags) {
  ImGui::PushID("editor_find");
  show_icon(icon_svg("search", 13, p.accent));
  ImGui::SameLine();
  focus_if_asked(state);
  if (mono_field("##find_query", state.find_query, row_width_left(220))) flags.text_changed = true;
  if (enter_pressed_in_last_field()) {
    (held_mods().shift ? flags.find_previous : flags.find_next) = true;
    state.focus_bar = true;  // Enter left the field: it keeps the keyboard for the next Enter
  }
  ImGui::SameLine();
  // The index counts from 0, so index 2 of 7 matches reads "3 of 7". The count dates from before
  // this frame's edits, which apply_find_flags handles after the bar is drawn.
  if (!state.matches.empty())
    label(font(Face::MonoMedium, 11), p.text_muted,
            fmt::format(fmt::runtime(tr("{} of {}", "{} sur {}")), state.current_match + 1, state.matches.size()));
  else if (!state.find_query.empty())
    label(font(Face::MonoMedium, 11), p.text_muted, tr("0 results", "0 resultat"));
  ImGui::SameLine();
  if (flat_icon_button("chevron-up", p.text_muted, 14).clicked) flags.find_previous = true;
  ImGui::SameLine();
  if (flat_icon_button("chevron-down", p.text_muted, 14).clicked) flags.find_next = true;
  ImGui::SameLine(right_aligned(pt(20)));
  if (flat_icon_button("x", p.text_muted, 13).clicked) state.find_shown = false;

  if (state.replace_shown && !state.read_only) {
    show_icon(icon_svg("replace", 13, p.text_muted));
    ImGui::SameLine();
    const char* one = tr("Replace", "Remplacer");
    const char* all = tr("All", "Tout");
    // The two buttons always fit beside the field.
    const float buttons = icon_text_button_width(std::nullopt, one) + icon_text_button_width(std::nullopt, all) +
                          ImGui::GetStyle().ItemSpacing.x * 3;
    // The result is ignored because the replacement text has no effect on which matches are found.
    mono_field("##replacement", state.replace_text,
               std::max(ImGui::GetContentRegionAvail().x - frame_inset - std::max(buttons, pt(160)), pt(80)));
    ImGui::SameLine();
    if (plain_button(p, one, "replace_one")) flags.replace_one = true;
    ImGui::SameLine();
    if (plain_button(p, all, "replace_all")) flags.replace_all = true;
  }

  // `|=` always evaluates its right side, so the checkbox is drawn even when the query has already
  // set the flag; `||` would skip it.
  flags.text_changed |= ImGui::Checkbox(with_stable_id(tr("Case sensitive", "Respecter la casse"), "case").c_str(),
                                        &state.case_sensitive);
  ImGui::SameLine();
  flags.text_changed |= ImGui::Checkbox(with_stable_id(tr("Regular expression", "Expression reguliere"), "regex").c_str(),
                                        &state.use_regex);
  const char* hint = tr("Escape closes", "Echap ferme");
  ImFont* mono = font(Face::MonoMedium, 11);
  const float hint_width = text_size(mono, hint).x;
  ImGui::SameLine(right_aligned(hint_width));
  label(font(Face::MonoMedium, 11), p.text_muted, hint);
  ImGui::PopID();
}

void apply_find_flags(EditorState& state, const FindFlags& flags) {
  if (flags.text_changed) find_matches(state);
  if (flags.find_next) next_match(state, true);
  if (flags.find_previous) next_match(state, false);
  if (flags.replace_one) replace_one(state);
  if (flags.replace_all) replace_all(state);
}

bool goto_line_bar(const ThemeColors& p, EditorState& state) {
  ImGui::PushID("editor_goto");
  show_icon(icon_svg("corner-down-right", 13, p.accent));
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("Go to line:", "Aller a la ligne :"));
  ImGui::SameLine();
  focus_if_asked(state);
  mono_field("##goto_line", state.goto_line_text, pt(70));
  bool go = enter_pressed_in_last_field();
  ImGui::SameLine();
  // The button has to be drawn even when Enter already asked for the jump, hence `|=`. The typed
  // text is not checked here: the caller passes it on when this returns true.
  go |= icon_text_button(p.accent, p.on_accent, std::nullopt, with_stable_id(tr("Go", "Aller"), "goto_go")).clicked;
  ImGui::SameLine();
  if (flat_icon_button("x", p.text_muted, 13).clicked) state.goto_shown = false;
  ImGui::PopID();
  return go;
}

}  // namespace bl
