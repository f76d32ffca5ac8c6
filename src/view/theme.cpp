// The palette of both themes, the text sizes, the zoom and the ImGui style built from them.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "view/look.h"

namespace bl {

namespace {

constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
constexpr Rgba CLEAR{0, 0, 0, 0};

constexpr ThemeColors DARK{
    rgb(12, 14, 20),    rgb(18, 20, 28),    CLEAR,           rgb(23, 25, 35),
    rgb(16, 18, 26),    rgb(30, 33, 43),    rgb(241, 243, 247), rgb(125, 131, 148),
    rgb(91, 132, 232),  rgb(12, 14, 20),    rgb(22, 32, 58), rgb(29, 44, 80),
    CLEAR,              rgb(217, 166, 60),  rgb(232, 81, 71), rgb(62, 158, 108),
};
constexpr ThemeColors LIGHT{
    rgb(253, 252, 250), rgb(247, 245, 240), CLEAR,           rgb(241, 243, 247),
    rgb(255, 255, 255), rgb(221, 225, 235), rgb(12, 14, 20), rgb(90, 96, 114),
    rgb(30, 58, 138),   rgb(253, 252, 250), rgb(237, 241, 250), rgb(217, 225, 245),
    CLEAR,              rgb(201, 138, 0),   rgb(200, 50, 42), rgb(19, 122, 78),
};

constexpr std::array<Rgba ThemeColors::*, 16> ENTRIES{
    &ThemeColors::background, &ThemeColors::bar_background, &ThemeColors::transparent,
    &ThemeColors::hover,      &ThemeColors::field,          &ThemeColors::border,
    &ThemeColors::text,       &ThemeColors::text_muted,     &ThemeColors::accent,
    &ThemeColors::on_accent,  &ThemeColors::accent_bg,      &ThemeColors::accent_tint,
    &ThemeColors::transparent_alt, &ThemeColors::warning,   &ThemeColors::danger,
    &ThemeColors::success,
};

ImVec4 with_alpha(Rgba c, float alpha) {
  ImVec4 v = im_vec4(c);
  v.w = alpha;
  return v;
}

// Everything the style sets, at the zoom.
ImGuiStyle build_style(Theme theme, float font_size, float zoom) {
  ImGuiStyle style;
  const bool dark = theme == Theme::Dark;
  if (dark) ImGui::StyleColorsDark(&style);
  else ImGui::StyleColorsLight(&style);
  const ThemeColors c = theme_colors(dark);

  style.ItemSpacing = ImVec2(8, 6);
  style.FramePadding = ImVec2(9, 4);
  style.WindowPadding = ImVec2(10, 10);
  style.ScrollbarSize = 6;
  style.GrabMinSize = 12;
  style.FrameBorderSize = 1;
  style.WindowBorderSize = 1;
  style.FrameRounding = 4;
  style.GrabRounding = 4;
  style.TabRounding = 4;
  style.ScrollbarRounding = 4;
  style.WindowRounding = 10;

  // One family a line. Text fields, check boxes, sliders and combo boxes share the frame
  // colours; selected rows take the header ones; table rows are striped with a clear stripe.
  const std::pair<ImGuiCol, Rgba> colours[] = {
      {ImGuiCol_Text, c.text}, {ImGuiCol_TextDisabled, c.text_muted},
      {ImGuiCol_WindowBg, c.bar_background}, {ImGuiCol_PopupBg, c.bar_background},
      {ImGuiCol_Border, c.border}, {ImGuiCol_BorderShadow, CLEAR},
      {ImGuiCol_Separator, c.border}, {ImGuiCol_SeparatorHovered, c.accent}, {ImGuiCol_SeparatorActive, c.accent},
      {ImGuiCol_FrameBg, c.field}, {ImGuiCol_FrameBgHovered, c.hover}, {ImGuiCol_FrameBgActive, c.accent_bg},
      {ImGuiCol_Button, c.transparent}, {ImGuiCol_ButtonHovered, c.hover}, {ImGuiCol_ButtonActive, c.accent_bg},
      {ImGuiCol_Header, c.accent_bg}, {ImGuiCol_HeaderHovered, c.hover}, {ImGuiCol_HeaderActive, c.accent_bg},
      {ImGuiCol_Tab, c.transparent}, {ImGuiCol_TabHovered, c.hover}, {ImGuiCol_TabActive, c.accent_bg},
      {ImGuiCol_TabUnfocused, c.transparent}, {ImGuiCol_TabUnfocusedActive, c.accent_bg},
      {ImGuiCol_CheckMark, c.accent}, {ImGuiCol_SliderGrab, c.accent}, {ImGuiCol_SliderGrabActive, c.accent},
      {ImGuiCol_TextSelectedBg, c.accent_bg}, {ImGuiCol_NavHighlight, c.accent},
      {ImGuiCol_TableRowBg, CLEAR}, {ImGuiCol_TableRowBgAlt, CLEAR}, {ImGuiCol_TableHeaderBg, c.bar_background},
      {ImGuiCol_TableBorderStrong, c.border}, {ImGuiCol_TableBorderLight, c.border},
      {ImGuiCol_ScrollbarBg, CLEAR},
  };
  ImVec4* col = style.Colors;
  for (const auto& [slot, colour] : colours) col[slot] = im_vec4(colour);
  // A handle in the muted colour rather than the text colour: ImGui has no opacity per
  // pointer position, so it shows at the hovered-area opacity.
  col[ImGuiCol_ScrollbarGrab] = with_alpha(c.text_muted, 0.6f);
  col[ImGuiCol_ScrollbarGrabHovered] = with_alpha(c.text_muted, 1.0f);
  col[ImGuiCol_ScrollbarGrabActive] = with_alpha(c.accent, 1.0f);

  style.ScaleAllSizes(zoom);
  // Interactive rows are at least 24 high: a frame is the body text plus its padding. Set after
  // scaling, which rounds paddings down.
  const float body = text_style_size(TextStyle::Body, font_size) * zoom;
  style.FramePadding.y = std::max(style.FramePadding.y, (24.0f * zoom - body) / 2);
  return style;
}

}  // namespace

const Rgba& ThemeColors::operator[](std::size_t index) const { return this->*ENTRIES.at(index); }

ThemeColors theme_colors(bool dark) { return dark ? DARK : LIGHT; }

bool style_is_dark() { return current_look().theme == Theme::Dark; }

ThemeColors current_colors() { return theme_colors(style_is_dark()); }

float text_style_size(TextStyle style, float f) {
  switch (style) {
    case TextStyle::Small: return std::max(f - 3.0f, 9.0f);
    case TextStyle::Body:
    case TextStyle::Button: return f;
    case TextStyle::Monospace: return f - 1.0f;
    case TextStyle::Heading: return f + 5.0f;
  }
  return f;
}

Face text_style_face(TextStyle style) {
  return style == TextStyle::Monospace ? Face::MonoRegular : Face::SansRegular;
}

float zoom_for_scale(float scale) { return std::isfinite(scale) ? std::clamp(scale, 0.5f, 2.0f) : 1.0f; }

Look::Look() : state(std::make_unique<LookState>()) {}
Look::~Look() {
  // A context still pointing here would reach a dead look.
  if (ImGui::GetCurrentContext() && ImGui::GetIO().UserData == this) ImGui::GetIO().UserData = nullptr;
}

Look& current_look() {
  auto* look = ImGui::GetCurrentContext() ? static_cast<Look*>(ImGui::GetIO().UserData) : nullptr;
  if (!look) {
    std::fputs("view: apply_style was not called on this ImGui context\n", stderr);
    std::abort();
  }
  return *look;
}

float pt(float points) { return points * current_look().zoom; }

void apply_style(Look& look, Theme theme, float font_size, float scale) {
  ImGui::GetIO().UserData = &look;
  LookState& s = *look.state;
  const float display = std::isfinite(look.display_scale) && look.display_scale > 0 ? look.display_scale : 1.0f;
  const float zoom = zoom_for_scale(scale) * display;
  if (zoom != look.zoom || font_size != look.font_size) s.dirty = true;
  look.theme = theme;
  look.font_size = font_size;
  look.zoom = zoom;

  const int t = theme == Theme::Dark ? 0 : 1;
  s.styles[t] = build_style(theme, font_size, zoom);
  ImGui::GetStyle() = s.styles[t];

  // The text styles' fonts are always in the atlas.
  for (TextStyle style : {TextStyle::Small, TextStyle::Body, TextStyle::Monospace, TextStyle::Heading}) {
    font(style);
  }
}

}  // namespace bl
