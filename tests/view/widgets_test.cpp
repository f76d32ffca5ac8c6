/*
 * Draws single widgets through an ImGui harness and checks their size, their colours and the
 * clicks they report. A test builds its own harness, runs the widget inside a window for two
 * frames, then reads the last item's rectangle or the vertex colours of the frame. Tests that move
 * the pointer keep the window body in a variable, because the same body has to be drawn again at
 * the rectangle recorded earlier.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/imgui_harness.h"
#include "view/view.h"

namespace bl {

namespace {

// The rectangle is overwritten on both frames, so the caller gets that of the second, once the
// window has been laid out. The widget must submit its item last, because last_item is read right
// after it.
Rect draw_once(ImguiHarness& ui, const std::function<void()>& widget) {
  Rect rect;
  ui.frames(2, ImguiHarness::in_window([&] {
    widget();
    rect = ImguiHarness::last_item();
  }));
  return rect;
}

float height(const Rect& r) { return r.max.y - r.min.y; }
float width(const Rect& r) { return r.max.x - r.min.x; }

// Every vertex colour of the last frame.
std::set<ImU32> colours(ImguiHarness& ui) {
  // A set forgets where and how often a colour occurs. Two frames compare equal when they use the
  // same packed colours, alpha included.
  std::set<ImU32> out;
  const ImDrawData* data = ui.draw_data();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) out.insert(v.col);
  }
  return out;
}

}  // namespace

TEST(Widgets, ButtonsReportClicksThroughTheirStableId) {
  ImguiHarness ui;
  const ThemeColors c = current_colors();
  int clicks = 0;
  bool english = false;
  Rect rect;
  auto body = ImguiHarness::in_window([&] {
    // The shown label changes with the language; the ID after ### does not.
    if (icon_label_button(c.transparent, c.text, "languages", english ? "EN###lang" : "FR###lang").clicked) {
      ++clicks;
      // From the next frame on the label reads EN instead of FR. ImGui hashes only the part from
      // ### on, so the second click still meets the same button.
      english = !english;
    }
    rect = ImguiHarness::last_item();
  });
  ui.frames(2, body);
  ui.click(rect.centre(), body);
  EXPECT_EQ(clicks, 1);
  // The body refreshed rect on the frames of the first click, so the centre is right even if the
  // new label has another width.
  ui.click(rect.centre(), body);
  EXPECT_EQ(clicks, 2);
  // 50 to the right of the button's edge: the count has to stay at 2.
  ui.click(ImVec2(rect.max.x + 50, rect.centre().y), body);
  EXPECT_EQ(clicks, 2);
}

TEST(Widgets, MinimumHeightsAndOptionalIcons) {
  ImguiHarness ui;
  const ThemeColors c = current_colors();
  EXPECT_GE(height(draw_once(ui, [&] { icon_label_button(c.transparent, c.text, "languages", "FR"); })), 24);
  const Rect with_icon = draw_once(ui, [&] { icon_text_button(c.accent, c.on_accent, "check", "Connect"); });
  const Rect text_only = draw_once(ui, [&] { icon_text_button(c.accent, c.on_accent, std::nullopt, "Connect"); });
  EXPECT_FLOAT_EQ(height(with_icon), 26);
  EXPECT_FLOAT_EQ(height(text_only), 26);
  // The icon (14) and the gap between icon and text make the difference.
  EXPECT_FLOAT_EQ(width(with_icon) - width(text_only), 14 + ImGui::GetStyle().ItemInnerSpacing.x);
  // The ID part of a label is not drawn, so it takes no width.
  const Rect with_id = draw_once(ui, [&] { icon_text_button(c.accent, c.on_accent, std::nullopt, "Connect###connect"); });
  EXPECT_FLOAT_EQ(width(with_id), width(text_only));
}

TEST(Widgets, SizesScaleWithTheZoom) {
  ImguiHarness ui(Theme::Dark, 15, 2.0f);
  const ThemeColors c = current_colors();
  // With a zoom of 2 the 26 of the test above becomes 52. The 40 below stands for 20 at zoom 1,
  // and the 18 by 36 of the separator for 9 by 18.
  EXPECT_FLOAT_EQ(height(draw_once(ui, [&] { icon_text_button(c.transparent, c.text, std::nullopt, "OK"); })), 52);
  const Rect flat = draw_once(ui, [&] { flat_icon_button("pause", c.text_muted); });
  EXPECT_FLOAT_EQ(width(flat), 40);
  EXPECT_FLOAT_EQ(height(flat), 40);
  const Rect bar = draw_once(ui, [&] { vertical_separator(c); });
  EXPECT_FLOAT_EQ(width(bar), 18);
  EXPECT_FLOAT_EQ(height(bar), 36);
}

TEST(Widgets, FlatIconButtonHasNoBackgroundInAnyState) {
  ImguiHarness ui;
  const ThemeColors c = current_colors();
  Rect rect;
  bool clicked = false;
  auto body = ImguiHarness::in_window([&] {
    // A click is reported in one frame only, so the results are ORed together to survive the
    // frames after it.
    clicked |= flat_icon_button("play", c.accent).clicked;
    rect = ImguiHarness::last_item();
  });
  ui.frames(2, body);
  const std::set<ImU32> at_rest = colours(ui);
  ui.hover(rect.centre(), body);
  EXPECT_EQ(colours(ui), at_rest);
  // The button is pressed by hand instead of with ui.click, so that the colours can be read while
  // it is held down. The pointer still rests on the widget from the hover above.
  ImGui::GetIO().MouseDown[0] = true;
  ui.frame(body);
  EXPECT_EQ(colours(ui), at_rest);
  // An ImGui button reports its click on release by default, hence one more frame before clicked
  // is checked.
  ImGui::GetIO().MouseDown[0] = false;
  ui.frame(body);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(at_rest.count(c.accent.packed()));  // the icon is drawn in its tint
}

TEST(Widgets, FramedButtonOutlineFollowsTheState) {
  ImguiHarness ui;
  const ThemeColors c = current_colors();
  const Rgba fill{40, 50, 60, 255};
  Rect rect;
  auto body = ImguiHarness::in_window([&] {
    icon_text_button(fill, c.text, "check", "Accept");
    rect = ImguiHarness::last_item();
  });
  ui.frames(2, body);
  auto at_rest = colours(ui);
  EXPECT_TRUE(at_rest.count(fill.packed()));
  EXPECT_TRUE(at_rest.count(c.border.packed()));
  // The accent must be missing at rest, or finding it under the pointer would prove nothing. The
  // label is drawn in c.text and so does not bring it in.
  EXPECT_FALSE(at_rest.count(c.accent.packed()));
  ui.hover(rect.centre(), body);
  auto hovered = colours(ui);
  EXPECT_TRUE(hovered.count(fill.packed()));  // the caller's fill in every state
  EXPECT_TRUE(hovered.count(c.accent.packed()));
}

TEST(Widgets, BadgeWithAndWithoutIcon) {
  ImguiHarness ui;
  const ThemeColors c = current_colors();
  const Rect plain = draw_once(ui, [&] { badge(std::nullopt, "Read-only", c.warning, c.accent_bg); });
  const Rect marked = draw_once(ui, [&] { badge("lock", "Read-only", c.warning, c.accent_bg); });
  ImFont* f = font(Face::SansRegular, 11.5f);
  // Measured at the size the font really has, which the expected height below uses as well.
  const float text = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, "Read-only").x;
  EXPECT_FLOAT_EQ(width(plain), text + 14);  // 7 points each side
  EXPECT_FLOAT_EQ(width(marked), text + 14 + 10 + 5);
  EXPECT_FLOAT_EQ(height(plain), f->FontSize + 2);
  // The draw data belongs to the last frame, so this looks at the badge with the icon.
  EXPECT_TRUE(colours(ui).count(c.accent_bg.packed()));

  Rect rect;
  Response seen;
  auto body = ImguiHarness::in_window([&] {
    // seen holds the answer of the latest frame: a badge reports hovering but does not turn a
    // press into a click.
    seen = badge(std::nullopt, "x", c.text, c.hover);
    rect = ImguiHarness::last_item();
  });
  ui.frames(2, body);
  ui.hover(rect.centre(), body);
  EXPECT_TRUE(seen.hovered);
  ui.click(rect.centre(), body);
  EXPECT_FALSE(seen.clicked);
}

TEST(Widgets, DisabledBlockFadesTheColours) {
  ImguiHarness ui;
  const ThemeColors c = current_colors();
  ui.frames(2, ImguiHarness::in_window([&] {
    // BeginDisabled lowers the style's alpha. A fill that follows it is packed with another alpha,
    // so the exact value of the accent no longer occurs.
    ImGui::BeginDisabled();
    icon_text_button(c.accent, c.on_accent, std::nullopt, "Go");
    ImGui::EndDisabled();
  }));
  EXPECT_FALSE(colours(ui).count(c.accent.packed()));
}

}  // namespace bl
