/*
 * Checks that the harness's key presses, typing and clicks reach ImGui as a user's would. Each
 * test runs frames with a small body that records what ImGui reports, and the click tests draw one
 * frame first to learn where the widget is.
 */
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

#include "support/imgui_harness.h"

namespace bl {

// The harness itself: other UI tests rely on its gestures meaning what ImGui means.
TEST(Harness, KeyPressIsSeenInExactlyOneFrameWithItsModifiers) {
  ImguiHarness ui;
  int pressed = 0, with_ctrl = 0;
  auto body = [&] {
    // Repeat is off, so a key held over several frames counts once.
    if (ImGui::IsKeyPressed(GLFW_KEY_F5, false)) {
      ++pressed;
      with_ctrl += ImGui::GetIO().KeyCtrl;
    }
  };
  ui.press_key(GLFW_KEY_F5, {.ctrl = true}, body);
  ui.frames(2, body);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(with_ctrl, 1);
  EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

TEST(Harness, TypingAndClickingDriveRealWidgets) {
  ImguiHarness ui;
  char text[32] = "";
  Rect field;
  auto body = ImguiHarness::in_window([&] {
    ImGui::InputText("##name", text, sizeof text);
    field = ImguiHarness::last_item();
  });
  ui.frame(body);
  ui.click(field.centre(), body);
  ui.type_text("Été", body);
  ui.frame(body);
  EXPECT_STREQ(text, "Été");
  // One press removes the whole "é", which takes two bytes in UTF-8.
  ui.press_key(GLFW_KEY_BACKSPACE, {}, body);
  EXPECT_STREQ(text, "Ét");
}

TEST(Harness, DoubleClickIsOneDoubleClick) {
  ImguiHarness ui;
  int clicks = 0, doubles = 0;
  Rect row;
  auto body = ImguiHarness::in_window([&] {
    if (ImGui::Selectable("row", false, ImGuiSelectableFlags_AllowDoubleClick)) {
      ++clicks;
      doubles += ImGui::IsMouseDoubleClicked(0);
    }
    row = ImguiHarness::last_item();
  });
  ui.frame(body);
  ui.double_click(row.centre(), body);
  EXPECT_EQ(doubles, 1);
  // With AllowDoubleClick the row may report both the single and the double click, so only a
  // minimum is required.
  EXPECT_GE(clicks, 1);
  ui.click(ImVec2(row.centre().x, row.max.y + 200), body, 1);  // a right click elsewhere: nothing
  EXPECT_EQ(doubles, 1);
}

}  // namespace bl
