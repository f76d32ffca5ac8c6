// The small widgets every panel draws with: framed and flat icon buttons, chips and badges,
// the toolbar separator. Each is one ImGui item drawn by hand on the window's draw list.
#include <imgui.h>

#include <algorithm>

#include "view/look.h"

namespace bl {

namespace {

// The icon and text are views, so whatever they point to must outlive the drawing. Sizes in points
// go through pt() before use, while gap is already in pixels. The font may stay null only while
// text is empty.
struct Content {
  std::optional<std::string_view> icon;
  float icon_points = 0;
  std::string_view text;  // the visible part of a label
  ImFont* font = nullptr;
  float gap = 0;          // between icon and text, in pixels
};

// With no "##" find gives npos and substr keeps the whole label. "Save##3" shows "Save", and "##x"
// shows nothing.
std::string_view visible(std::string_view label) { return label.substr(0, label.find("##")); }

// The bl:: prefix is needed because this function hides the outer one of the same name. Empty text
// returns early, so the font is not used and an icon-only widget gets no text height.
ImVec2 text_size(const Content& c) {
  if (c.text.empty()) return ImVec2(0, 0);
  return bl::text_size(c.font, c.text);
}

// The gap counts only when both parts exist, the same rule draw_content follows; if the two
// differed, centred content would sit off centre. An icon of 16 pixels, a gap of 4 and text of 40
// by 14 give 60 by 16.
ImVec2 content_size(const Content& c) {
  const float icon = c.icon ? pt(c.icon_points) : 0.0f;
  const ImVec2 text = text_size(c);
  const float gap = c.icon && !c.text.empty() ? c.gap : 0.0f;
  return ImVec2(icon + gap + text.x, std::max(icon, text.y));
}

// Icon then text, starting at `x`, centred vertically on `centre_y`.
void draw_content(const Content& c, Rgba colour, float x, float centre_y) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (c.icon) {
    const IconImage image = icon_svg(*c.icon, c.icon_points, colour);
    draw_icon(list, image, x, centre_y - image.size / 2);
    x += image.size + (c.text.empty() ? 0.0f : c.gap);
  }
  if (!c.text.empty()) {
    const float height = text_size(c).y;
    // The end pointer is passed because a string_view need not end in a null byte; here the text
    // is often cut in the middle of a label.
    list->AddText(c.font, c.font->FontSize, ImVec2(x, centre_y - height / 2), im_color(colour), c.text.data(),
                  c.text.data() + c.text.size());
  }
}

// An invisible button whose ID is `id` (ImGui label rules, "###" included) and its response.
Response hit_area(std::string_view id, ImVec2 size) {
  // The whole label goes into the ID, hidden part included, so two buttons showing the same text
  // can still differ. IsItemHovered asks about the last item, so it must come before any other
  // item is submitted.
  ImGui::PushID(id.data(), id.data() + id.size());
  Response r;
  r.clicked = ImGui::InvisibleButton("##area", size);
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  return r;
}

Content button_content(std::optional<std::string_view> icon, float icon_points, std::string_view label,
                       bool strong = false) {
  ImFont* face = font(TextStyle::Button);
  // FontSize is in pixels while font() is given points, so dividing by pt(1) converts back: 26
  // pixels at 2 pixels per point ask for 13.
  if (strong) face = font(Face::SansSemiBold, face->FontSize / pt(1));
  return {icon, icon_points, visible(label), face, ImGui::GetStyle().ItemInnerSpacing.x};
}

// The minimum height wins only when the padded content is lower. Content 16 high with a vertical
// padding of 4 needs 24, so a minimum of 26 pixels applies.
ImVec2 button_size(const Content& content, float min_height) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 inner = content_size(content);
  return ImVec2(inner.x + style.FramePadding.x * 2, std::max(pt(min_height), inner.y + style.FramePadding.y * 2));
}

// The hit area is submitted first, because hover state and the item rectangle exist only
// afterwards; frame and content are then painted over it. No other item may come between, or the
// IsItemActive and rectangle calls would describe that one. The active test keeps the border lit
// while the button is held.
Response framed_button(Rgba fill, Rgba tint, std::optional<std::string_view> icon, float icon_points,
                       std::string_view label, float min_height, bool strong = false) {
  const Content content = button_content(icon, icon_points, label, strong);
  const ImVec2 inner = content_size(content);
  const ImVec2 size = button_size(content, min_height);
  const Response r = hit_area(label, size);
  const bool lit = r.hovered || ImGui::IsItemActive();

  const ThemeColors colors = current_colors();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(min, max, im_color(fill), pt(4));
  list->AddRect(min, max, im_color(lit ? colors.accent : colors.border), pt(4), 0, 1.0f);
  // Half the spare width goes on the left: a button 76 wide with content 60 wide starts drawing 8
  // in.
  draw_content(content, tint, min.x + (size.x - inner.x) / 2, (min.y + max.y) / 2);
  return r;
}

}  // namespace

Response icon_label_button(Rgba fill, Rgba tint, std::string_view icon, std::string_view label) {
  return framed_button(fill, tint, icon, 16, label, 24);
}

// Measures without drawing, for layout. The 16 and 24 must match those in icon_label_button, or
// the reserved width will not fit the button.
float icon_label_button_width(std::string_view icon, std::string_view label) {
  return button_size(button_content(icon, 16, label), 24).x;
}

Response icon_text_button(Rgba fill, Rgba tint, std::optional<std::string_view> icon, std::string_view text,
                          bool strong) {
  return framed_button(fill, tint, icon, 14, text, 26, strong);
}

// The 14, the 26 and the strong flag must match icon_text_button, since the semibold face can
// change the text width.
float icon_text_button_width(std::optional<std::string_view> icon, std::string_view text, bool strong) {
  return button_size(button_content(icon, 14, text, strong), 26).x;
}

// The icon string doubles as the ID, so two buttons with the same icon in one window need a PushID
// around them. The image is fetched first because a large icon widens the square beyond pt(20).
Response flat_icon_button(std::string_view icon, Rgba tint, float icon_points) {
  const IconImage image = icon_svg(icon, icon_points, tint);
  const float side = std::max(pt(20), image.size);
  const Response r = hit_area(icon, ImVec2(side, side));
  const ImVec2 min = ImGui::GetItemRectMin();
  draw_icon(ImGui::GetWindowDrawList(), image, min.x + (side - image.size) / 2, min.y + (side - image.size) / 2);
  return r;
}

void spinner(Rgba colour) {
  const float size = ImGui::GetFrameHeight();
  // The cursor is read before Dummy, which moves it on to the next item.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const float radius = size * 0.3f;
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  // The angle comes from the clock, so no state is kept between frames. At 6 radians a second a
  // turn takes about 1.05 seconds; the arc spans 4.5 radians, leaving a gap of about 1.8.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(centre, radius, start, start + 4.5f, 24);
  list->PathStroke(im_color(colour), 0, pt(2));
}

void vertical_separator(const ThemeColors& colors) {
  const float space = pt(4);
  // The item is 4 + 1 + 4 points wide, and only the middle point is painted.
  ImGui::Dummy(ImVec2(space * 2 + pt(1), pt(18)));
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x + space, min.y), ImVec2(min.x + space + pt(1), max.y),
                                            im_color(colors.border));
}

// A Dummy takes no clicks, so clicked stays false and only hover is reported. The text is shown
// whole: a "##" in it is not cut off as in the buttons.
Response tag_chip(std::optional<std::string_view> icon, Rgba colour, std::string_view text, const ChipFrame& frame) {
  const Content content{icon, 10, text, font(Face::SansRegular, 11.5f), pt(5)};
  const ImVec2 inner = content_size(content);
  const ImVec2 margin(pt(frame.margin_x), pt(frame.margin_y));
  ImGui::Dummy(ImVec2(inner.x + margin.x * 2, inner.y + margin.y * 2));
  const Response r{false, ImGui::IsItemHovered()};
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRectFilled(min, max, im_color(frame.fill), pt(frame.radius));
  draw_content(content, colour, min.x + margin.x, (min.y + max.y) / 2);
  return r;
}

Response badge(std::optional<std::string_view> icon, std::string_view text, Rgba colour, Rgba fill) {
  return tag_chip(icon, colour, text, ChipFrame{fill});
}

}  // namespace bl
