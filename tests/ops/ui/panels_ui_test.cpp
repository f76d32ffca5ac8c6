// The panels drawn headless: what each of their buttons asks for, and one real copy whose
// conflict is answered through the progress panel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "ops/fake_job.h"
#include "ops/ui/ops_ui.h"
#include "panel_probe.h"
#include "support/temp_dir.h"
#include "view/keys.h"
#include "support/wait.h"

namespace bl {

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

std::string describe(const QueueRequests& r) {
  static constexpr const char* actions[] = {"Overwrite", "OverwriteAll", "Skip", "SkipAll", "Rename", "Cancel"};
  Names parts;
  if (const auto& a = r.answers.conflict_answer) {
    std::string part = fmt::format("conflict {} {}", a->id, actions[static_cast<int>(a->choice.action)]);
    if (a->choice.action == ConflictAction::Rename) part += " " + a->choice.new_name;
    parts.push_back(part);
  }
  if (const auto& a = r.answers.trash_answer) parts.push_back(fmt::format("trash {} {}", a->id, int(a->choice)));
  for (auto id : r.cancel) parts.push_back(fmt::format("cancel {}", id));
  for (auto id : r.start_now) parts.push_back(fmt::format("start {}", id));
  for (auto id : r.toggle_pause) parts.push_back(fmt::format("pause {}", id));
  for (auto [id, step] : r.reorder) parts.push_back(fmt::format("reorder {} {}", id, step));
  for (auto id : r.dismiss) parts.push_back(fmt::format("dismiss {}", id));
  if (r.answers.pause_all) parts.push_back("pause_all");
  if (r.answers.clear_finished) parts.push_back("clear_finished");
  if (r.close) parts.push_back("close");
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string describe(const JournalRequests& r) {
  Names parts;
  if (r.undo) parts.push_back(fmt::format("undo {}", *r.undo));
  if (r.close) parts.push_back("close");
  return fmt::format("{}", fmt::join(parts, ", "));
}

// A panel in a window covering the harness display; the requests of every frame are noted
// and, when `apply` is set, applied right after the panel as the frame step does.
struct Scene {
  ImguiHarness ui{Theme::Dark, 15.0f, 1.0f, ImVec2(1000, 520)};
  OpsState ops;
  OpsTime now = t0() + 3s;
  bool apply = false;
  std::string noted;

  void note(std::string text) {
    if (!text.empty()) noted = std::move(text);
  }
  std::string take() { return std::exchange(noted, {}); }
  Rect area() const { return {ImVec2(0, 0), ImVec2(1000, 520)}; }

  ImguiHarness::Body progress() {
    return ImguiHarness::in_window([this] {
      QueueRequests r;
      op_progress_panel(ops.queue, current_colors(), r, now);
      note(describe(r));
      if (apply) apply_requests_to_queue(ops.queue, r, now);
    });
  }
  ImguiHarness::Body queue() {
    return ImguiHarness::in_window([this] {
      QueueRequests r;
      ops_queue_panel(ops.queue, current_colors(), queue_counts(ops.queue), r, now);
      note(describe(r));
    });
  }
  ImguiHarness::Body journal() {
    return ImguiHarness::in_window([this] {
      JournalRequests r;
      journal_panel(current_colors(), ops.journal, newest_not_undone(ops.journal), r, now);
      note(describe(r));
    });
  }

  std::map<std::string, ImVec2> effects(const ImguiHarness::Body& body) {
    return click_effects(ui, body, probe_items(ui, body, area()), [this] { return take(); });
  }

  // #1 runs on /mnt/a, #2 waits for it, #3 runs and asks about /dst/a.txt, #4 has finished.
  void four_states() {
    enqueue_fake(ops, {"/mnt/a/1"}, t0());
    enqueue_fake(ops, {"/mnt/a/2"}, t0());
    enqueue_fake(ops, {"server/h_21/3"}, t0());
    enqueue_fake(ops, {"server/h_21/4"}, t0());
    ops.queue[0].files_total = 4;
    ops.queue[0].files_done = 1;
    ops.queue[0].bytes_total = 4 << 20;
    ops.queue[0].bytes_done = 1 << 20;
    ops.queue[2].conflict = "/dst/a.txt";
    ops.queue[2].new_name = "a.txt";
    ops.queue[3].finished = true;
    ops.queue[3].files_done = 2;
    ops.queue[3].errors.push_back({"/src/b", "Permission denied (os error 13)"});
  }
};

std::set<ImU32> colours_drawn(ImguiHarness& ui) {
  std::set<ImU32> out;
  const ImDrawData* data = ui.draw_data();
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) out.insert(v.col);
  return out;
}

template <class Done>
bool poll_until(OpsState& ops, Done done) {
  return wait_until([&] {
    poll_queue(ops, OpsClock::now());
    return done();
  });
}

}  // namespace

TEST(PanelsUi, ProgressPanelButtons) {
  ScopedLang english(1);
  Scene s;
  s.four_states();
  const auto body = s.progress();
  const auto effects = s.effects(body);
  EXPECT_EQ(effect_names(effects), (Names{"cancel 1", "cancel 2", "conflict 3 Cancel", "conflict 3 Overwrite",
                                          "conflict 3 OverwriteAll", "conflict 3 Rename a.txt", "conflict 3 Skip",
                                          "conflict 3 SkipAll", "dismiss 4", "pause 1"}));

  // Rename carries the field's text at the moment of the click, an emptied one too.
  auto& asking = s.ops.queue[2];
  const std::vector<ProbedItem> items = probe_items(s.ui, body, s.area());
  const auto field = std::ranges::find_if(items, [&](const ProbedItem& item) {
    return std::ranges::none_of(effects, [&](const auto& e) { return e.second.x == item.point.x && e.second.y == item.point.y; });
  });
  ASSERT_NE(field, items.end()) << "the new-name field";
  s.ui.click(field->point, body);
  s.ui.type_text("x", body);
  s.ui.click(ImVec2(-100, -100), body);
  EXPECT_EQ(asking.new_name, "a.txtx");
  s.ui.click(effects.at("conflict 3 Rename a.txt"), body);
  EXPECT_EQ(s.take(), "conflict 3 Rename a.txtx");
  asking.new_name.clear();
  s.ui.click(effects.at("conflict 3 Rename a.txt"), body);
  EXPECT_EQ(s.take(), "conflict 3 Rename ");

  // Applied: a dismissed entry leaves at once, a question goes in the frame of its answer.
  s.apply = true;
  s.ui.click(effects.at("dismiss 4"), body);
  EXPECT_EQ(s.ops.queue.size(), 3u);
  s.ui.click(effects.at("conflict 3 Skip"), body);
  EXPECT_FALSE(asking.conflict);
}

// Running or paused ("Paused" shown), the line ends with its Cancel button inside the panel.
TEST(PanelsUi, AProgressLineKeepsCancelInsideThePanelWhenPaused) {
  ScopedLang english(1);
  for (const bool paused : {false, true}) {
    Scene s;
    enqueue_fake(s.ops, {"/mnt/a/1"}, t0());
    s.ops.queue[0].files_total = 1200;
    s.ops.queue[0].files_done = 377;
    s.ops.queue[0].paused = paused;
    const auto effects = s.effects(s.progress());
    EXPECT_EQ(effect_names(effects), (Names{"cancel 1", "pause 1"})) << paused;
    // The probe finds the middle of what can be hovered, within its 8-pixel grid: a button cut by
    // the edge seems narrower.
    const float half = icon_text_button_width(std::nullopt, "Cancel") / 2;
    if (effects.contains("cancel 1")) {
      EXPECT_LE(effects.at("cancel 1").x + half, s.area().max.x - ImGui::GetStyle().WindowPadding.x + 8) << paused;
    }
  }
}

TEST(PanelsUi, QueuePanelButtons) {
  ScopedLang english(1);
  Scene s;
  s.four_states();
  // A row that asks a question offers no pause, and only three answers.
  EXPECT_EQ(effect_names(s.effects(s.queue())),
            (Names{"cancel 1", "cancel 2", "cancel 3", "cancel 4", "clear_finished", "close", "conflict 3 Overwrite",
                   "conflict 3 Rename a.txt", "conflict 3 Skip", "pause 1", "pause_all", "reorder 2 -1",
                   "reorder 2 1", "start 2"}));
}

TEST(PanelsUi, JournalPanelButtonsAndHighlight) {
  ScopedLang english(1);
  Scene s;
  push_journal_entry(s.ops, rename_journal_entry("/a/old", "/a/new", t0()));
  FinishedOperation copy{{PendingJournal::Copy{{"/a/x"}, "/b"}}, 1, true, {}};
  push_journal_entry(s.ops, journal_entry_for_finished_op(copy, t0()));
  FinishedOperation trash{{PendingJournal::Delete{false, {"/a/y"}}}, 1, true, {TrashedEntry{"/a/y", {}}}};
  push_journal_entry(s.ops, journal_entry_for_finished_op(trash, t0()));
  const Rgba highlight = current_colors().accent_bg;

  const auto body = s.journal();
  EXPECT_EQ(effect_names(s.effects(body)), (Names{"close", "undo 1", "undo 3"}));
  s.ui.frame(body);
  EXPECT_TRUE(colours_drawn(s.ui).contains(highlight.packed())) << "the newest entry, a Recycle Bin one, is lit";

  // Once it is undone the newest entry not undone is the copy: nothing is highlighted, and
  // the older rename can still be undone.
  s.ops.journal.back().undone = true;
  EXPECT_EQ(effect_names(s.effects(body)), (Names{"close", "undo 1"}));
  s.ui.frame(body);
  EXPECT_FALSE(colours_drawn(s.ui).contains(highlight.packed()));
}

// The journal's right column is placed with the widths of the frame before: a journal shown
// without input (opened from the palette by keyboard, a new entry) asks for the frame that
// places it, and asks for none once it has settled.
TEST(PanelsUi, AJournalLineAsksForTheFrameThatPlacesItsRightColumn) {
  ScopedLang english(1);
  Scene s;
  bool asked = false;
  const auto body = ImguiHarness::in_window([&] {
    JournalRequests r;
    journal_panel(current_colors(), s.ops.journal, newest_not_undone(s.ops.journal), r, s.now);
    asked = frame_left_unsettled();
  });
  s.ui.frames(3, body);
  EXPECT_FALSE(asked);
  push_journal_entry(s.ops, rename_journal_entry("/a/old", "/a/new", t0()));
  s.ui.frame(body);
  EXPECT_TRUE(asked);
  s.ui.frames(2, body);
  EXPECT_FALSE(asked);
}

// A real copy onto an existing file: the question reaches the panel, "Replace" reaches the
// worker through the panel's request record, and the finished copy becomes a journal entry.
TEST(PanelsUi, RealCopyConflictAnsweredFromTheProgressPanel) {
  ScopedLang english(1);
  TempDir tmp;
  const std::string source = tmp.write("src/a.txt", "new contents").string();
  const std::string target = tmp.write("dst/a.txt", "old").string();
  const std::string destination = (tmp.path() / "dst").string();

  Scene s;
  queue_copy_move(s.ops, OperationKind::Copy, {source}, destination, false, read_mount_table(), OpsClock::now());
  ASSERT_TRUE(poll_until(s.ops, [&] { return s.ops.queue[0].conflict.has_value(); }));
  EXPECT_EQ(conflict_prompt_text(s.ops.queue[0]), "Already exists: " + target);

  s.now = OpsClock::now();
  const auto body = s.progress();
  const auto effects = s.effects(body);  // noted only: nothing reaches the worker yet
  EXPECT_EQ(std::ranges::count_if(effects, [](const auto& e) { return e.first.starts_with("conflict 1 "); }), 6);
  ASSERT_TRUE(effects.contains("conflict 1 Overwrite"));
  EXPECT_TRUE(s.ops.queue[0].conflict);

  s.apply = true;
  s.ui.click(effects.at("conflict 1 Overwrite"), body);
  EXPECT_FALSE(s.ops.queue[0].conflict);
  ASSERT_TRUE(poll_until(s.ops, [&] { return s.ops.queue[0].finished; }));
  EXPECT_FALSE(s.ops.queue[0].cancelled);
  EXPECT_TRUE(s.ops.queue[0].errors.empty());
  EXPECT_EQ(read_file(target), "new contents");
  ASSERT_EQ(s.ops.journal.size(), 1u);
  EXPECT_EQ(s.ops.journal[0].title, "Copy · 1 element(s)");
  EXPECT_EQ(s.ops.journal[0].detail, source + " → " + destination);
}

}  // namespace bl
