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

namespace {

// A keyboard layout as the window system shows its keys: the US labels but for `moved`.
KeyLabels layout_of(std::vector<std::pair<int, std::string>> moved) {
  return [moved = std::move(moved)](int code) -> std::string {
    for (const auto& [at, label] : moved)
      if (at == code) return label;
    if (code >= GLFW_KEY_A && code <= GLFW_KEY_Z) return std::string(1, char('a' + code - GLFW_KEY_A));
    if ((code >= GLFW_KEY_0 && code <= GLFW_KEY_9) || code == GLFW_KEY_MINUS || code == GLFW_KEY_EQUAL ||
        code == GLFW_KEY_COMMA || code == GLFW_KEY_SEMICOLON)
      return std::string(1, char(code));
    return "";
  };
}

KeyLabels french() {
  return layout_of({{GLFW_KEY_Q, "a"}, {GLFW_KEY_A, "q"}, {GLFW_KEY_W, "z"}, {GLFW_KEY_Z, "w"},
                    {GLFW_KEY_SEMICOLON, "m"}, {GLFW_KEY_M, ","}, {GLFW_KEY_COMMA, ";"}, {GLFW_KEY_1, "&"},
                    {GLFW_KEY_2, "\xC3\xA9"}, {GLFW_KEY_6, "-"}, {GLFW_KEY_0, "\xC3\xA0"}, {GLFW_KEY_MINUS, ")"}});
}
KeyLabels german() {
  return layout_of({{GLFW_KEY_Y, "z"}, {GLFW_KEY_Z, "y"}, {GLFW_KEY_SEMICOLON, "\xC3\xB6"}, {GLFW_KEY_MINUS, "\xC3\x9F"},
                    {GLFW_KEY_EQUAL, ""}, {GLFW_KEY_RIGHT_BRACKET, "+"}, {GLFW_KEY_SLASH, "-"}});
}
KeyLabels russian() {
  return layout_of({{GLFW_KEY_Q, "\xD0\xB9"}, {GLFW_KEY_A, "\xD1\x84"}, {GLFW_KEY_Z, "\xD1\x8F"}});
}

}  // namespace

// A shortcut is the key that shows its letter or sign in the layout, whatever its position; the
// digits stay on the digit row (a French "-" shares the 6 key, and with Shift that key is 6);
// a layout without Latin letters keeps the US positions.
TEST(Keys, AShortcutIsTheKeyShowingItsLetterInTheLayout) {
  struct Binding {
    Key key;
    KeyMods mods;
  };
  const std::vector<Binding> bindings = {
      {Key::A, {.ctrl = true}},  {Key::Q, {.ctrl = true}},     {Key::W, {.ctrl = true}},
      {Key::Z, {.ctrl = true}},  {Key::Y, {.ctrl = true}},     {Key::M, {.ctrl = true}},
      {Key::Digit6, {.ctrl = true, .shift = true}},            {Key::Minus, {.ctrl = true}},
      {Key::Equal, {.ctrl = true}}, {Key::Digit0, {.ctrl = true}},
  };
  const struct Case {
    const char* name;
    std::function<KeyLabels()> labels;
    int code;
    Mods mods;
    int taken;  // the index in `bindings`, -1 for none
  } cases[] = {
      {"fr: the key labelled A", french, GLFW_KEY_Q, {.ctrl = true}, 0},
      {"fr: the key labelled Q", french, GLFW_KEY_A, {.ctrl = true}, 1},
      {"fr: the key labelled W", french, GLFW_KEY_Z, {.ctrl = true}, 2},
      {"fr: the key labelled Z", french, GLFW_KEY_W, {.ctrl = true}, 3},
      {"fr: the key labelled M", french, GLFW_KEY_SEMICOLON, {.ctrl = true}, 5},
      {"fr: the key labelled ,", french, GLFW_KEY_M, {.ctrl = true}, -1},
      {"fr: the key labelled -", french, GLFW_KEY_6, {.ctrl = true}, 7},
      {"fr: the same key with Shift is 6", french, GLFW_KEY_6, {.ctrl = true, .shift = true}, 6},
      {"fr: the key labelled )", french, GLFW_KEY_MINUS, {.ctrl = true}, -1},
      {"fr: the digit row's 0", french, GLFW_KEY_0, {.ctrl = true}, 9},
      {"fr: =", french, GLFW_KEY_EQUAL, {.ctrl = true}, 8},
      {"de: the key labelled Z", german, GLFW_KEY_Y, {.ctrl = true}, 3},
      {"de: the key labelled Y", german, GLFW_KEY_Z, {.ctrl = true}, 4},
      {"de: the key labelled +", german, GLFW_KEY_RIGHT_BRACKET, {.ctrl = true, .shift = false}, 8},
      {"de: the key labelled -", german, GLFW_KEY_SLASH, {.ctrl = true}, 7},
      {"ru: Q keeps its place", russian, GLFW_KEY_Q, {.ctrl = true}, 1},
      {"ru: Z keeps its place", russian, GLFW_KEY_Z, {.ctrl = true}, 3},
  };
  for (const Case& c : cases) {
    ImguiHarness ui;
    ui.keys().labels = c.labels();
    int taken = -1, count = 0;
    ui.press_key(c.code, c.mods, [&] {
      for (std::size_t i = 0; i < bindings.size(); ++i)
        if (take_key(bindings[i].key, bindings[i].mods)) {
          taken = static_cast<int>(i);
          ++count;
        }
    });
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_LE(count, 1) << c.name;
  }
}

// ImGui's own shortcuts in a field follow the layout too: on a French keyboard the key labelled
// A selects the text, the key labelled Q does not.
TEST(Keys, AFieldsCtrlAIsTheKeyLabelledA) {
  for (const auto& [code, typed_over] : {std::pair{GLFW_KEY_Q, "x"}, std::pair{GLFW_KEY_A, "abcx"}}) {
    ImguiHarness ui;
    ui.keys().labels = french();
    char buffer[16] = "abc";
    bool focus = true;
    const auto field = ImguiHarness::in_window([&] {
      if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("f", buffer, sizeof buffer);
    });
    ui.frames(3, field);
    ui.press_key(GLFW_KEY_END, {}, field);
    ui.press_key(code, {.ctrl = true}, field);
    queue_character(ui.keys(), 'x');
    ui.frames(2, field);
    EXPECT_STREQ(buffer, typed_over) << code;
  }
}

// Characters are read before a Ctrl pressed right after them, and with a field's keyboard a
// burst's text comes in one frame: a letter typed twice in the same instant (the window system
// then drops the second press and keeps its character) before Ctrl+S, and 200 characters.
TEST(Keys, CharactersComeBeforeTheCtrlAfterThemAndABurstInOneFrame) {
  const int q = window_key_code(Key::Q), s = window_key_code(Key::S), ctrl = GLFW_KEY_LEFT_CONTROL;
  const auto q_q_ctrl_s = [&](KeyInput& keys) {
    queue_key(keys, q, true);
    queue_character(keys, 'q');
    queue_key(keys, q, false);
    queue_character(keys, 'q');  // its press dropped
    queue_key(keys, ctrl, true);
    queue_key(keys, s, true);
    queue_key(keys, s, false);
    queue_key(keys, ctrl, false);
  };
  for (const bool text_area : {false, true}) {
    SCOPED_TRACE(text_area ? "a text area's keyboard" : "no field's keyboard");
    ImguiHarness ui;
    std::string text;
    int saves = 0;
    const auto reader = [&] {  // as the editor reads: its keys, then the text typed without Ctrl
      saves += take_key(Key::S, {.ctrl = true});
      if (!held_mods().ctrl) text += typed_text();
      if (text_area) text_area_has_keyboard();
    };
    ui.frame(reader);
    q_q_ctrl_s(ui.keys());
    ui.frames(8, reader);
    EXPECT_EQ(text, "qq");
    EXPECT_EQ(saves, 1);
  }
  ImguiHarness ui;
  char buffer[256] = {};
  bool focus = true;
  const auto field = ImguiHarness::in_window([&] {
    if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("f", buffer, sizeof buffer);
  });
  ui.frames(3, field);
  std::string line;
  while (line.size() < 200) line += "the quick brown fox jumps over the lazy dog ";
  line.resize(200);
  for (const char c : line) {
    const int code = c == ' ' ? GLFW_KEY_SPACE : GLFW_KEY_A + (c - 'a');
    queue_key(ui.keys(), code, true);
    queue_character(ui.keys(), static_cast<unsigned char>(c));
    queue_key(ui.keys(), code, false);
  }
  ui.frame(field);
  EXPECT_EQ(std::string(buffer), line);
  EXPECT_FALSE(keys_pending(ui.keys()));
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
