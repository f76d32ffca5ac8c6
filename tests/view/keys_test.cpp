#include "support/imgui_harness.h"
#include "view/keys.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

TEST(Keys, AMatchedKeyIsTakenOnceAndOnlyWithItsModifiers) {
  ImguiHarness ui;
  int plain = 0, ctrl = 0, later = 0;
  auto body = [&] {
    plain += take_key(GLFW_KEY_F5, {});
    ctrl += take_key(GLFW_KEY_F5, {.ctrl = true});
    later += key_pressed(GLFW_KEY_F5);  // a later widget no longer sees it
  };
  ui.press_key(GLFW_KEY_F5, {}, body);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(ctrl, 0);
  EXPECT_EQ(later, 0);
  ui.press_key(GLFW_KEY_F5, {.ctrl = true}, body);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(ctrl, 1);
  EXPECT_EQ(later, 0);
  int seen = 0;
  ui.press_key(GLFW_KEY_F6, {}, [&] { seen += key_pressed(GLFW_KEY_F6); });  // down edge only
  EXPECT_EQ(seen, 1);
}
