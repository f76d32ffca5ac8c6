// The search window in real ImGui frames; its requests taken by the state as the application does.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "platform/local_fs.h"
#include "support/imgui_harness.h"
#include "support/temp_dir.h"
#include "tools/ui/tools_ui.h"
#include "support/wait.h"

namespace bl {
namespace {

// Separate bits, so that one call can carry several requests of the same frame: asks(Cancel |
// Start) passes 3, which sets start and cancel and leaves close false.
enum Ask : unsigned { Start = 1, Cancel = 2, Close = 4 };
SearchRequests asks(unsigned which) {
  SearchRequests r;
  r.start = which & Start;
  r.cancel = which & Cancel;
  r.close = which & Close;
  return r;
}

struct SearchUi : ::testing::Test {
  ImguiHarness ui;
  TempDir dir;
  SearchState state;
  std::vector<SearchOutcome> outcomes;
  bool can_open_at_line = true;
  std::string drawn;

  // The expected texts below are English, so the language is set here and a test that changes it
  // does so for itself. dir is declared before state and so exists when its path becomes the
  // folder to search.
  SearchUi() {
    UI_LANG = 1;
    state = new_search_state(dir.str());
  }
  ImguiHarness::Body body() {
    // Each frame is logged as text to the clipboard and read back into drawn. The clipboard is
    // emptied first because ImGui leaves it alone when nothing was logged, and drawn would then
    // keep the text of the frame before.
    return [this] {
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      SearchRequests requests;
      search_window(state, requests, can_open_at_line);
      // One outcome is added per frame, so a click or a double click spread over several frames
      // leaves its request somewhere in this list.
      outcomes.push_back(take(std::move(requests)));
      ImGui::LogFinish();
      drawn = ImGui::GetClipboardText();
    };
  }
  // Polls until the run's Done has been applied.
  void finish() {
    // The run is dropped by poll_search, not by drawing, so the loop draws nothing; the frame
    // after it is what brings drawn up to the final state.
    wait_until([&] {
      poll_search(state);
      return !state.run;
    });
    ASSERT_FALSE(state.run);
    ui.frame(body());
  }
  // Matched by part of the name because ImGui builds a child window's full name from its parent's
  // name and an id. It returns null until the search window has been drawn once, so a test draws a
  // frame before it asks for a click position.
  static ImGuiWindow* results_child() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).find("search_results") != std::string_view::npos) return w;
    return nullptr;
  }
  // The Search button: at the left of the row above the separator and the results.
  ImVec2 search_button() const {
    const ImGuiWindow* child = results_child();
    return ImVec2(child->Pos.x + pt(20), child->Pos.y - pt(6) - ImGui::GetStyle().ItemSpacing.y - pt(13));
  }
  // Measured from the child's top left corner, so the point follows the layout when the controls
  // above the results change height.
  ImVec2 first_row() const {
    const ImGuiWindow* child = results_child();
    return ImVec2(child->Pos.x + pt(40), child->Pos.y + pt(8));
  }
  bool shows(const std::string& text) const { return drawn.find(text) != std::string::npos; }
  // The requests taken as the application takes them, the disk answering for Start's folder at once.
  SearchOutcome take(SearchRequests requests) {
    SearchOutcome out = take_search_requests(state, std::move(requests));
    // The message is replaced only when a Start asks for a folder check; a Cancel or Close alone
    // leaves the earlier one in place.
    if (out.check_folder) message = start_search_in(state, *out.check_folder, is_folder(*out.check_folder));
    return out;
  }
  std::optional<std::pair<std::string, std::string>> message;  // the last Start's message box
};

TEST_F(SearchUi, TheSearchButtonRunsAndTheCountLineFollows) {
  for (int i = 0; i < 5; ++i) dir.write("f" + std::to_string(i) + ".txt", "nothing here\n");
  // Frames come before the click because search_button() needs the results child to exist, and
  // they also show that no count line stands there before a first search.
  ui.frames(2, body());
  EXPECT_FALSE(shows("result(s) out of"));
  state.folder_text = "  " + dir.str() + "\t";  // blanks around the folder are dropped
  state.content_text = "absent";
  ui.click(search_button(), body());
  EXPECT_TRUE(state.running);
  finish();
  EXPECT_TRUE(shows("0 result(s) out of 5 file(s)")) << drawn;
  EXPECT_EQ(state.root, dir.str());
}

// Past what a window could list, hits are counted only, and the count says how many more.
TEST_F(SearchUi, HitsPastTheListAreCountedAndSaidInBothLanguages) {
  std::string text;
  // Each line is one hit, so the file gives 100007 of them: 100000 are kept and 7 are only
  // counted.
  for (std::uint64_t i = 0; i < MOST_KEPT_HITS + 7; ++i) text += "x\n";
  dir.write("many.txt", text);
  state.content_text = "x";
  take(asks(Start));
  // Not drawn yet: ImGui's log, which the test reads, makes the list draw every row.
  ASSERT_TRUE(wait_until([&] { return !poll_search(state); }));
  EXPECT_EQ(state.results.size(), MOST_KEPT_HITS);
  EXPECT_EQ(state.hits, MOST_KEPT_HITS + 7);
  EXPECT_EQ(hit_path(state.folders, state.results.back()), dir.str() + "/many.txt");
  EXPECT_EQ(state.results.back().line, MOST_KEPT_HITS);
  // Two rows are cheap to draw. The count of unlisted hits follows the list's size, so the line
  // reads 100007 - 2 = 100005 more.
  state.results.resize(2);
  ui.frame(body());
  EXPECT_TRUE(shows("100007 result(s) out of 1 file(s), 100005 more hits not listed")) << drawn;
  UI_LANG = 0;
  ui.frame(body());
  EXPECT_TRUE(shows("100007 resultat(s) sur 1 fichier(s), 100005 autres resultats non listes")) << drawn;
}

TEST_F(SearchUi, AFolderThatIsNotOneGivesTheMessageAndKeepsTheResults) {
  dir.write("a.txt", "");
  ui.frame(body());
  // The hit is planted by hand with the folder entry that its path is put together from; a refused
  // Start must leave it alone.
  state.folders = {{0, "/"}};
  state.results = {{0, "kept", std::nullopt, std::nullopt}};
  state.folder_text = dir.str() + "/a.txt";
  take(asks(Start));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->first, "Search");
  EXPECT_EQ(message->second, "\"" + dir.str() + "/a.txt\" is not an accessible folder.");
  EXPECT_FALSE(state.run);
  EXPECT_EQ(state.results.size(), 1u);
}

// A pattern that does not compile lists nothing and says why, in RE2's words; the next
// search that compiles takes the message away.
TEST_F(SearchUi, APatternThatDoesNotCompileShowsRe2sError) {
  dir.write("a.txt", "x\n");
  state.folders = {{0, "/"}};
  state.results = {{0, "earlier", std::nullopt, std::nullopt}};
  // With a file count and an old hit in place, the check that no count line is drawn shows that
  // the failed search removed it.
  state.files = 1;
  state.use_regex = true;
  // RE2 has neither lookahead nor backreferences, so both patterns fail to compile; the second
  // reads (a)\1 once C++ has taken its own escape.
  for (const auto& [pattern, error] : {std::pair{"(?=x)", "invalid perl operator: (?="},
                                       std::pair{"(a)\\1", "invalid escape sequence: \\1"}}) {
    state.content_text = pattern;
    ui.frame(body());
    ui.click(search_button(), body());
    EXPECT_FALSE(state.running);
    EXPECT_FALSE(state.run);
    EXPECT_TRUE(state.results.empty());
    ui.frame(body());
    EXPECT_TRUE(shows(std::string("Invalid regular expression: ") + error)) << drawn;
    EXPECT_FALSE(shows("result(s) out of"));
  }
  state.content_text = "x";
  take(asks(Start));
  finish();
  EXPECT_FALSE(shows("Invalid regular expression"));
  EXPECT_TRUE(shows("1 result(s) out of 1 file(s)")) << drawn;
}

TEST_F(SearchUi, CancelThenStartInOneFrameRunsOnlyTheNewSearch) {
  for (int i = 0; i < 300; ++i) dir.write("old/" + std::to_string(i) + ".old", "");
  dir.write("new/only.new", "");
  state.folder_text = dir.str() + "/old";
  take(asks(Start));
  // Copied out first, since after the next Start state.run belongs to the new search and the old
  // flag could no longer be reached through it.
  const CancelFlag old_flag = state.run->cancel;
  state.folder_text = dir.str() + "/new";
  // Both requests arrive in one frame. The old flag must end up set and the new run must be live;
  // had Cancel been applied after Start, it would have stopped the new search.
  take(asks(Cancel | Start));
  EXPECT_TRUE(old_flag->load());
  EXPECT_TRUE(state.running);
  finish();
  ASSERT_EQ(state.results.size(), 1u);
  EXPECT_EQ(hit_path(state.folders, state.results[0]), dir.str() + "/new/only.new");
}

TEST_F(SearchUi, CancelKeepsTheRunUntilItsDoneAndCloseStopsIt) {
  for (int i = 0; i < 300; ++i) dir.write(std::to_string(i), "x\n");
  take(asks(Start));
  // Cancel clears running at once, but the run stays until its Done has been polled, which
  // finish() waits for before the next Start.
  take(asks(Cancel));
  EXPECT_FALSE(state.running);
  EXPECT_TRUE(state.run);  // late events still arrive
  finish();
  take(asks(Start));
  const CancelFlag flag = state.run->cancel;
  EXPECT_TRUE(take(asks(Close | Start)).close);
  EXPECT_TRUE(flag->load());
}

TEST_F(SearchUi, DoubleClicksRevealOrOpenAtTheLine) {
  dir.write("sub/notes.txt", "a\nb\nneedle\n");
  ui.frame(body());
  struct Case {
    const char* content;
    bool can_open;
    std::optional<std::pair<std::string, std::string>> reveal;
    std::optional<std::pair<std::string, std::uint32_t>> open;
  } cases[] = {
      {"needle", true, std::nullopt, std::pair{dir.str() + "/sub/notes.txt", 3u}},
      {"", true, std::pair{dir.str() + "/sub", dir.str() + "/sub/notes.txt"}, std::nullopt},
      {"needle", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.content) + (c.can_open ? " editor" : " no editor"));
    can_open_at_line = c.can_open;
    state.content_text = c.content;
    take(asks(Start));
    finish();
    ASSERT_EQ(state.results.size(), 1u);
    ui.frames(40, body());  // past the double-click time of the last case
    // Emptied so that the checks see only what this case's clicks asked for.
    outcomes.clear();
    ui.click(first_row(), body());
    for (const SearchOutcome& out : outcomes) EXPECT_FALSE(out.reveal || out.open_at_line);  // a single click
    ui.frames(40, body());
    ui.double_click(first_row(), body());
    std::optional<std::pair<std::string, std::string>> reveal;
    std::optional<std::pair<std::string, std::uint32_t>> open;
    // The double click takes several frames and most outcomes are empty, so the ones that carry a
    // request are picked out.
    for (const SearchOutcome& out : outcomes) {
      if (out.reveal) reveal = out.reveal;
      if (out.open_at_line) open = out.open_at_line;
    }
    EXPECT_EQ(reveal, c.reveal);
    EXPECT_EQ(open, c.open);
  }
}

}  // namespace
}  // namespace bl
