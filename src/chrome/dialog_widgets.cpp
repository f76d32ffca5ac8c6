// The pieces every dialog is built from: header, separator, footer and its buttons, chips.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "chrome/chrome.h"
#include "chrome/dialog_layout.h"

namespace bl {

namespace {

constexpr float BUTTON_HEIGHT = 26;

// Puts the next item of a row `row_height` high so that it is centred vertically in it.
void centre_in_row(float row_top, float row_height, float item_height) {
  // A 14 px item in a 20 px row starts 3 px down. An item taller than the row starts at its top,
  // as the offset never goes negative.
  ImGui::SetCursorPosY(row_top + std::max(0.0f, (row_height - item_height) / 2));
}

std::optional<std::string_view> button_icon(const FooterButton& button) {
  // This style drops the icon even when the button carries one, while Danger replaces it with the
  // bin.
  if (button.style == ButtonStyle::DangerText) return std::nullopt;
  return button.style == ButtonStyle::Danger ? std::optional<std::string_view>("trash-2") : button.icon;
}

// Must agree with what `dialog_footer` draws for the same style, because the row is positioned
// from these widths before any button exists. For a plain button, `true` leaves out a "##" suffix,
// which ImGui does not draw either.
float footer_button_width(const FooterButton& button) {
  if (button.style != ButtonStyle::Plain) return icon_text_button_width(button_icon(button), button.label, button.strong);
  return ImGui::CalcTextSize(button.label.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace

void vertical_space(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

void spaced_separator(float before, float after) {
  vertical_space(before);
  standard_separator();
  vertical_space(after);
}

void weak_label(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  // Passing the end pointer matters, as a string_view need not end in a null character.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void standard_separator() {
  const float height = pt(6);
  // Read before the Dummy below, which reserves the height and moves the cursor on.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float left = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x;
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  ImGui::Dummy(ImVec2(0, height));
  // Rounded down to a whole pixel so that the one pixel line is not smeared over two rows: a top
  // of 10.4 and a height of 6 give 13.4, so the line fills 13 to 14.
  const float middle = std::floor(top.y + height / 2);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(left, middle), ImVec2(right, middle + 1),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
}

// Call it right after an item and before the next one, `width` wide. With the last item ending at
// 300, a gap of 8 and a width of 100, it needs the content to reach 408; otherwise it does nothing
// and the next item starts a new line. A negative gap means the style's spacing, as it does for
// `SameLine`.
void beside_if_room(float width, float gap) {
  const float spacing = gap < 0 ? ImGui::GetStyle().ItemSpacing.x : gap;
  const float end = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + spacing + width <= end) ImGui::SameLine(0, gap);
}

bool dialog_header(const ThemeColors& colors, std::string_view icon, Rgba tint, std::string_view title) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(9), ImGui::GetStyle().ItemSpacing.y));
  const float row_top = ImGui::GetCursorPosY();
  const float row_height = pt(20);  // the close button

  const IconImage image = icon_svg(icon, 15, tint);
  centre_in_row(row_top, row_height, image.size);
  show_icon(image);

  ImGui::SameLine();
  // The font is pushed before the title is centred, since the line height is that of the current
  // font.
  ImGui::PushFont(font(Face::SansSemiBold, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, colors.text.packed());
  // `SameLine` returns to the icon's height, not to the row's top, so the title sets its own
  // position from `row_top`.
  centre_in_row(row_top, row_height, ImGui::GetTextLineHeight());
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();

  // At the right edge, or just after the title when the title is what makes the window wide.
  ImGui::SameLine();
  const float close_x = right_aligned_x(row_height);
  ImGui::SetCursorPos(ImVec2(close_x, row_top));
  const bool closed = flat_icon_button("x", colors.text_muted, 14).clicked;
  ImGui::PopStyleVar();

  spaced_separator(8, 6);
  return closed;
}

void footer_note(Rgba colour, std::string_view text) { coloured_text(colour, text); }

Response primary_button(const ThemeColors& colors, std::string_view label, std::optional<std::string_view> icon,
                        bool strong) {
  return icon_text_button(colors.accent, colors.on_accent, icon, label, strong);
}

Response secondary_button(const ThemeColors& colors, std::string_view label, std::optional<std::string_view> icon) {
  return icon_text_button(colors.transparent, colors.text, icon, label);
}

Response danger_button(Rgba fill, std::string_view label) { return icon_text_button(fill, ON_DANGER, "trash-2", label); }

// Measures all the buttons first, then places them from right to left, so the first button in the
// list ends up rightmost. The result is an index into the list as passed, not a position on
// screen.
std::optional<std::size_t> dialog_footer(const ThemeColors& colors, std::initializer_list<FooterButton> buttons,
                                         const std::optional<FooterNote>& note) {
  spaced_separator(4, 6);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  std::vector<float> widths;
  float total = 0;
  for (const FooterButton& button : buttons) {
    widths.push_back(footer_button_width(button));
    // Spacing is counted only between buttons: widths of 80 and 60 with a spacing of 8 make 148.
    total += widths.back() + (widths.size() > 1 ? spacing : 0.0f);
  }
  if (note) total += ImGui::CalcTextSize(note->text.c_str()).x + spacing;

  // Laid out from the right edge; a row wider than the window pushes that edge out instead.
  const float left = ImGui::GetWindowContentRegionMin().x;
  float x = std::max(ImGui::GetWindowContentRegionMax().x, left + total);
  const float row_top = ImGui::GetCursorPosY();
  std::optional<std::size_t> clicked;
  std::size_t index = 0;
  for (const FooterButton& button : buttons) {
    // With the right edge at 300, widths of 80 and 60 and a spacing of 8, the first button starts
    // at 220 and the second at 152.
    x -= widths[index];
    if (index > 0) ImGui::SameLine(x);
    else ImGui::SetCursorPosX(x);
    ImGui::BeginDisabled(!button.enabled);
    Response r;
    switch (button.style) {
      case ButtonStyle::Primary: r = primary_button(colors, button.label, button.icon, button.strong); break;
      case ButtonStyle::Secondary: r = secondary_button(colors, button.label, button.icon); break;
      case ButtonStyle::Danger: r = danger_button(colors.danger, button.label); break;
      case ButtonStyle::DangerText: r = icon_text_button(colors.danger, ON_DANGER, std::nullopt, button.label); break;
      case ButtonStyle::Plain: r.clicked = ImGui::Button(button.label.c_str(), ImVec2(0, pt(BUTTON_HEIGHT))); break;
    }
    ImGui::EndDisabled();
    // Checks `enabled` again, so a disabled button is never reported whatever its helper returns.
    if (r.clicked && button.enabled) clicked = index;
    x -= spacing;
    ++index;
  }
  if (note) {
    // Returns to the left edge of the same row; the vertical position is then set from `row_top`
    // to centre the text against the buttons.
    ImGui::SameLine(left);
    centre_in_row(row_top, pt(BUTTON_HEIGHT), ImGui::GetTextLineHeight());
    footer_note(note->colour, note->text);
  }
  return clicked;
}

// ImGui derives each button's identity from its label, so the labels of one row must differ.
bool choice_row(std::span<const Choice> choices, std::uint8_t& selected, const ThemeColors& colors) {
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(2), ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, pt(4));
  ImGui::PushFont(font(Face::MonoMedium, 12.5f));
  bool first = true;
  for (const Choice& choice : choices) {
    if (!first) ImGui::SameLine();
    first = false;
    // Taken before the button runs, so a newly clicked choice shows its highlight from the next
    // frame.
    const bool on = choice.value == selected;
    ImGui::PushStyleColor(ImGuiCol_Text, (on ? colors.text : colors.text_muted).packed());
    ImGui::PushStyleColor(ImGuiCol_Button, (on ? colors.accent_bg : colors.transparent).packed());
    // Clicking the choice already selected reports no change.
    if (ImGui::Button(choice.label.c_str(), ImVec2(0, pt(BUTTON_HEIGHT))) && !on) {
      selected = choice.value;
      changed = true;
    }
    ImGui::PopStyleColor(2);
  }
  ImGui::PopFont();
  ImGui::PopStyleVar(2);
  return changed;
}

}  // namespace bl
