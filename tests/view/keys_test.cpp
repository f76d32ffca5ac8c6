#include "support/imgui_harness.h"
#include "view/keys.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace bl {

TEST(Keys, AMatchedKeyIsTakenOnceAndOnlyWithItsModifiers) {
  ImguiHarness ui;
  int plain = 0, ctrl = 0, later = 0;
  auto body = [&] {
    plain += take_key(Key::F5, {});
    ctrl += take_key(Key::F5, {.ctrl = true});
    later += key_pressed(Key::F5);  // a later widget no longer sees it
  };
  ui.press_key(Key::F5, {}, body);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(ctrl, 0);
  EXPECT_EQ(later, 0);
  ui.press_key(Key::F5, {.ctrl = true}, body);
  EXPECT_EQ(plain, 1);
  EXPECT_EQ(ctrl, 1);
  EXPECT_EQ(later, 0);
  int seen = 0;
  ui.press_key(Key::F6, {}, [&] { seen += key_pressed(Key::F6); });  // down edge only
  EXPECT_EQ(seen, 1);
}

// Ctrl exactly as asked; Shift and Alt held when asked, ignored when not.
TEST(Keys, ModifiersMatchLogically) {
  struct Case {
    Mods held;
    KeyMods asked;
    bool taken;
  } cases[] = {
      {{}, {}, true},
      {{.shift = true}, {}, true},
      {{.alt = true}, {}, true},
      {{.shift = true, .alt = true}, {}, true},
      {{.ctrl = true}, {}, false},
      {{}, {.ctrl = true}, false},
      {{.ctrl = true, .shift = true}, {.ctrl = true}, true},
      {{.ctrl = true}, {.ctrl = true, .shift = true}, false},
      {{}, {.alt = true}, false},
      {{.alt = true, .super = true}, {.alt = true}, true},
  };
  ImguiHarness ui;
  for (const Case& c : cases) {
    bool taken = false;
    bool seen_after = true;
    ui.press_key(Key::F4, c.held, [&] {
      const int code = window_key_code(Key::F4);
      if (!ImGui::IsKeyDown(code) || ImGui::GetIO().KeysDownDuration[code] != 0.0f) return;
      taken = take_key(Key::F4, c.asked);
      seen_after = ImGui::IsKeyPressed(code);  // what a widget drawn later reads
    });
    EXPECT_EQ(taken, c.taken) << c.held.ctrl << c.held.shift << c.held.alt << " / " << c.asked.ctrl << c.asked.shift
                              << c.asked.alt;
    EXPECT_EQ(seen_after, !c.taken);
  }
}

TEST(Keys, TypedTextAndTextFieldFocus) {
  ImguiHarness ui;
  std::string typed;
  ui.type_text("a\xC3\xA9\xE2\x82\xAC", [&] { typed = typed_text(); });
  EXPECT_EQ(typed, "a\xC3\xA9\xE2\x82\xAC");
  bool focused = true;
  ui.frame([&] { focused = text_field_focused(); });
  EXPECT_FALSE(focused);
  char buffer[8] = {};
  bool focus = true;
  ui.frames(3, ImguiHarness::in_window([&] {
    focused = text_field_focused();
    if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("f", buffer, sizeof buffer);
  }));
  EXPECT_TRUE(focused);
  // Let go by Enter: the key pressed in the next frame is no longer the field's.
  queue_key(ui.keys(), window_key_code(Key::Enter), true);
  ui.frame(ImguiHarness::in_window([&] { ImGui::InputText("f", buffer, sizeof buffer); }));
  ui.frame([&] { focused = text_field_focused(); });
  EXPECT_FALSE(focused);
}

// Keys and characters typed in one burst keep their order, whichever the frames read them in
// and whether their reader takes a frame's characters before its keys (ImGui's field) or after
// (the editor's text area).
TEST(Keys, KeysAndCharactersOfABurstKeepTheirOrder) {
  struct Typed {
    Key key;
    unsigned character;  // 0: the key types none
  };
  const struct Case {
    const char* typed;
    std::vector<Typed> burst;
    const char* text;
  } cases[] = {
      {"x y Backspace z", {{Key::X, 'x'}, {Key::Y, 'y'}, {Key::Backspace, 0}, {Key::Z, 'z'}}, "xz"},
      {"a b Backspace Backspace c", {{Key::A, 'a'}, {Key::B, 'b'}, {Key::Backspace, 0}, {Key::Backspace, 0}, {Key::C, 'c'}}, "c"},
  };
  const auto queue_burst = [](KeyInput& keys, const std::vector<Typed>& burst) {
    for (const Typed& t : burst) {
      queue_key(keys, window_key_code(t.key), true);
      queue_character(keys, t.character);
      queue_key(keys, window_key_code(t.key), false);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    {
      ImguiHarness ui;
      char buffer[16] = {};
      bool focus = true;
      const auto field = ImguiHarness::in_window([&] {
        if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("f", buffer, sizeof buffer);
      });
      ui.frames(2, field);
      queue_burst(ui.keys(), c.burst);
      ui.frames(16, field);
      EXPECT_STREQ(buffer, c.text) << "ImGui's field";
      EXPECT_FALSE(keys_pending(ui.keys()));
    }
    ImguiHarness ui;
    std::string text;
    queue_burst(ui.keys(), c.burst);
    ui.frames(16, [&] {
      if (take_key(Key::Backspace, {}) && !text.empty()) text.pop_back();
      text += typed_text();
    });
    EXPECT_EQ(text, c.text) << "keys read first";
  }
}

// Transitions reach ImGui in the order they came, one state a frame, and a letter counts with
// the modifiers held at its press, whatever the batches the window system hands them over in
// (each inner list arrives before one frame): as fast typists and xdotool release Ctrl first.
TEST(Keys, ALetterCountsWithTheModifiersHeldAtItsPress) {
  constexpr int ctrl = GLFW_KEY_LEFT_CONTROL;
  const int t = window_key_code(Key::T);
  using Batches = std::vector<std::vector<std::pair<int, bool>>>;
  const struct Case {
    const char* order;
    Batches batches;
    int ctrl_t, plain_t;
  } cases[] = {
      {"C+ T+ T- C- at once", {{{ctrl, true}, {t, true}, {t, false}, {ctrl, false}}}, 1, 0},
      {"C+ T+ C- T- at once", {{{ctrl, true}, {t, true}, {ctrl, false}, {t, false}}}, 1, 0},
      {"C+ | T+ C- | T-", {{{ctrl, true}}, {{t, true}, {ctrl, false}}, {{t, false}}}, 1, 0},
      {"C+ | T+ C- T-", {{{ctrl, true}}, {{t, true}, {ctrl, false}, {t, false}}}, 1, 0},
      {"C+ | T+ T- C-", {{{ctrl, true}}, {{t, true}, {t, false}, {ctrl, false}}}, 1, 0},
      {"C+ T+ | C- | T-", {{{ctrl, true}, {t, true}}, {{ctrl, false}}, {{t, false}}}, 1, 0},
      {"C+ | T+ | C- | T-", {{{ctrl, true}}, {{t, true}}, {{ctrl, false}}, {{t, false}}}, 1, 0},
      {"T+ C+ T- C- at once", {{{t, true}, {ctrl, true}, {t, false}, {ctrl, false}}}, 0, 1},
      {"C+ C- T+ T- at once", {{{ctrl, true}, {ctrl, false}, {t, true}, {t, false}}}, 0, 1},
  };
  for (const Case& c : cases) {
    ImguiHarness ui;
    int ctrl_t = 0, plain_t = 0;
    const auto body = [&] {
      ctrl_t += take_key(Key::T, {.ctrl = true});
      plain_t += take_key(Key::T, {});
    };
    for (const auto& batch : c.batches) {
      for (const auto& [key, down] : batch) queue_key(ui.keys(), key, down);
      ui.frame(body);
    }
    ui.frames(4, body);
    EXPECT_EQ(ctrl_t, c.ctrl_t) << c.order;
    EXPECT_EQ(plain_t, c.plain_t) << c.order;
    EXPECT_FALSE(keys_pending(ui.keys())) << c.order;
  }
}

// A held key, used by whoever reads it, comes back at ImGui's repeat delay and rate.
TEST(Keys, AHeldKeyThatIsTakenRepeats) {
  ImguiHarness ui;
  ImGui::GetIO().DeltaTime = 0.05f;
  int taken = 0;
  queue_key(ui.keys(), window_key_code(Key::Down), true);
  ui.frames(40, [&] { taken += take_key(Key::Down, {}); });  // two seconds held
  EXPECT_GT(taken, 20);
  queue_key(ui.keys(), window_key_code(Key::Down), false);
  ui.frame([] {});
  const int released = taken;
  ui.frames(10, [&] { taken += take_key(Key::Down, {}); });
  EXPECT_EQ(taken, released);
}

// A held key asks for its next frame when ImGui's repeat is due; the sooner of two held keys
// counts, a modifier or a released key asks for none.
TEST(Keys, AHeldKeyAsksForAFrameWhenItsRepeatIsDue) {
  ImguiHarness ui;
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 0.1f;
  io.KeyRepeatDelay = 0.25f;
  io.KeyRepeatRate = 0.04f;
  std::optional<double> due;
  const auto frame = [&] { ui.frame([&] { due = next_key_repeat(ui.keys()); }); };
  queue_key(ui.keys(), GLFW_KEY_LEFT_SHIFT, true);
  frame();
  EXPECT_FALSE(due);
  queue_key(ui.keys(), GLFW_KEY_DOWN, true);
  for (const double expected : {0.25, 0.15, 0.05, 0.03, 0.01}) {  // held 0 to 0.4 s
    frame();
    ASSERT_TRUE(due);
    EXPECT_NEAR(*due, expected, 1e-4);
  }
  queue_key(ui.keys(), GLFW_KEY_PAGE_DOWN, true);  // Down held 0.5 s is due in 0.03 s, Page Down in 0.25
  frame();
  EXPECT_NEAR(due.value_or(-1), 0.03, 1e-4);
  queue_key(ui.keys(), GLFW_KEY_DOWN, false);
  frame();
  EXPECT_NEAR(due.value_or(-1), 0.15, 1e-4);
  queue_key(ui.keys(), GLFW_KEY_PAGE_DOWN, false);
  frame();
  EXPECT_FALSE(due);
}

// A press and release delivered in one event batch: each key is seen pressed once.
TEST(Keys, APressAndReleaseInOneBatchIsSeenOnce) {
  for (const Key key : {Key::Down, Key::F2, Key::K, Key::Escape}) {
    ImguiHarness ui;
    const int code = window_key_code(key);
    queue_key(ui.keys(), GLFW_KEY_LEFT_CONTROL, key == Key::K);
    queue_key(ui.keys(), code, true);
    queue_key(ui.keys(), code, false);
    queue_key(ui.keys(), GLFW_KEY_LEFT_CONTROL, false);
    int seen = 0;
    ui.frames(4, [&] { seen += take_key(key, {.ctrl = key == Key::K}); });
    EXPECT_EQ(seen, 1) << code;
    EXPECT_FALSE(keys_pending(ui.keys()));
    EXPECT_FALSE(ImGui::GetIO().KeysDown[code]);
  }
}

// A window sized to its contents shows a line added in one frame only in the next: that frame
// is owed, and none once the size has caught up.
TEST(Keys, AWindowSizedToItsContentsSettlesAfterTheyChange) {
  ImguiHarness ui;
  int lines = 1;
  bool unsettled = false;
  const auto body = [&] {
    ImGui::Begin("fitted", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("a line of the window");
    ImGui::End();
    unsettled = frame_left_unsettled();
  };
  ui.frames(4, body);
  EXPECT_FALSE(unsettled);
  lines = 2;
  ui.frame(body);
  EXPECT_TRUE(unsettled) << "the added line";
  ui.frame(body);
  EXPECT_FALSE(unsettled);
}

}  // namespace bl
