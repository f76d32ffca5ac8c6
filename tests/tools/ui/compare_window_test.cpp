// The compare window in real ImGui frames, in each of its states, and its requests applied to
// the state as the application does.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "support/imgui_harness.h"
#include "support/temp_dir.h"
#include "tools/ui/tools_ui.h"
#include "support/wait.h"
#include "tools/compare_settled.h"

namespace bl {
namespace {

// Both sides of every entry built here get this one date, so entries differ by size, status or
// digest, never by time.
constexpr std::uint64_t T0 = 133'000'000'000'000'000;

// Only the first byte is set, so the shortened form on screen is predictable: digest(0xab) shows
// as "ab0000000000", digest(1) as "010000000000".
Sha256Digest digest(std::uint8_t first) {
  Sha256Digest d{};
  d[0] = first;
  return d;
}

// A side given as nullopt stays empty, meaning the file is missing there. The status is taken as
// passed, not worked out from the sizes, so the caller must keep the two consistent.
CompareEntry entry(std::string rel, std::optional<std::uint64_t> left, std::optional<std::uint64_t> right,
                   CompareStatus status) {
  CompareEntry e;
  e.rel_path = std::move(rel);
  if (left) e.left = FileStamp{*left, T0};
  if (right) e.right = FileStamp{*right, T0};
  e.status = status;
  e.action = default_action(status);
  return e;
}

// A finished scan of one entry of each kind, no job running.
CompareState idle_state() {
  CompareState state;
  state.left_root = "/data/left";
  state.right_root = "/data/right";
  state.scanning = false;
  using enum CompareStatus;
  // The tests address these entries by index, so their order matters: 0 same, 1 different, 2 left
  // only, 3 right only. By default two of the four carry a copy action, which the expected action
  // counts rely on.
  state.entries = {entry("same.txt", 10, 10, Same), entry("changed.txt", 1536, 2048, Different),
                   entry("lonely.txt", 512, std::nullopt, LeftOnly), entry("new.txt", std::nullopt, 7, RightOnly)};
  return state;
}

// Draws the window on a state the test edits directly between frames. No worker runs behind it, so
// flags such as scanning or hashing only change when a test or a click changes them.
struct CompareUi : ::testing::Test {
  ImguiHarness ui;
  CompareState state = idle_state();
  // Each frame starts from empty requests, so one raised by an earlier frame of a click would be
  // lost without this sum. It stays set until a test assigns {}.
  CompareRequests asked;  // every request of the frames so far
  std::string drawn;      // the texts of the last frame

  CompareUi() { UI_LANG = 1; }

  // ImGui's log collects the texts of the frame and LogFinish hands them to the clipboard, so the
  // read must come after it. An empty log leaves the clipboard untouched, hence the clearing
  // first: otherwise a frame without text would show the previous one's.
  ImguiHarness::Body window() {
    return [this] {
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      CompareRequests requests;
      compare_window(state, requests);
      merge(requests);
      ImGui::LogFinish();
      drawn = ImGui::GetClipboardText();
    };
  }
  void merge(const CompareRequests& r) {
    asked.close |= r.close;
    asked.cancel_scan |= r.cancel_scan;
    asked.cancel_hashing |= r.cancel_hashing;
    asked.rescan |= r.rescan;
    asked.apply |= r.apply;
    asked.write_sidecars |= r.write_sidecars;
  }
  bool shows(const std::string& text) const { return drawn.find(text) != std::string::npos; }
  // The window must have been drawn at least once, since ImGui finds it by name only from then on.
  // The part from ### on alone makes the id, so the visible title may change with the language.
  Rect window_rect() const {
    const ImGuiWindow* w = ImGui::FindWindowByName("###Comparer / Synchroniser");
    return {w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
  }
  // Must use the same icon and English label as the footer's button, as the click positions to the
  // left of it are measured from this width.
  float apply_width() const { return icon_text_button_width("check", "Apply"); }
};

TEST_F(CompareUi, EachStateDrawsItsTexts) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and work only on the fresh
    // state they are given.
    void (*set)(CompareState&);
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"scanning",
       [](CompareState& s) {
         // Without entries there is no action left to count, hence the "0 action(s) selected"
         // expected below.
         s.entries.clear();
         s.scanning = true;
         s.files_scanned = 250;
       },
       {"Compare / Sync", "Left: /data/left", "Right: /data/right", "250 file(s) scanned...",
        "0 action(s) selected"},
       {"copy(ies)"}},
      {"syncing",
       [](CompareState& s) {
         // The progress comes from these counters while the selection is still counted from the
         // entries: "2 / 5" copies beside the 2 default actions.
         s.syncing = true;
         s.sync_copied = 2;
         s.sync_total = 5;
       },
       {"2 / 5 copy(ies)...", "2 action(s) selected"},
       {"scanned"}},
      {"hashing",
       [](CompareState& s) {
         s.criterion = CompareCriterion::Sha256;
         s.hashing = true;
         s.hash_files_done = 3;
         s.hash_files_total = 4;
         // 1536 / 1024 = 1.5, shown as "1.50 kB".
         s.hash_bytes_done = 1536;
       },
       {"3 / 4 file(s) read - 1.50 kB", "(hashing...)"},
       {"fingerprint(s) computed"}},
      {"hashed",
       [](CompareState& s) {
         s.criterion = CompareCriterion::Sha256;
         // The identical row would otherwise be hidden, and its digest with it.
         s.show_identical = true;
         // Four digests are set in all but "2 fingerprint(s)" is expected: the count is of
         // entries, not of digests.
         s.entries[0].left_digest = s.entries[0].right_digest = digest(0xab);
         s.entries[1].left_digest = digest(1);
         s.entries[1].right_digest = digest(2);
       },
       {"2 fingerprint(s) computed", "identical", "ab0000000000", "different content",
        "010000000000 != 020000000000"},
       {"(hashing...)"}},
      {"size and date",
       [](CompareState&) {},
       {"different", "< left only", "right only >", "1.50 kB", "2 kB", "512 B", "Nothing", "-> Right", "<- Left"},
       {"same.txt", "fingerprint(s)"}},
      {"failed sync",
       [](CompareState& s) {
         // Errors and written side-cars are set together to show that the status line reports the
         // errors and drops the rest.
         s.sync_errors = {{"/data/left/a", "denied"}};
         s.sidecars_written = 4;
       },
       {"1 error(s) during the last sync."},
       {".sha256 file(s) written", "action(s) selected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts over for each case, so that no flag or digest of the one before leaks in.
    state = idle_state();
    c.set(state);
    ui.frames(3, window());
    for (const std::string& text : c.shown) EXPECT_TRUE(shows(text)) << text << "\n" << drawn;
    for (const std::string& text : c.absent) EXPECT_FALSE(shows(text)) << text << "\n" << drawn;
  }
}

TEST_F(CompareUi, IdenticalRowsHideUnderEitherCriterionButNotWhileHashingOrUnreadable) {
  // These two become entries 4 and 5. Both have the status Same, so by size and date they hide
  // just like same.txt.
  state.entries.push_back(entry("pending.bin", 3, 3, CompareStatus::Same));
  state.entries.push_back(entry("broken.bin", 3, 3, CompareStatus::Same));
  ui.frames(2, window());
  EXPECT_FALSE(shows("same.txt"));
  EXPECT_FALSE(shows("pending.bin"));
  state.show_identical = true;
  ui.frame(window());
  EXPECT_TRUE(shows("same.txt"));

  state.show_identical = false;
  state.criterion = CompareCriterion::Sha256;
  // Under Sha256 a row hides only once equal digests prove it. Entry 4 gets none and counts as
  // still hashing; entry 5 has one side unreadable, so it can never be proved identical. Both must
  // stay in view despite their status.
  state.entries[0].left_digest = state.entries[0].right_digest = digest(7);  // same.txt
  state.entries[5].right_digest = digest(7);                                 // broken.bin
  state.entries[5].left_unreadable = true;
  ui.frame(window());
  EXPECT_FALSE(shows("same.txt"));
  EXPECT_TRUE(shows("pending.bin"));
  EXPECT_TRUE(shows("(hashing...)"));
  EXPECT_TRUE(shows("broken.bin"));
  EXPECT_TRUE(shows("(unreadable)"));
  // "changed.txt" has the same dates but no digests: by content it is still being hashed.
  EXPECT_TRUE(shows("changed.txt"));
}

TEST(CompareRules, StatusLinePriorityAndEnableRules) {
  UI_LANG = 1;
  CompareState state = idle_state();
  // The two default actions and this one make the 3 expected below.
  state.entries[0].action = SyncAction::LeftToRight;  // a hidden row still counts
  EXPECT_EQ(compare_status_line(state, selected_actions(state.entries)).text, "3 action(s) selected");
  EXPECT_EQ(compare_status_line(state, selected_actions(state.entries)).tone, CompareTone::Weak);
  // The state is built up without clearing anything, so each step also shows the order of
  // priority: errors win over written side-cars, which win over the selection count.
  state.sidecars_written = 2;
  EXPECT_EQ(compare_status_line(state, selected_actions(state.entries)).text, "2 .sha256 file(s) written.");
  EXPECT_EQ(compare_status_line(state, selected_actions(state.entries)).tone, CompareTone::Success);
  state.sync_errors = {{"a", "x"}, {"b", "y"}};
  EXPECT_EQ(compare_status_line(state, selected_actions(state.entries)).text, "2 error(s) during the last sync.");
  EXPECT_EQ(compare_status_line(state, selected_actions(state.entries)).tone, CompareTone::Failure);

  // The first five fields set up the state, the last three are what the enable rules must answer
  // for it.
  struct Case {
    bool scanning, syncing, hashing, actions, digests;
    bool rescan, apply, sidecars;
  };
  const Case cases[] = {
      {false, false, false, true, true, true, true, true},
      {true, false, false, true, true, false, false, true},
      {false, true, false, true, true, false, false, true},
      {false, false, true, true, true, true, true, false},  // hashing blocks only the side-cars
      {false, false, false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    CompareState s = idle_state();
    s.scanning = c.scanning;
    s.syncing = c.syncing;
    s.hashing = c.hashing;
    if (!c.actions)
      for (CompareEntry& e : s.entries) e.action = SyncAction::None;
    // One digest on one side is enough for the entry to count as hashed.
    if (c.digests) s.entries[1].right_digest = digest(1);
    EXPECT_EQ(compare_can_rescan(s), c.rescan);
    EXPECT_EQ(compare_can_apply(s, selected_actions(s.entries)), c.apply);
    EXPECT_EQ(compare_can_write_sidecars(s, compare_tally(s).hashed), c.sidecars);
  }
}

TEST_F(CompareUi, FooterButtonsAndHeaderCloseRaiseTheirRequests) {
  state.criterion = CompareCriterion::Sha256;
  state.entries[1].left_digest = digest(1);
  // The footer alone: its buttons from the right edge of the row its note ends.
  ImVec2 row;
  // Each frame records the footer's position in row, so a frame has to be drawn before the first
  // click can aim.
  const auto footer = ImguiHarness::in_window([&] {
    CompareRequests requests;
    compare_footer(state, requests, compare_tally(state));
    merge(requests);
    row = ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x, ImguiHarness::last_item().centre().y);
  });
  // Measured leftwards from the right edge: past Apply and the gap, then a little way into the
  // side-car button.
  const float write_at = apply_width() + ImGui::GetStyle().ItemSpacing.x + pt(6);
  ui.frame(footer);
  ui.click(ImVec2(row.x - pt(6), row.y), footer);
  EXPECT_TRUE(asked.apply);
  EXPECT_FALSE(asked.write_sidecars);
  ui.click(ImVec2(row.x - write_at, row.y), footer);
  EXPECT_TRUE(asked.write_sidecars);

  // Disabled: no action selected, and no digest.
  asked = {};
  // Clearing the left digests is enough, as the only one set in this test is on the left of entry
  // 1.
  for (CompareEntry& e : state.entries) {
    e.action = SyncAction::None;
    e.left_digest.reset();
  }
  ui.click(ImVec2(row.x - pt(6), row.y), footer);
  ui.click(ImVec2(row.x - write_at, row.y), footer);
  EXPECT_FALSE(asked.apply || asked.write_sidecars);

  ui.frames(3, window());
  EXPECT_FALSE(asked.close);
  const Rect r = window_rect();
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  // The close button sits in the top right corner, inside the window's padding.
  ui.click(ImVec2(r.max.x - padding.x - pt(10), r.min.y + padding.y + pt(10)), window());
  EXPECT_TRUE(asked.close);
}

TEST_F(CompareUi, RowButtonsRaiseTheirRequests) {
  // Each part drawn alone: where it starts and where its last item lies.
  ImVec2 start;
  Rect last;
  // Fits the criterion row, which also needs the hashed count, to the two-parameter signature that
  // part accepts. It captures nothing, so it converts to a function pointer.
  const auto criterion_row = [](CompareState& s, CompareRequests& out) {
    compare_criterion_row(s, out, compare_tally(s).hashed);
  };
  const auto part = [&](void (*draw)(CompareState&, CompareRequests&)) {
    // draw is copied because the body runs after part has returned and its parameter is gone; the
    // rest refers to locals of the test, which outlive it.
    return ImguiHarness::in_window([&, draw] {
      start = ImGui::GetCursorScreenPos();
      CompareRequests requests;
      draw(state, requests);
      merge(requests);
      last = ImguiHarness::last_item();
    });
  };
  ui.frame(part(compare_options_row));
  ui.click(ImVec2(start.x + pt(20), start.y + pt(12)), part(compare_options_row));
  EXPECT_TRUE(asked.rescan);

  state.scanning = true;
  ui.frame(part(compare_options_row));
  asked = {};
  ui.click(ImVec2(start.x + pt(20), start.y + pt(12)), part(compare_options_row));
  EXPECT_FALSE(asked.rescan);  // disabled while scanning
  // While scanning, the row ends with the cancel button, and last was updated by the frames drawn
  // since.
  ui.click(last.centre(), part(compare_options_row));
  EXPECT_TRUE(asked.cancel_scan);

  state.scanning = false;
  ui.frame(part(criterion_row));
  ui.click(ImVec2(last.max.x - pt(8), last.centre().y), part(criterion_row));
  EXPECT_EQ(state.criterion, CompareCriterion::Sha256);

  state.hashing = true;
  ui.frame(part(criterion_row));
  ui.click(last.centre(), part(criterion_row));
  EXPECT_TRUE(asked.cancel_hashing);
}

TEST_F(CompareUi, ActionChoicesOfferOnlyTheDirectionsWithAFile) {
  struct Case {
    std::size_t index;
    const char* offered;
    const char* not_offered;
    // The action expected from clicking the choice drawn last.
    SyncAction last;
  } cases[] = {
      {2, "-> Right", "<- Left", SyncAction::LeftToRight},
      {3, "<- Left", "-> Right", SyncAction::RightToLeft},
      {1, "<- Left", nullptr, SyncAction::RightToLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(state.entries[c.index].rel_path);
    Rect last;
    CompareEntry& e = state.entries[c.index];
    // A one-sided entry already has its copy action by default, so without this reset the final
    // check would pass even if the click did nothing.
    e.action = SyncAction::None;
    const auto body = ImguiHarness::in_window([&] {
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      sync_action_choices(e);
      last = ImguiHarness::last_item();
      ImGui::LogFinish();
      drawn = ImGui::GetClipboardText();
    });
    ui.frame(body);
    EXPECT_TRUE(shows("Nothing"));
    EXPECT_TRUE(shows(c.offered));
    // nullptr stands for an entry with files on both sides, where both directions are offered; it
    // must not reach shows, which would build a string from it.
    if (c.not_offered) { EXPECT_FALSE(shows(c.not_offered)); }
    ui.click(last.centre(), body);
    EXPECT_EQ(e.action, c.last);
  }
}

// Applying requests, on real folders with real workers.
struct CompareRequestsTest : ::testing::Test {
  TempDir left, right;
  CompareState state;

  CompareRequestsTest() {
    UI_LANG = 1;
    left.write("a.txt", "same");
    right.write("a.txt", "same");
    left.write("only.txt", "left");
    state = open_compare_state(left.str(), right.str());
    settle();
  }
  // A function of its own because ASSERT_TRUE returns from the function it is in, which a
  // constructor does not allow. On failure it leaves settle only, and the test goes on.
  void settle() { ASSERT_TRUE(compare_settled(state)) << "the compare's workers never ended"; }
  // Passes the current criterion as the one before the frame too, so these calls never look like a
  // switch of criterion.
  bool take(CompareRequests r) { return take_compare_requests(state, r, state.criterion); }
};

TEST_F(CompareRequestsTest, SwitchingToSha256HashesOnceAndBackClearsTheCountOnly) {
  state.criterion = CompareCriterion::Sha256;
  EXPECT_FALSE(take_compare_requests(state, {}, CompareCriterion::SizeAndDate));
  EXPECT_TRUE(state.hashing);
  // The flag is shared with the job, so comparing it later tells whether the same job is still in
  // place or a second one replaced it.
  const CancelFlag job = state.hash_events->cancel;
  take({});  // the same criterion as before the frame: no second job
  EXPECT_EQ(state.hash_events->cancel, job);
  settle();
  // Only a.txt is hashed: only.txt has nothing on the right to be compared with.
  EXPECT_EQ(compare_tally(state).hashed, 1u);

  take({.write_sidecars = true});
  settle();
  // One side-car on each side of a.txt.
  EXPECT_EQ(state.sidecars_written, 2u);
  EXPECT_TRUE(std::filesystem::exists(left.path() / "a.txt.sha256"));
  EXPECT_TRUE(std::filesystem::exists(right.path() / "a.txt.sha256"));

  // Back to size and date: the count goes, a running hash job does not.
  state.criterion = CompareCriterion::Sha256;
  rescan_compare(state);
  settle();  // hashed again after the rescan
  state.criterion = CompareCriterion::SizeAndDate;
  state.sidecars_written = 2;
  start_compare_hashing(state);
  take({});
  EXPECT_FALSE(state.sidecars_written);
  EXPECT_TRUE(state.hashing);
}

TEST_F(CompareRequestsTest, CloseStopsEveryJobAndCancelScanWithCloseStopsItOnce) {
  start_compare_sync(state);
  start_compare_hashing(state);
  state.scan_events = start_compare_scan(state.left_root, state.right_root);
  state.scanning = true;
  // These copies keep the flags readable after closing has dropped the jobs from the state.
  const CancelFlag scan = state.scan_events->cancel;
  const CancelFlag hash = state.hash_events->cancel;
  const CancelFlag sync = state.sync_events->cancel;
  EXPECT_TRUE(take({.close = true, .cancel_scan = true}));
  EXPECT_TRUE(scan->load());
  EXPECT_TRUE(hash->load());
  EXPECT_TRUE(sync->load());
  EXPECT_FALSE(state.scan_events);
  EXPECT_FALSE(state.scanning);
  // The window drops its state once closed; the stopped workers drop their flags as they end,
  // so none may still run when the process exits.
  state = CompareState{};
  // A count of 1 means only the test's own copy is left, so the worker has let go of its flag.
  EXPECT_TRUE(wait_until([&] { return scan.use_count() == 1 && hash.use_count() == 1 && sync.use_count() == 1; }));
}

TEST_F(CompareRequestsTest, RescanAndApplyRunOnlyWhenEnabled) {
  // Set by hand with no job behind it, so sync_events stays empty unless the request wrongly
  // starts one.
  state.syncing = true;
  take({.rescan = true, .apply = true});
  EXPECT_FALSE(state.scanning);  // neither a rescan nor a second sync during a sync
  EXPECT_FALSE(state.sync_events);
  state.syncing = false;
  take({.apply = true});
  EXPECT_TRUE(state.syncing);
  settle();  // the sync's end rescans
  EXPECT_TRUE(std::filesystem::exists(right.path() / "only.txt"));
  // Holds for only.txt as well, since the rescan after the sync finds its copy on the right.
  for (const CompareEntry& e : state.entries) EXPECT_EQ(e.status, CompareStatus::Same) << e.rel_path;
}

}  // namespace
}  // namespace bl
