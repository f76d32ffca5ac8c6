// The batch rename dialog in real ImGui frames, its requests applied to an App on real folders.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <thread>

#include "app/actions_fixture.h"
#include "app/await_disk_tasks.h"
#include "app/dialog_disk_reads.h"
#define Rect HarnessRect  // core/host.h, through the fixture, has a Rect of its own
#include "support/hover_probe.h"
#include "support/imgui_harness.h"
#undef Rect
#include "tools/ui/tools_ui.h"
#include "support/growth.h"
#include "support/step_until.h"
#include "app/file_ops.h"
#include "app/undo.h"
#include "support/wait.h"
#include "tools/ui/tools_ui.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

struct BatchRenameUi : ActionsFixture {
  ImguiHarness ui;
  std::vector<FileOpRequest> requests;
  std::string drawn;   // the texts of the last frame
  ImVec2 apply_point;  // on the Apply button: the footer's last item is Cancel or the note

  BatchRenameUi() { UI_LANG = 1; }

  ImguiHarness::Body body() {
    return [this] {
      DialogBodies bodies;
      bodies.batch_rename = [this](DialogOutcome& out, BatchRenameForm& form) {
        batch_rename_window(out, form);
        apply_point = ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - pt(6),
                             ImguiHarness::last_item().centre().y);
      };
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      if (auto request = show_open_dialog(app.dialog, bodies)) {
        requests.push_back(*request);
        apply_file_op(app, *request);
      }
      ImGui::LogFinish();
      drawn = ImGui::GetClipboardText();
    };
  }

  // The dialog on these files of the left folder, as Ctrl+M opens it.
  void open(std::initializer_list<std::string> names) {
    RenameItems items;
    for (const std::string& name : names) {
      if (!fs::exists(left + "/" + name)) dir.write("left/" + name, name);
      items.paths.push_back(left + "/" + name);
    }
    app.dialog = Dialog{Dialog::BatchRename{new_batch_rename(std::move(items), Side::Left)}};
    ui.frames(3, body());
    planned();
  }
  BatchRenameForm& form() { return std::get<Dialog::BatchRename>(app.dialog->value).form; }
  // The dialog's poll and the disk tasks, as the frame logic runs them.
  void logic() {
    ask_dialog_disk_reads(app);
    disk_tasks_step(app);
  }
  // Frames of the logic until the worker's plan of the options shown is in.
  void planned() {
    EXPECT_TRUE(step_until([&] { return !app.dialog || plan_is_current(form()); }, [&] { logic(); }));
    ui.frames(2, body());
  }
  // Tab moves the keyboard focus from field to field: Find, Replace with, Prefix, Suffix; the
  // text typed replaces the field's, Enter leaves it.
  void type_only(int field, const char* text) {
    for (int i = 0; i <= field; ++i) ui.press_key(GLFW_KEY_TAB, {}, body());
    ui.type_text(text, body());
    ui.press_key(GLFW_KEY_ENTER, {}, body());
  }
  void type_into(int field, const char* text) {
    type_only(field, text);
    planned();
  }
  // The click, then the frames until the renames' worker has answered.
  void click_apply() {
    ui.click(apply_point, body());
    await_disk_tasks(app);
  }
  bool shows(const std::string& text) const { return drawn.find(text) != std::string::npos; }
};

// A form on `count` files that do not exist, its plan in.
BatchRenameForm planned_form(std::size_t count) {
  RenameItems items;
  for (std::size_t i = 0; i < count; ++i) items.paths.push_back(fmt::format("/nonexistent/batch/file{:05}.txt", i));
  BatchRenameForm form = new_batch_rename(std::move(items), Side::Left);
  const std::atomic<bool> running{false};
  install_plan(form, form.options, *plan_batch_rename(*form.items, form.options, running));
  return form;
}

constexpr const char* CONFLICT = "Some names conflict (duplicates or an existing file): fix before applying.";

TEST_F(BatchRenameUi, ThePreviewShowsEveryItemAndEnablesApplyWithoutConflict) {
  open({"a.txt", "notes.", "b.txt"});
  EXPECT_TRUE(shows("3 item(s)"));
  EXPECT_TRUE(shows("notes.")) << drawn;
  EXPECT_FALSE(shows(CONFLICT));
  click_apply();
  ASSERT_EQ(requests.size(), 1u);  // only the trailing dot goes
  EXPECT_EQ(requests[0], (FileOpRequest{FileOpRequest::BatchRename{{{left + "/notes.", "notes"}}, Side::Left}}));
  EXPECT_FALSE(app.dialog);
  EXPECT_TRUE(fs::exists(left + "/notes"));
}

TEST_F(BatchRenameUi, TwoEqualNamesMarkBothRowsAndDisableApply) {
  open({"a.txt", "b.txt"});
  type_into(0, "b");
  type_into(1, "a");
  EXPECT_EQ(form().options.find, "b");
  EXPECT_EQ(form().options.replace, "a");
  EXPECT_TRUE(form().plan[0].conflict && form().plan[1].conflict);
  EXPECT_TRUE(shows(CONFLICT)) << drawn;
  click_apply();
  EXPECT_TRUE(requests.empty());
  ASSERT_TRUE(app.dialog);
  type_into(1, "c");  // tabbing in selects the field's text: "c" replaces "a"
  EXPECT_FALSE(shows(CONFLICT));
  click_apply();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(fs::exists(left + "/c.txt"));
}

TEST_F(BatchRenameUi, ApplyRenamesMakesOneJournalEntryAndUndoPutsTheNamesBack) {
  open({"photo.jpg", "scan.txt", "other.txt"});
  type_into(0, "o");
  type_into(1, "0");
  click_apply();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(fs::exists(left + "/ph0t0.jpg"));
  EXPECT_TRUE(fs::exists(left + "/0ther.txt"));
  EXPECT_TRUE(fs::exists(left + "/scan.txt"));
  ASSERT_EQ(app.ops.journal.size(), 1u);
  EXPECT_EQ(app.ops.journal[0].title, "Batch rename · 2 file(s)");
  undo_last(app);  // Ctrl+Z
  await_disk_tasks(app);
  EXPECT_EQ(read_file(left + "/photo.jpg"), "photo.jpg");
  EXPECT_EQ(read_file(left + "/other.txt"), "other.txt");
  EXPECT_FALSE(fs::exists(left + "/ph0t0.jpg"));
}

// The plan is computed on a worker: while the one of the options shown is on its way, Apply
// does nothing (the plan in view is for the options before), and a computation overtaken by
// an edit never becomes the plan.
TEST_F(BatchRenameUi, AnEditDuringAComputationNeverRenamesWithTheOldPlan) {
  open({"a.txt"});
  type_into(2, "old_");
  ASSERT_EQ(form().plan[0].new_name, "old_a.txt");
  HeldDiskWork held(app);
  type_only(2, "mid_");
  logic();
  type_only(2, "new_");
  logic();
  EXPECT_EQ(held.started(), 2);
  EXPECT_TRUE(shows("Computing the new names...")) << drawn;
  ui.click(apply_point, body());  // the click alone: the tasks are held
  EXPECT_TRUE(requests.empty());
  ASSERT_TRUE(app.dialog);
  held.open();
  planned();
  EXPECT_EQ(form().plan[0].new_name, "new_a.txt");
  click_apply();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (FileOpRequest{FileOpRequest::BatchRename{{{left + "/a.txt", "new_a.txt"}}, Side::Left}}));
  EXPECT_EQ(read_file(left + "/new_a.txt"), "a.txt");
  EXPECT_FALSE(fs::exists(left + "/old_a.txt"));
  EXPECT_FALSE(fs::exists(left + "/mid_a.txt"));
}

// A file made after the check is never replaced: its rename is refused and reported.
TEST_F(BatchRenameUi, AFileCreatedAfterTheCheckIsNeverReplaced) {
  open({"a.txt"});
  type_into(2, "new_");
  EXPECT_FALSE(form().plan[0].conflict);
  dir.write("left/new_a.txt", "created later");
  click_apply();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(read_file(left + "/new_a.txt"), "created later");
  EXPECT_EQ(read_file(left + "/a.txt"), "a.txt");
  EXPECT_EQ(message_title(), "Batch rename: errors occurred");
}

// Renames that form no cycle go straight to their names: a file left under a temporary name
// by an earlier version is neither replaced nor in the way.
TEST_F(BatchRenameUi, AStrandedTemporaryNameIsNeverReplaced) {
  dir.write("left/.brisklane_tmp_0", "left by an earlier failure");
  open({"a.txt", "b.txt"});
  type_into(3, "_x");
  click_apply();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(read_file(left + "/.brisklane_tmp_0"), "left by an earlier failure");
  EXPECT_EQ(read_file(left + "/a_x.txt"), "a.txt");
  EXPECT_EQ(read_file(left + "/b_x.txt"), "b.txt");
  EXPECT_FALSE(app.dialog);
}

TEST_F(BatchRenameUi, CancelAndCloseTouchNothing) {
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "close");
    requests.clear();
    open({"a.txt"});
    type_into(2, "p_");
    const HarnessRect w = [] {
      ImGuiWindow* found = ImGui::FindWindowByName("###dialog_batch_rename");
      return HarnessRect{found->Pos, ImVec2(found->Pos.x + found->Size.x, found->Pos.y + found->Size.y)};
    }();
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // Cancel lies left of Apply, whose width the point skips.
    const ImVec2 point = cancel ? ImVec2(apply_point.x - pt(110), apply_point.y)
                                : ImVec2(w.max.x - padding.x - pt(10), w.min.y + padding.y + pt(10));
    ui.click(point, body());
    EXPECT_FALSE(app.dialog);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(fs::exists(left + "/a.txt"));
  }
}

// At its first opening, on many files, the window lies inside the main window and holds its
// footer with every row whole, in a small main window and a large one, and in the small one at
// 150 and 200 %, in both languages.
TEST(BatchRenameWindow, OpensWholeInsideTheMainWindow) {
  for (const auto& [display, zoom] : MAIN_WINDOW_SIZES)
  for (const int lang : {0, 1}) {
    SCOPED_TRACE(testing::Message() << display.x << "x" << display.y << " at " << zoom << (lang ? " in English" : " in French"));
    UI_LANG = lang;
    ImguiHarness ui{Theme::Dark, 15.0f, zoom, display};
    std::optional<Dialog> dialog = Dialog{Dialog::BatchRename{planned_form(40)}};
    HarnessRect window, footer;
    float scroll_max = 0;
    DialogBodies bodies;
    bodies.batch_rename = [&](DialogOutcome& out, BatchRenameForm& f) {
      batch_rename_window(out, f);
      footer = ImguiHarness::last_item();
      scroll_max = ImGui::GetScrollMaxY();
      window = {ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                              ImGui::GetWindowPos().y + ImGui::GetWindowHeight())};
    };
    ui.frames(6, [&] { show_open_dialog(dialog, bodies); });
    EXPECT_GE(window.min.x, 0);
    EXPECT_GE(window.min.y, 0);
    EXPECT_LE(window.max.y, display.y);
    EXPECT_LE(window.max.x, display.x);
    EXPECT_LE(footer.max.y - scroll_max, window.max.y) << "the footer's last item out of reach below the window's edge";
    EXPECT_LE(widest_overhang("###dialog_batch_rename").value_or(99), 1.5f) << "a row is cut at an edge";
  }
}

// Ctrl+M on a whole big folder: a frame of the open dialog draws the rows in view, not the plan.
TEST(BatchRenameWindow, AFrameCostsTheSameWhateverThePlansSize) {
  const double growth = growth_from_1000_to_10000([](std::size_t count) -> std::function<void()> {
    auto ui = std::make_shared<ImguiHarness>();
    auto dialog = std::make_shared<std::optional<Dialog>>();
    *dialog = Dialog{Dialog::BatchRename{planned_form(count)}};
    auto bodies = std::make_shared<DialogBodies>();
    bodies->batch_rename = [](DialogOutcome& out, BatchRenameForm& f) { batch_rename_window(out, f); };
    const ImguiHarness::Body body = [dialog, bodies] { show_open_dialog(*dialog, *bodies); };
    ui->frames(3, body);
    return [ui, body] { ui->frame(body); };
  });
  EXPECT_LT(growth, CONSTANT_GROWTH_BOUND);
}

}  // namespace
}  // namespace bl
