#include "actions_fixture.h"
#include "support/trash_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Undo : ActionsFixture {
  Undo() { UI_LANG = 1; }
  std::uint64_t last_id() const { return app.ops.journal.back().id; }
  bool last_undone() const { return app.ops.journal.back().undone; }
  // Polls until every queued operation has ended.
  void run_queue() {
    for (int i = 0; i < 2000; ++i) {
      poll_queue(app.ops, OpsClock::now());
      if (std::ranges::all_of(app.ops.queue, [](const QueuedOperation& op) { return op.finished; })) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "queue did not finish";
  }
};

}  // namespace

TEST_F(Undo, RenameBackRefusedWhileTheOldNameIsTaken) {
  dir.write("left/a", "a");
  apply_file_op(app, {FileOpRequest::Rename{left + "/a", "b", 0}});
  dir.write("left/a", "new a");
  undo_journal_entry(app, last_id());
  EXPECT_EQ(status(), "Cannot undo: « " + left + "/a » already exists: undo refused to avoid overwriting it");
  EXPECT_FALSE(last_undone());
  fs::remove(left + "/a");
  undo_journal_entry(app, last_id());
  EXPECT_EQ(status(), "Operation undone.");
  EXPECT_EQ(read_file(left + "/a"), "a");
  EXPECT_TRUE(last_undone());
  app.status.reset();
  undo_journal_entry(app, last_id());  // already undone: nothing, not even a message
  undo_journal_entry(app, 999);
  EXPECT_FALSE(app.status);
}

TEST_F(Undo, BatchSwapComesBack) {
  dir.write("left/x", "x");
  dir.write("left/y", "y");
  apply_file_op(app, {FileOpRequest::BatchRename{{{left + "/x", "y"}, {left + "/y", "x"}}, 0}});
  undo_journal_entry(app, last_id());
  EXPECT_EQ(read_file(left + "/x"), "x");
  EXPECT_EQ(read_file(left + "/y"), "y");
  EXPECT_TRUE(last_undone());
}

TEST_F(Undo, CreatedItemsChangedSinceAreKept) {
  apply_file_op(app, {FileOpRequest::NewFolder{"made", 0}});
  std::uint64_t folder = last_id();
  dir.write("left/made/inside", "x");
  apply_file_op(app, {FileOpRequest::NewFile{"f", 0, false}});
  std::uint64_t file = last_id();
  dir.write("left/f", "written");
  undo_journal_entry(app, folder);
  EXPECT_EQ(status(), "Cannot undo: « " + left + "/made » is no longer empty (items were added since): undo refused");
  undo_journal_entry(app, file);
  EXPECT_EQ(status(), "Cannot undo: « " + left + "/f » was modified since it was created: undo refused");
  EXPECT_TRUE(fs::exists(left + "/made/inside"));
  EXPECT_EQ(read_file(left + "/f"), "written");

  fs::remove(left + "/made/inside");
  fs::resize_file(left + "/f", 0);
  undo_journal_entry(app, folder);
  undo_journal_entry(app, file);
  EXPECT_TRUE(fs::is_empty(left));
}

TEST_F(Undo, MoveIsMovedBackAndAMissingItemRefusesTheUndo) {
  dir.write("left/m1", "1");
  dir.write("left/m2", "2");
  enqueue_copy_move(app, OperationKind::Move, {left + "/m1", left + "/m2"}, right);
  run_queue();
  ASSERT_TRUE(fs::exists(right + "/m1"));
  ASSERT_FALSE(app.ops.journal.empty());
  const std::uint64_t id = last_id();

  fs::rename(right + "/m2", dir.str() + "/away");
  undo_journal_entry(app, id);
  EXPECT_EQ(status(), "Cannot undo: « " + right + "/m2 » no longer exists at destination: undo refused");
  EXPECT_EQ(app.ops.queue.size(), 1u);

  fs::rename(dir.str() + "/away", right + "/m2");
  undo_journal_entry(app, id);
  ASSERT_EQ(app.ops.queue.size(), 2u);
  EXPECT_EQ(app.ops.queue[1].label, "Undo the move to " + left);
  run_queue();
  EXPECT_EQ(read_file(left + "/m1"), "1");
  EXPECT_EQ(read_file(left + "/m2"), "2");
}

TEST_F(Undo, RecycleBinDeletionIsRestored) {
  TrashHome trash;
  std::string doomed = dir.write("left/doomed", "d").string();
  apply_file_op(app, {FileOpRequest::Delete{{doomed}, 0, false}});
  run_queue();
  ASSERT_FALSE(fs::exists(doomed));
  ASSERT_FALSE(app.ops.journal.empty());
  undo_journal_entry(app, last_id());
  EXPECT_EQ(status(), "Restore from the Recycle Bin started.");
  EXPECT_TRUE(app.ops.queue.back().disk_keys.empty());
  run_queue();
  EXPECT_EQ(read_file(doomed), "d");
}
