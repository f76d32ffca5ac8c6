/*
 * Checks which copies, moves and pastes between the two panes end up in the operation queue and
 * which are refused with a message. Each test arranges the panes, runs the action on the app and
 * then reads the queue, the dialog, the status line or the clipboard. The fixture supplies the
 * files in the left folder and can turn the right tab into a remote one backed by a fake file
 * system.
 */
#include "actions_fixture.h"
#include "app/await_disk_tasks.h"
#include "support/fake_remote_fs.h"

#include <gtest/gtest.h>

namespace bl {

namespace {

const std::string SAME = "Source and destination are the same. Change the other pane's folder.";

struct CopyMove : ActionsFixture {
  CopyMove() {
    // The expected messages are the English texts, so the language is set before any action runs.
    UI_LANG = 1;
    dir.write("left/a.txt", "a");
    dir.write("left/b.txt", "b");
    dir.mkdir("left/sub");
  }
  void make_right_remote() {
    RemoteLocation location{RemoteParams{}, "/REMOTE/sftp/nas_22", std::make_shared<FakeRemoteFs>()};
    tab(Side::Right).location = location;
    tab(Side::Right).path = location.root;
  }
};

}  // namespace

TEST_F(CopyMove, F5QueuesACopyOfTheSelectionAndRefusesTheSameFolder) {
  select_left({"a.txt", "b.txt"});
  check_copy_move(app, false);
  await_disk_tasks(app);
  // Two selected files make one queued operation, not one for each file.
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue[0].kind, OperationKind::Copy);
  EXPECT_FALSE(app.dialog);

  pane(app, Side::Right) = new_pane(left);
  check_copy_move(app, true);
  EXPECT_EQ(message_text(), SAME);
  EXPECT_EQ(message_title(), "Action not allowed");
  // The count is still 1 from the earlier copy, so the refused move added nothing.
  EXPECT_EQ(app.ops.queue.size(), 1u);
}

TEST_F(CopyMove, MoveIntoASelectedFoldersDescendantIsRefused) {
  std::string below = dir.mkdir("left/sub/deeper").string();
  pane(app, Side::Right) = new_pane(below);
  select_left({"sub"});
  check_copy_move(app, true);
  await_disk_tasks(app);
  EXPECT_EQ(message_text(), INTO_DESCENDANT_REFUSAL.en);
  EXPECT_TRUE(app.ops.queue.empty());
}

TEST_F(CopyMove, NothingToCopyOnTheParentRow) {
  relist(Side::Left);
  ASSERT_TRUE(tab(Side::Left).entries.at(0).is_parent);
  // With no rows selected, the cursor is on the parent row, which must not count as something to
  // copy.
  tab(Side::Left).cursor = 0;
  check_copy_move(app, false);
  EXPECT_TRUE(app.ops.queue.empty());
  EXPECT_FALSE(app.dialog);
}

TEST_F(CopyMove, ClipboardIsPastedOnceAndKeptWhenRefused) {
  select_left({"a.txt", "b.txt"});
  clipboard_take(app, Side::Left, true);
  EXPECT_EQ(status(), "Cut to clipboard");
  ASSERT_TRUE(app.clipboard);
  EXPECT_EQ(app.clipboard->paths.size(), 2u);

  make_right_remote();
  app.active_side = Side::Right;
  paste_clipboard(app);
  EXPECT_EQ(message_text(),
            "Clipboard not supported for remote/archive locations. Use Copy (F5) between the two panes.");
  // A refused paste must not use up the cut: the same clipboard is pasted into a local folder
  // below.
  ASSERT_TRUE(app.clipboard);
  EXPECT_TRUE(app.clipboard->cut);

  // Clipboard actions in the remote tab leave the clipboard alone.
  clipboard_take(app, Side::Right, false);
  EXPECT_EQ(status(), "Clipboard not supported for remote/archive locations (use Copy, F5)");
  EXPECT_TRUE(app.clipboard->cut);

  pane(app, Side::Right) = new_pane(right);
  // The refusal's dialog is cleared so that the last check can show that pasting raised no new
  // one.
  app.dialog.reset();
  paste_clipboard(app);
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue[0].kind, OperationKind::Move);
  EXPECT_FALSE(app.clipboard);
  // The first paste of the cut emptied the clipboard, so this one queues nothing and stays silent.
  paste_clipboard(app);
  EXPECT_EQ(app.ops.queue.size(), 1u);
  EXPECT_FALSE(app.dialog);
}

TEST_F(CopyMove, PasteIntoTheSourcesOwnFolderIsRefusedAndTheClipboardKept) {
  select_left({"a.txt"});
  clipboard_take(app, Side::Left, false);
  EXPECT_EQ(status(), "Copied to clipboard");
  app.active_side = Side::Left;
  paste_clipboard(app);
  EXPECT_EQ(message_text(), SAME);
  EXPECT_TRUE(app.ops.queue.empty());
  ASSERT_TRUE(app.clipboard);
  app.dialog.reset();
  app.active_side = Side::Right;
  paste_clipboard(app);
  EXPECT_EQ(app.ops.queue.size(), 1u) << "pasted where it may go";
}

}  // namespace bl
