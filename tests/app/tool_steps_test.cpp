// Opening the tools on the App and carrying out what the search window asked for.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <thread>

#include "app/actions_fixture.h"
#include "app/await_disk_tasks.h"
#include "app/bar_contents.h"
#include "app/dialog_disk_reads.h"
#include "app/disk_tasks.h"
#include "app/fake_host.h"
#include "app/features/compare.h"
#include "app/features/disk_usage.h"
#include "app/features/palette.h"
#include "app/features/search.h"
#include "app/tab_actions.h"
#include "platform/mounts.h"
#include "support/growth.h"
#include "support/select_rows.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {
namespace {

struct ToolSteps : ActionsFixture {
  ToolSteps() { UI_LANG = 1; }
};

TEST_F(ToolSteps, BatchRenameOpensOnTheSelectionAndRefusesArchives) {
  dir.write("left/a.txt", "");
  dir.write("left/notes.", "");
  dir.write("left/other", "");
  select_left({"a.txt", "notes."});
  open_batch_rename(app);
  ASSERT_TRUE(app.dialog);
  const BatchRenameForm& form = std::get<Dialog::BatchRename>(app.dialog->value).form;
  EXPECT_TRUE(form.plan.empty()) << "the plan is the worker's";
  // Each turn first asks for the reads the dialog needs, then takes in what the worker has
  // finished. The form reference points into app.dialog, so it must not be used after the reset
  // below.
  ASSERT_TRUE(step_until([&] { return plan_is_current(form); },
                         [&] {
                           ask_dialog_disk_reads(app);
                           disk_tasks_step(app);
                         }));
  ASSERT_EQ(form.plan.size(), 2u);
  EXPECT_EQ(form.plan[0].new_name, "a.txt");
  // No field of the form was touched, yet the trailing dot of "notes." is dropped, while "a.txt"
  // keeps its name. The unselected "other" has no place in the plan.
  EXPECT_EQ(form.plan[1].new_name, "notes");

  app.dialog.reset();
  tab(Side::Left).location = ArchiveView{"/z.zip", "/ARCHIVE/1", {}};
  open_batch_rename(app);
  EXPECT_EQ(message_title(), "Action not allowed");
  EXPECT_EQ(message_text(), "Read-only browsing inside an archive: create/rename/delete is not supported.");
}

// Ctrl+A then Ctrl+M and the next frame's poll, on the UI thread: each row is selected and
// looked up once, and the new names are left to the worker (held here), so the step stays a
// short walk over the rows.
TEST_F(ToolSteps, CtrlAThenCtrlMOnTheUiThreadGrowsWithTheSelectionAndComputesNoName) {
  HeldDiskWork held(app);
  // The outer call builds the rows for one size and returns the step to run on them, which keeps
  // making the rows apart from the selecting and opening under test. The returned closure copies
  // count because it runs after the outer call has ended.
  const double growth = growth_from_1000_to_10000([&](std::size_t count) -> std::function<void()> {
    app.dialog.reset();
    show_rows(tab(Side::Left), left, count, [](PaneEntry& row, std::size_t i) {
      row.name = fmt::format("f{:06}.txt", i);
      row.is_dir = i == 0;
    });
    return [this, count] {
      select_all(tab(Side::Left));
      open_batch_rename(app);
      ask_dialog_disk_reads(app);
      ASSERT_TRUE(app.dialog);
      const BatchRenameForm& form = std::get<Dialog::BatchRename>(app.dialog->value).form;
      // One flag per selected row, in row order: only row 0 was made a folder, so folders[0] is
      // true and folders[1] false.
      ASSERT_EQ(form.items->folders.size(), count);
      EXPECT_TRUE(form.items->folders[0]);
      EXPECT_FALSE(form.items->folders[1]);
      EXPECT_FALSE(form.items->links[1]);
      EXPECT_TRUE(form.plan.empty());
    };
  });
  // Ten times the rows cost a linear walk about ten times as much and a quadratic one about a
  // hundred times.
  EXPECT_LT(growth, LINEAR_GROWTH_BOUND);
  // Closing the dialog has to come before the step: it is what makes the held computations
  // unwanted.
  app.dialog.reset();
  disk_tasks_step(app);  // the held computations, no longer wanted, are stopped
  EXPECT_TRUE(app.disk_tasks.pending.empty());
}

TEST_F(ToolSteps, BatchRenameWithNothingToRenameOpensNothing) {
  relist(Side::Left);
  open_batch_rename(app);
  EXPECT_FALSE(app.dialog);
}

TEST_F(ToolSteps, SearchOpensOnTheActiveFolderAndReplacesAnEarlierWindow) {
  app.active_side = Side::Right;
  open_search(app);
  ASSERT_TRUE(app.features.search->state);
  EXPECT_EQ(app.features.search->state->folder_text, right);
  // A mask typed into the first window shows whether the second opening starts afresh: it must
  // come back empty.
  app.features.search->state->mask_text = "*.txt";
  open_search(app);
  EXPECT_EQ(app.features.search->state->mask_text, "");
}

// Start's folder is looked at on the disk's worker: while the disk stalls the frames go on and
// nothing changes; then a file gives the message and keeps the results, a folder starts.
TEST_F(ToolSteps, SearchStartAsksTheDiskOnItsWorker) {
  dir.write("right/a.txt", "");
  app.active_side = Side::Right;
  open_search(app);
  app.features.search->state->folders = {{0, "/"}};
  // A made-up result stands for an earlier search; its name tells later whether it was kept or
  // dropped.
  app.features.search->state->results = {{0, "kept", std::nullopt, std::nullopt}};
  // The file comes first: its refusal must leave the made-up result in place, so that the folder's
  // start can then be seen to drop it.
  for (const std::string& folder : {right + "/a.txt", right}) {
    SCOPED_TRACE(folder);
    app.features.search->state->folder_text = folder;
    {
      HeldDiskWork held(app);
      SearchRequests start;
      start.start = true;
      carry_out_search_requests(app, start);
      for (int frame = 0; frame < 3; ++frame) disk_tasks_step(app);
      // Three frames have passed and the question was still put to the worker only once.
      EXPECT_EQ(held.started(), 1);
      EXPECT_FALSE(app.features.search->state->running);
      EXPECT_EQ(app.features.search->state->results.size(), 1u);
      EXPECT_FALSE(app.dialog);
    }
    // The wait stands outside the block because the held work has to be released before it can
    // finish.
    await_disk_tasks(app);
    if (folder != right) {
      EXPECT_EQ(message_text(), "\"" + folder + "\" is not an accessible folder.");
      EXPECT_EQ(app.features.search->state->results.size(), 1u);
      app.dialog.reset();
    }
  }
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(app.features.search->state->root, right);
  ASSERT_TRUE(app.features.search->state->run);
  // The new run may or may not have delivered something by now, so both cases pass; only the
  // made-up result must be gone.
  EXPECT_TRUE(app.features.search->state->results.empty() || app.features.search->state->results.front().name != "kept");
}

TEST_F(ToolSteps, CompareOpensOnBothFoldersAndRefusesPanesThatAreNotLocal) {
  open_compare(app);
  ASSERT_TRUE(app.features.compare->state);
  EXPECT_EQ(app.features.compare->state->left_root, left);
  EXPECT_EQ(app.features.compare->state->right_root, right);
  EXPECT_TRUE(app.features.compare->state->scanning);
  // Opening again stops the earlier compare's scan before replacing it.
  const CancelFlag first = app.features.compare->state->scan_events->cancel;
  open_compare(app);
  // The flag's handle was copied before the second opening, so it can still be read once the state
  // that held it has been replaced.
  EXPECT_TRUE(first->load());
  app.features.compare->state.reset();

  tab(Side::Left).location = ArchiveView{"/z.zip", "/ARCHIVE/1", {}};
  open_compare(app);
  EXPECT_FALSE(app.features.compare->state);
  EXPECT_EQ(message_title(), "Action not allowed");
  EXPECT_EQ(message_text(), "Compare and sync works on local folders only.");
  app.dialog.reset();
  // The left pane is local again, so this refusal comes from the right pane alone: one pane that
  // is not local is enough.
  tab(Side::Left).location = LocalFolder{};
  tab(Side::Right).location = RemoteLocation{};
  open_compare(app);
  EXPECT_FALSE(app.features.compare->state);
  EXPECT_EQ(message_text(), "Compare and sync works on local folders only.");
}

TEST_F(ToolSteps, ThePaletteOpensTheCompareAndTheLogicStepFillsIt) {
  FakeHost host;
  app.context.host = &host;
  dir.write("left/a.txt", "a");
  run_palette_command(app, plain_command(CommandId::CompareSync));
  ASSERT_TRUE(app.features.compare->state);
  // The scan's end reaches the state through the polls, so the condition polls before it looks at
  // scanning.
  wait_until([&] {
    poll_compare_step(app);
    return !app.features.compare->state->scanning;
  });
  ASSERT_EQ(app.features.compare->state->entries.size(), 1u);
  EXPECT_EQ(app.features.compare->state->entries[0].rel_path, "a.txt");
  // The toolbar's button runs the same command.
  app.features.compare->state.reset();
  apply_toolbar_click(app, CommandId::CompareSync);
  // The message text is evaluated only if the check fails, and then shows why the compare was
  // refused.
  EXPECT_TRUE(app.features.compare->state) << message_text();
}

// A sync writes deeper than the watches see: after it the panes showing either root list again,
// and no size computed below a root before it stays.
TEST_F(ToolSteps, ASyncApplyRelistsThePanesAndForgetsTheSizesBelowBothRoots) {
  dir.write("left/docs/a.txt", std::string(10, 'a'));
  dir.mkdir("right/docs");
  // Asking for both sizes before the sync makes them known as 0, so the 10 expected at the end
  // proves that the old values were forgotten and not merely never computed.
  EXPECT_EQ(size_of(right + "/docs"), 0u);
  EXPECT_EQ(size_of(right), 0u);
  app.features.compare->state = open_compare_state(left, right);
  wait_until([&] {
    poll_compare_step(app);
    return !app.features.compare->state->scanning;
  });
  // docs exists on both sides, so the file missing on the right is the only difference, and its
  // direction is left to right.
  ASSERT_EQ(app.features.compare->state->entries.size(), 1u);
  ASSERT_EQ(app.features.compare->state->entries[0].action, SyncAction::LeftToRight);
  CompareRequests apply;
  apply.apply = true;
  // The request is handed over as the window would do it, with the criterion left as it is, so
  // only the apply takes effect.
  take_compare_requests(*app.features.compare->state, apply, app.features.compare->state->criterion);
  wait_until([&] {
    poll_compare_step(app);
    return !app.features.compare->state->syncing;
  });
  ASSERT_FALSE(app.features.compare->state->syncing);
  ASSERT_EQ(read_file(right + "/docs/a.txt"), std::string(10, 'a'));
  // Either flag will do: the new listing may still be waiting to start or already be loading,
  // depending on how far the frames got.
  EXPECT_TRUE(tab(Side::Right).listing_asked || tab(Side::Right).loading) << "the right pane is listed again";
  EXPECT_EQ(size_of(right + "/docs"), 10u);
  EXPECT_EQ(size_of(right), 10u);
}

// The whole disk holding the tab's folder, from the key's command; a scan of the real disk is
// stopped at once.
TEST_F(ToolSteps, DiskUsageOpensOnTheMountPointOfLocalTabsOnly) {
  app.active_side = Side::Right;
  run_palette_command(app, plain_command(CommandId::AnalyzeDiskUsage));
  ASSERT_TRUE(app.features.disk_usage->state);
  app.features.disk_usage->state->cancel->store(true);
  // The expected root is worked out from the machine's own mount table, since the disk that holds
  // the temporary folder differs between machines.
  EXPECT_EQ(app.features.disk_usage->state->root, disk_usage_root(right, read_mount_table()));
  // The cancel flag alone does not end the scanning state: no poll has run yet to take in the
  // scan's end.
  EXPECT_TRUE(app.features.disk_usage->state->scanning);
  app.features.disk_usage->state.reset();

  tab(Side::Right).location = ArchiveView{"/z.zip", "/ARCHIVE/1", {}};
  open_disk_usage(app);
  EXPECT_FALSE(app.features.disk_usage->state);
  EXPECT_FALSE(app.dialog);  // nothing said either
}

TEST_F(ToolSteps, TheDriveMenuScansThatDrive) {
  dir.write("left/a/b.bin", std::string(300, 'b'));
  apply_sidebar_action(app, SidebarAction{SidebarAction::AnalyzeDisk{left}});
  ASSERT_TRUE(app.features.disk_usage->state);
  // The menu's path is taken as the root itself, not replaced by its mount point, which keeps this
  // scan inside the temporary folder.
  EXPECT_EQ(app.features.disk_usage->state->root, left);
  // The poll is looked up by name in the feature table, so the test also fails if disk usage has
  // no row there. The end check must come before row is dereferenced.
  const auto row = std::ranges::find(feature_table(), std::string_view("disk_usage"), &FeatureRow::name);
  ASSERT_NE(row, feature_table().end());
  wait_until([&] {
    row->poll(app);
    return !app.features.disk_usage->state->scanning;
  });
  ASSERT_FALSE(app.features.disk_usage->state->scanning);
  // The file's 300 bytes lie one folder down, in a, and must be added up to the root.
  EXPECT_EQ(app.features.disk_usage->state->tree->size, 300u);
}

}  // namespace
}  // namespace bl
