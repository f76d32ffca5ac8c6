// The editor window under a real ImGui context: every state draws, and its buttons ask.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <functional>

#include "editor/ui/editor_ui.h"
#include "support/imgui_harness.h"

namespace bl {
namespace {

EditorState loaded(std::string text) {
  EditorState s;
  s.title = "notes.txt";
  s.subtitle = "/home/u";
  s.buffer = std::move(text);
  s.document = TextDocument{.mixed = true};
  return s;
}

struct Rig {
  ImguiHarness ui{Theme::Dark, 15.0f, 1.0f, ImVec2(1000, 700)};
  EditorState state;
  EditorRequests requests;
  ImguiHarness::Body body() {
    return ImguiHarness::in_window([this] { editor_window(state, requests); });
  }
  // Clicks across the band until `done` holds; false when nothing there made it hold.
  bool click_until(float y0, float y1, float x0, float x1, const std::function<bool()>& done) {
    for (float y = y0; y <= y1; y += 6)
      for (float x = x1; x >= x0; x -= 12) {  // from the right: a row's last button first
        requests = {};
        ui.click(ImVec2(x, y), body());
        if (done()) return true;
      }
    return false;
  }
};

TEST(EditorWindow, EveryStateDrawsForSeveralFrames) {
  UI_LANG = 1;
  std::vector<EditorState> states;
  states.push_back(loaded("line one\nline two\n"));
  EditorState ro = loaded(std::string(5000, 'x'));
  ro.read_only = true;
  ro.read_only_reason = "read-only attribute (R)";
  states.push_back(ro);
  EditorState banner = loaded("x");
  banner.disk_conflict = std::pair{"opened at 01/01/2026 10:00 - 1 B", "on disk at 01/01/2026 10:05 - 6 B"};
  banner.close_prompt = true;
  banner.dirty = true;
  banner.status_note = "sent back - now";
  states.push_back(banner);
  EditorState find = loaded("abcabc");
  find.find_shown = find.replace_shown = true;
  find.find_query = "abc";
  find_matches(find);
  states.push_back(find);
  EditorState go = loaded("a\nb\nc");
  go.goto_shown = true;
  states.push_back(go);
  EditorState big;
  big.content = EditorContent::TooLarge;
  big.too_large_size = 9000000;
  states.push_back(big);
  EditorState not_text;
  not_text.content = EditorContent::NotText;
  states.push_back(not_text);
  for (EditorState& s : states) {
    Rig rig;
    rig.state = s;
    rig.ui.frames(4, rig.body());
    if (s.content == EditorContent::Loaded) { EXPECT_FALSE(rig.state.focus_text); }
    EXPECT_FALSE(rig.requests.close_requested || rig.requests.save_requested || rig.requests.close_now);
  }
}

TEST(EditorWindow, RefusalScreensOfferTheirButtons) {
  UI_LANG = 1;
  Rig big;
  big.state.content = EditorContent::TooLarge;
  big.state.too_large_size = 9000000;
  big.ui.frame(big.body());
  EXPECT_TRUE(big.click_until(60, 200, 10, 400, [&] { return big.requests.system_editor; }));
  EXPECT_TRUE(big.click_until(60, 200, 10, 400, [&] { return big.requests.close_requested; }));
  Rig not_text;
  not_text.state.content = EditorContent::NotText;
  not_text.ui.frame(not_text.body());
  EXPECT_FALSE(not_text.click_until(60, 200, 10, 600, [&] { return not_text.requests.system_editor; }));
}

TEST(EditorWindow, HeaderConfirmationAndBannerButtonsAsk) {
  UI_LANG = 1;
  Rig rig;
  rig.state = loaded("text");
  rig.state.dirty = true;
  rig.state.close_prompt = true;
  rig.state.disk_conflict = std::pair{"a", "b"};
  rig.ui.frame(rig.body());
  EXPECT_TRUE(rig.click_until(8, 30, 700, 995, [&] { return rig.requests.close_requested; }));
  EXPECT_TRUE(rig.click_until(8, 30, 600, 995, [&] { return rig.requests.save_requested; }));
  EXPECT_TRUE(rig.click_until(40, 200, 10, 500, [&] { return rig.requests.reload_requested; }));
  EXPECT_TRUE(rig.click_until(40, 200, 10, 600, [&] { return rig.requests.overwrite_requested; }));
  EXPECT_TRUE(rig.click_until(40, 220, 500, 995, [&] { return rig.requests.close_now; }));
  EXPECT_TRUE(rig.click_until(40, 220, 500, 995, [&] { return !rig.state.close_prompt; }));
  EXPECT_EQ(rig.state.buffer, "text");
  EXPECT_TRUE(rig.state.dirty);
}

TEST(EditorWindow, ReplaceAllFromTheBarAndTypingMarksDirty) {
  UI_LANG = 1;
  Rig rig;
  rig.state = loaded("abcabc");
  rig.state.find_shown = rig.state.replace_shown = true;
  rig.state.find_query = "abc";
  rig.state.replace_text = "x";
  find_matches(rig.state);
  rig.ui.frame(rig.body());
  // The sweep also meets the bar's close button and the header's Search button (which hides the
  // replace row): the bar is put back after each click.
  EXPECT_TRUE(rig.click_until(30, 200, 300, 995, [&] {
    rig.state.find_shown = rig.state.replace_shown = true;
    return rig.state.buffer == "xx";
  })) << rig.state.buffer.str();
  EXPECT_TRUE(rig.state.dirty);

  Rig typing;
  typing.state = loaded("");
  typing.ui.frames(2, typing.body());  // the field takes the focus on the first frame
  typing.ui.type_text("hi", typing.body());
  EXPECT_EQ(typing.state.buffer, "hi");
  EXPECT_TRUE(typing.state.dirty);

  Rig locked;
  locked.state = loaded("");
  locked.state.read_only = true;
  locked.ui.frames(2, locked.body());
  locked.ui.type_text("hi", locked.body());
  EXPECT_EQ(locked.state.buffer, "");
  EXPECT_FALSE(locked.state.dirty);
}

TEST(EditorTextArea, KeysTabClipboardAndUndo) {
  UI_LANG = 1;
  Rig rig;
  rig.state = loaded("one\ntwo");
  rig.state.find_shown = true;  // a field Tab could move to
  const auto body = rig.body();
  rig.ui.frames(2, body);
  rig.ui.press_key(GLFW_KEY_END, {}, body);
  rig.ui.press_key(GLFW_KEY_TAB, {}, body);
  rig.ui.type_text("x", body);
  EXPECT_EQ(rig.state.buffer, "one\tx\ntwo");
  EXPECT_TRUE(rig.state.find_query.empty());
  rig.ui.press_key(GLFW_KEY_HOME, {.shift = true}, body);
  rig.ui.press_key(GLFW_KEY_C, {.ctrl = true}, body);
  EXPECT_STREQ(ImGui::GetClipboardText(), "one\tx");
  rig.ui.press_key(GLFW_KEY_END, {.ctrl = true}, body);
  rig.ui.press_key(GLFW_KEY_V, {.ctrl = true}, body);
  rig.ui.press_key(GLFW_KEY_ENTER, {}, body);
  EXPECT_EQ(rig.state.buffer, "one\tx\ntwoone\tx\n");
  for (int i = 0; i < 3; ++i) rig.ui.press_key(GLFW_KEY_Z, {.ctrl = true}, body);
  EXPECT_EQ(rig.state.buffer, "one\ntwo");  // Enter, the paste, then the tab and x typed together
  rig.ui.press_key(GLFW_KEY_Z, {.ctrl = true, .shift = true}, body);
  EXPECT_EQ(rig.state.buffer, "one\tx\ntwo");
  EXPECT_TRUE(rig.state.dirty);
}

TEST(EditorTextArea, LongLineWrapsAndTheMouseSelectsAcrossItsRows) {
  UI_LANG = 1;
  Rig rig;
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += "word" + std::to_string(i) + " ";
  rig.state = loaded(long_line + "\nshort");
  const auto body = rig.body();
  rig.ui.frames(2, body);
  EXPECT_EQ(text_lines(rig.state), 2u);
  EXPECT_GT(text_rows(rig.state), 8u);  // the long line is broken into rows at the area's width
  float first_row = 0;  // the first y where a click lands inside the text
  for (float y = 20; y < 300 && first_row == 0; y += 3) {
    rig.ui.click(ImVec2(500, y), body);
    if (rig.state.area.selection.end > 0) first_row = y;
  }
  ASSERT_GT(first_row, 0);
  rig.ui.drag(ImVec2(500, first_row), ImVec2(500, first_row + 60), body);
  const TextSelection sel = rig.state.area.selection;
  EXPECT_GT(sel.end, sel.start + 150);  // several rows down
  EXPECT_LT(sel.end, long_line.size());  // and still within the one long line
  EXPECT_EQ(text_cursor_position(rig.state).line, 1u);
  // A double click inside a word selects that word.
  float x = 500;
  for (;; x += 3) {
    rig.ui.click(ImVec2(x, first_row), body);
    const std::size_t at = rig.state.area.selection.end;
    if (rig.state.buffer[at] != ' ' && rig.state.buffer[at - 1] != ' ') break;
  }
  rig.ui.frames(30, body);  // half a second: the clicks above do not count towards the double click
  rig.ui.double_click(ImVec2(x, first_row), body);
  const std::string word = selected_text(rig.state);
  EXPECT_TRUE(word.starts_with("word") && word.find(' ') == std::string::npos) << word;
}

TEST(EditorWindow, GutterWidths) {
  EXPECT_EQ(gutter_width_points(1), 18);
  EXPECT_EQ(gutter_width_points(9), 18);
  EXPECT_EQ(gutter_width_points(10), 26);
}

}  // namespace
}  // namespace bl
