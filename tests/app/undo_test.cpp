#include "actions_fixture.h"
#include "ops/panels.h"
#include "support/trash_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace bl {

namespace fs = std::filesystem;

namespace {

struct Undo : ActionsFixture {
  Undo() { UI_LANG = 1; }
  std::uint64_t last_id() const { return app.ops.journal.back().id; }
  bool last_undone() const { return app.ops.journal.back().undone; }
  const JournalEntry& last() const { return app.ops.journal.back(); }
  // Polls as the frame does until every queued operation has ended; a conflict gets `answer`.
  void run_queue(ConflictAction answer = ConflictAction::Cancel, std::string new_name = {}) {
    for (int i = 0; i < 2000; ++i) {
      settle_undos(app, poll_queue(app.ops, OpsClock::now()).settled_undos);
      for (const QueuedOperation& op : app.ops.queue) {
        if (!op.conflict) continue;
        AnswerSlots slots;
        slots.conflict_answer = ConflictAnswer{op.id, {answer, new_name}};
        apply_answer_slots(app.ops.queue, slots);
        break;
      }
      if (std::ranges::all_of(app.ops.queue, [](const QueuedOperation& op) { return op.finished; })) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "queue did not finish";
  }
  // Moves the names from the left folder into the right one and runs the move.
  std::uint64_t move_right(std::initializer_list<std::string> names, ConflictAction answer = ConflictAction::Skip,
                           std::string new_name = {}) {
    std::vector<std::string> sources;
    for (const std::string& name : names) sources.push_back(left + "/" + name);
    enqueue_copy_move(app, OperationKind::Move, sources, right);
    run_queue(answer, std::move(new_name));
    return last_id();
  }
  std::vector<std::string> moved() const { return std::get<JournalAction::Move>(last().action.value).moved; }
};

}  // namespace

TEST_F(Undo, RenameBackRefusedWhileTheOldNameIsTaken) {
  dir.write("left/a", "a");
  apply_file_op(app, {FileOpRequest::Rename{left + "/a", "b", Side::Left}});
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
  apply_file_op(app, {FileOpRequest::BatchRename{{{left + "/x", "y"}, {left + "/y", "x"}}, Side::Left}});
  undo_journal_entry(app, last_id());
  EXPECT_EQ(read_file(left + "/x"), "x");
  EXPECT_EQ(read_file(left + "/y"), "y");
  EXPECT_TRUE(last_undone());
}

TEST_F(Undo, CreatedItemsChangedSinceAreKept) {
  apply_file_op(app, {FileOpRequest::NewFolder{"made", Side::Left}});
  std::uint64_t folder = last_id();
  dir.write("left/made/inside", "x");
  apply_file_op(app, {FileOpRequest::NewFile{"f", Side::Left, false}});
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
  EXPECT_TRUE(last_undone());
  EXPECT_EQ(status(), "Move undone.");
}

TEST_F(Undo, AMoveWithASkippedItemPutsBackOnlyWhatItMoved) {
  dir.write("left/a", "a");
  dir.write("left/b", "new b");
  dir.write("right/b", "old b");  // the skipped item's target, there before the move
  dir.write("left/d/x", "x");
  dir.write("left/d/y", "new y");
  dir.write("right/d/y", "old y");
  dir.write("right/d/z", "z was there");
  const std::uint64_t id = move_right({"a", "b", "d"});
  EXPECT_EQ(moved(), (std::vector<std::string>{left + "/a", left + "/d/x"}));
  ASSERT_EQ(last().undo_status, UndoStatus::Undoable);

  undo_journal_entry(app, id);
  EXPECT_EQ(app.ops.queue.size(), 3u) << "the top level and the merged folder go back separately";
  run_queue();
  EXPECT_EQ(read_file(left + "/a"), "a");
  EXPECT_EQ(read_file(left + "/d/x"), "x");
  EXPECT_EQ(read_file(left + "/b"), "new b");
  EXPECT_EQ(read_file(left + "/d/y"), "new y");
  EXPECT_EQ(read_file(right + "/b"), "old b");
  EXPECT_EQ(read_file(right + "/d/y"), "old y");
  EXPECT_EQ(read_file(right + "/d/z"), "z was there");
  EXPECT_FALSE(fs::exists(right + "/a"));
  EXPECT_FALSE(fs::exists(right + "/d/x"));
  EXPECT_FALSE(fs::exists(left + "/d/z"));
  EXPECT_TRUE(last_undone());
}

TEST_F(Undo, ARenamedItemStaysWhereItWentAndItsNamesakeIsLeftAlone) {
  dir.write("left/c", "moved c");
  dir.write("right/c", "old c");
  const std::uint64_t id = move_right({"c"}, ConflictAction::Rename, "c2");
  ASSERT_EQ(read_file(right + "/c2"), "moved c");
  EXPECT_TRUE(moved().empty());
  undo_journal_entry(app, id);
  EXPECT_EQ(app.ops.queue.size(), 1u) << "nothing to move back";
  EXPECT_EQ(status(), "Move undone.");
  EXPECT_EQ(read_file(right + "/c"), "old c");
  EXPECT_FALSE(fs::exists(left + "/c"));
}

TEST_F(Undo, AFolderMovedWholeGoesBackWhole) {
  dir.write("left/e/sub/f", "f");
  dir.mkdir("left/e/empty");
  const std::uint64_t id = move_right({"e"});
  undo_journal_entry(app, id);
  ASSERT_EQ(app.ops.queue.size(), 2u);
  EXPECT_EQ(app.ops.queue[1].label, "Undo the move to " + left);
  run_queue();
  EXPECT_EQ(read_file(left + "/e/sub/f"), "f");
  EXPECT_TRUE(fs::is_directory(left + "/e/empty"));
  EXPECT_FALSE(fs::exists(right + "/e"));
}

TEST_F(Undo, TheEntryShowsItsUndoUnderWayAndAFailedUndoCanBeTriedAgain) {
  dir.write("left/a", "a");
  const std::uint64_t id = move_right({"a"});
  dir.write("left/a", "blocker");  // the move back will ask; the answer cancels it
  undo_journal_entry(app, id);
  EXPECT_TRUE(last().undo_under_way);
  EXPECT_FALSE(last_undone());
  EXPECT_EQ(journal_row_end_text(last()), "undo under way");
  app.status.reset();
  undo_journal_entry(app, id);  // under way: nothing more is queued, nothing is said
  EXPECT_EQ(app.ops.queue.size(), 2u);
  EXPECT_FALSE(app.status);

  run_queue(ConflictAction::Cancel);
  EXPECT_FALSE(last_undone());
  EXPECT_FALSE(last().undo_under_way);
  EXPECT_FALSE(app.status) << "no \"Move undone.\" for a cancelled move back";
  EXPECT_EQ(read_file(right + "/a"), "a");
  EXPECT_EQ(journal_row_end_text(last()), "Undo");

  fs::remove(left + "/a");
  undo_journal_entry(app, id);
  run_queue();
  EXPECT_EQ(read_file(left + "/a"), "a");
  EXPECT_TRUE(last_undone());
}

TEST_F(Undo, RecycleBinDeletionIsRestored) {
  TrashHome trash;
  std::string doomed = dir.write("left/doomed", "d").string();
  apply_file_op(app, {FileOpRequest::Delete{{doomed}, Side::Left, false}});
  run_queue();
  ASSERT_FALSE(fs::exists(doomed));
  ASSERT_FALSE(app.ops.journal.empty());
  undo_journal_entry(app, last_id());
  EXPECT_EQ(status(), "Restore from the Recycle Bin started.");
  EXPECT_TRUE(app.ops.queue.back().disk_keys.empty());
  EXPECT_FALSE(last_undone()) << "undone once the restore has finished";
  run_queue();
  EXPECT_EQ(read_file(doomed), "d");
  EXPECT_TRUE(last_undone());
}

}  // namespace bl
