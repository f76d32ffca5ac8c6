#include "actions_fixture.h"
#include "app/file_ops.h"
#include "app/undo.h"
#include "app_fixture.h"
#include "await_disk_tasks.h"
#include "core/unicode.h"
#include "ops/panels.h"
#include "platform/local_fs.h"
#include "support/exfat_mount.h"
#include "support/process.h"
#include "support/refusing_fs.h"
#include "support/trash_env.h"
#include "support/step_until.h"
#include "support/wait.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <tuple>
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
    const auto finished = [&] {
      return std::ranges::all_of(app.ops.queue, [](const QueuedOperation& op) { return op.finished; });
    };
    const auto poll_and_answer = [&] {
      settle_undos(app, poll_queue(app.ops, OpsClock::now()).settled_undos);
      for (const QueuedOperation& op : app.ops.queue) {
        if (!op.conflict) continue;
        AnswerSlots slots;
        slots.conflict_answer = ConflictAnswer{op.id, {answer, new_name}};
        apply_answer_slots(app.ops.queue, slots);
        break;
      }
    };
    ASSERT_TRUE(step_until(finished, poll_and_answer)) << "queue did not finish";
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
  // The request or the undo, and the frames until its worker has answered.
  void apply(FileOpRequest request) {
    apply_file_op(app, std::move(request));
    await_disk_tasks(app);
  }
  void undo(std::uint64_t id) {
    undo_journal_entry(app, id);
    await_disk_tasks(app);
  }
  // Ctrl+Z in English, then in French: what the status line says each time.
  void expect_ctrl_z_says(const char* english, const char* french) {
    for (const auto& [lang, text] : {std::pair{std::uint8_t{1}, english}, {0, french}}) {
      UI_LANG = lang;
      undo_last(app);
      await_disk_tasks(app);
      EXPECT_EQ(status(), text);
    }
    UI_LANG = 1;
  }
};

}  // namespace

TEST_F(Undo, RenameBackRefusedWhileTheOldNameIsTaken) {
  dir.write("left/a", "a");
  apply({FileOpRequest::Rename{left + "/a", "b", Side::Left}});
  dir.write("left/a", "new a");
  undo(last_id());
  EXPECT_EQ(status(), "Cannot undo: « " + left + "/a » already exists: undo refused to avoid overwriting it");
  EXPECT_FALSE(last_undone());
  fs::remove(left + "/a");
  undo(last_id());
  EXPECT_EQ(status(), "Operation undone.");
  EXPECT_EQ(read_file(left + "/a"), "a");
  EXPECT_TRUE(last_undone());
  app.status.reset();
  undo(last_id());  // already undone: nothing, not even a message
  undo(999);
  EXPECT_FALSE(app.status);
}

TEST_F(Undo, BatchSwapComesBack) {
  dir.write("left/x", "x");
  dir.write("left/y", "y");
  apply({FileOpRequest::BatchRename{{{left + "/x", "y"}, {left + "/y", "x"}}, Side::Left}});
  undo(last_id());
  EXPECT_EQ(read_file(left + "/x"), "x");
  EXPECT_EQ(read_file(left + "/y"), "y");
  EXPECT_TRUE(last_undone());
}

// An undo that a file refuses midway (made immutable since) puts back what it already moved:
// every file keeps the name the batch gave it, the refusal names the file, and once the file
// is free again the same entry is undone.
TEST_F(Undo, ABatchUndoThatAFileRefusesPutsBackWhatItMoved) {
  std::vector<std::pair<std::string, std::string>> plan;
  for (int i = 1; i <= 10; ++i) {
    dir.write(fmt::format("left/f{:02}", i), fmt::format("{}", i));
    plan.emplace_back(fmt::format("{}/f{:02}", left, i), fmt::format("g{:02}", i));
  }
  apply({FileOpRequest::BatchRename{plan, Side::Left}});
  ASSERT_EQ(app.ops.journal.size(), 1u);
  const std::string fifth = left + "/g05";
  if (run_process({"/usr/bin/chattr", "+i", fifth}).exit_code != 0) GTEST_SKIP() << "chattr +i refused here";
  const auto renamed = file_tree(left);
  undo(last_id());
  run_process({"/usr/bin/chattr", "-i", fifth});
  EXPECT_EQ(status(), "Cannot undo: " + fifth + " : Operation not permitted (os error 1)");
  EXPECT_EQ(file_tree(left), renamed) << "no file under a temporary name";
  EXPECT_FALSE(last_undone());
  undo(last_id());
  EXPECT_EQ(status(), "Operation undone.");
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(read_file(fmt::format("{}/f{:02}", left, i)), fmt::format("{}", i));
}

// Ctrl+Z while a copy waits on its "Already exists" question, and while a batch rename is on
// its worker: both are newer than the rename, which stays as it is; the journal row still
// undoes it.
TEST_F(Undo, CtrlZWhileAnOperationIsUnderWayChangesNothing) {
  dir.write("left/f.txt", "f");
  dir.write("left/c", "c");
  dir.write("right/c", "older c");
  apply({FileOpRequest::Rename{left + "/f.txt", "g.txt", Side::Left}});
  const std::uint64_t renamed = last_id();
  enqueue_copy_move(app, OperationKind::Copy, {left + "/c"}, right);
  ASSERT_TRUE(wait_until([&] {
    poll_queue(app.ops, OpsClock::now());
    return app.ops.queue.back().conflict.has_value();
  }));
  expect_ctrl_z_says("Cannot undo: an operation is still running.", "Annulation impossible : une operation est en cours.");
  EXPECT_TRUE(fs::exists(left + "/g.txt"));
  run_queue(ConflictAction::Skip);
  {
    HeldDiskWork held(app);
    apply_file_op(app, {FileOpRequest::BatchRename{{{left + "/c", "d"}}, Side::Left}});
    undo_last(app);
    EXPECT_EQ(status(), "Cannot undo: an operation is still running.");
  }
  await_disk_tasks(app);
  undo_last(app);
  await_disk_tasks(app);
  EXPECT_EQ(status(), "Operation undone.") << "the batch rename, now the newest";
  EXPECT_TRUE(fs::exists(left + "/c"));
  EXPECT_TRUE(fs::exists(left + "/g.txt"));
  undo(renamed);
  EXPECT_EQ(read_file(left + "/f.txt"), "f");
}

// On a disk that folds case the old spelling of a change of case finds the item itself: the
// undo of an F2 zeta.md → ZETA.md (and of Ⅰ.txt → ⅰ.txt, a case the fold knows beyond ASCII)
// and of a batch "lowercase" of six files puts the old names back.
TEST_F(Undo, ACaseOnlyRenameIsUndoneOnADiskThatFoldsCase) {
  on_each_exfat_driver([&](const ExfatMount& exfat) {
    const std::string at = exfat.path().string();
    for (const auto& [before, after] : {std::pair{"zeta.md", "ZETA.md"}, {"\u2160.txt", "\u2170.txt"}}) {
      SCOPED_TRACE(after);
      std::ofstream(exfat.path() / before) << before;
      apply({FileOpRequest::Rename{at + "/" + before, after, Side::Left}});
      EXPECT_EQ(folder_names(at), std::vector<std::string>{after});
      undo(last_id());
      EXPECT_EQ(status(), "Operation undone.");
      EXPECT_EQ(folder_names(at), std::vector<std::string>{before});
      fs::remove(exfat.path() / before);
    }
    std::vector<std::pair<std::string, std::string>> plan;
    std::vector<std::string> upper, lower;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT"}) {
      std::ofstream(exfat.path() / name) << name;
      upper.push_back(name);
      lower.push_back(lower_text(name));
      plan.emplace_back(at + "/" + name, lower.back());
    }
    apply({FileOpRequest::BatchRename{plan, Side::Left}});
    EXPECT_EQ(folder_names(at), lower);
    undo(last_id());
    EXPECT_EQ(status(), "Operation undone.");
    EXPECT_EQ(folder_names(at), upper);
    for (const std::string& name : upper) fs::remove(exfat.path() / name);
  });
}

// Ctrl+Z undoes the newest operation or says why not: a copy on top refuses, and the rename
// before it stays as it is, still undoable from its row.
TEST_F(Undo, CtrlZOnACopyRefusesAndLeavesTheOlderRename) {
  dir.write("left/a", "a");
  dir.write("left/c", "c");
  apply({FileOpRequest::Rename{left + "/a", "b", Side::Left}});
  const std::uint64_t renamed = last_id();
  enqueue_copy_move(app, OperationKind::Copy, {left + "/c"}, right);
  run_queue();
  ASSERT_EQ(app.ops.journal.size(), 2u);
  expect_ctrl_z_says("Cannot undo: nothing to undo.", "Annulation impossible : rien a defaire.");
  EXPECT_TRUE(fs::exists(left + "/b"));
  EXPECT_FALSE(fs::exists(left + "/a"));
  undo(renamed);
  EXPECT_EQ(read_file(left + "/a"), "a");
}

// A batch rename killed midway leaves its plan; the next start puts every file back under the
// name it had and says so.
TEST(UndoStartUp, APlanLeftByAKillIsRolledBackAtStartAndTheStatusLineSaysSo) {
  AppFixture f;
  UI_LANG = 1;
  const std::string folder = f.dir.str() + "/files";
  f.dir.write("files/a", "a");
  f.dir.write("files/b", "b");
  // As a kill leaves it: a → x made and noted, b → y not begun.
  std::string plan = "brisklane rename plan 2\n0\n2\n2\n";
  for (const char* name : {"a", "b"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &st), 0);
    plan += fmt::format("{} {} {} {} {} 1\n", st.st_dev, st.st_ino, st.st_size,
                        st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, st.st_mode & S_IFMT);
  }
  for (const auto& [item, from, to] : {std::tuple{"0", "a", "x"}, {"1", "b", "y"}})
    plan += std::string(item) + '\0' + folder + "/" + from + '\0' + folder + "/" + to + '\0';
  gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, plan.data(), static_cast<gssize>(plan.size()));
  plan += std::string(sum) + "\n+.";
  g_free(sum);
  fs::rename(folder + "/a", folder + "/x");
  f.dir.write("data/brisklane/rename_plans/.rename0.plan", plan);
  App app = f.make(f.config());
  await_disk_tasks(app);
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->text, "An interrupted batch rename was rolled back: 1 file(s) have their former names again.");
  EXPECT_EQ(file_tree(folder), (std::map<std::string, std::string>{{"a", "a"}, {"b", "b"}}));
  EXPECT_TRUE(fs::is_empty(f.dir.path() / "data/brisklane/rename_plans"));
}

// A HOME whose disk refuses file locks is told at the start, in the window's language.
TEST(UndoStartUp, AHomeWithoutFileLocksIsToldAtStart) {
  AppFixture f;
  const RefusingFs data(f.dir.path() / "data-disk", f.dir.path() / "data", {.refuse_locks = true});
  if (!data.mounted()) GTEST_SKIP() << data.skip_reason;
  fs::create_directories(data.path() / "brisklane");  // made by an earlier run
  for (const auto& [lang, text] :
       {std::pair{1, "This HOME has no file locks: runs of the program are told apart by machine and process."},
        {2, "Ce HOME n'a pas de verrous de fichiers : les executions du programme sont distinguees par machine et "
            "processus."}}) {
    UI_LANG = static_cast<std::uint8_t>(lang);
    App app = f.make(f.config());
    await_disk_tasks(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, text);
  }
  UI_LANG = 1;
}

// A size computed under a folder's name before a batch rename, or asked while the name was
// free, is never shown once the undo gives the name back.
TEST_F(Undo, ABatchRenameUndoneShowsTheFoldersSizesAsOnDisk) {
  dir.write("left/d1/a", std::string(10, 'a'));
  dir.write("left/d2/a", std::string(20, 'a'));
  EXPECT_EQ(size_of(left + "/d1"), 10u);
  apply({FileOpRequest::BatchRename{{{left + "/d1", "e1"}, {left + "/d2", "e2"}}, Side::Left}});
  EXPECT_EQ(size_of(left + "/d2"), 0u) << "asked while the name was free";
  dir.write("left/e1/b", std::string(5, 'b'));
  undo(last_id());
  ASSERT_TRUE(last_undone());
  EXPECT_EQ(size_of(left + "/d1"), 15u);
  EXPECT_EQ(size_of(left + "/d2"), 20u);
}

TEST_F(Undo, CreatedItemsChangedSinceAreKept) {
  apply({FileOpRequest::NewFolder{"made", Side::Left}});
  std::uint64_t folder = last_id();
  dir.write("left/made/inside", "x");
  apply({FileOpRequest::NewFile{"f", Side::Left, false}});
  std::uint64_t file = last_id();
  dir.write("left/f", "written");
  undo(folder);
  EXPECT_EQ(status(), "Cannot undo: « " + left + "/made » is no longer empty (items were added since): undo refused");
  undo(file);
  EXPECT_EQ(status(), "Cannot undo: « " + left + "/f » was modified since it was created: undo refused");
  EXPECT_TRUE(fs::exists(left + "/made/inside"));
  EXPECT_EQ(read_file(left + "/f"), "written");

  fs::remove(left + "/made/inside");
  fs::resize_file(left + "/f", 0);
  undo(folder);
  undo(file);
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
  undo(id);
  EXPECT_EQ(status(), "Cannot undo: « " + right + "/m2 » no longer exists at destination: undo refused");
  EXPECT_EQ(app.ops.queue.size(), 1u);

  fs::rename(dir.str() + "/away", right + "/m2");
  undo(id);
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

  undo(id);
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
  undo(id);
  EXPECT_EQ(app.ops.queue.size(), 1u) << "nothing to move back";
  EXPECT_EQ(status(), "Move undone.");
  EXPECT_EQ(read_file(right + "/c"), "old c");
  EXPECT_FALSE(fs::exists(left + "/c"));
}

TEST_F(Undo, AFolderMovedWholeGoesBackWhole) {
  dir.write("left/e/sub/f", "f");
  dir.mkdir("left/e/empty");
  const std::uint64_t id = move_right({"e"});
  undo(id);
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
  undo(id);
  EXPECT_TRUE(last().undo_under_way);
  EXPECT_FALSE(last_undone());
  EXPECT_EQ(journal_row_end_text(last()), "undo under way");
  app.status.reset();
  undo(id);  // under way: nothing more is queued, nothing is said
  EXPECT_EQ(app.ops.queue.size(), 2u);
  EXPECT_FALSE(app.status);

  run_queue(ConflictAction::Cancel);
  EXPECT_FALSE(last_undone());
  EXPECT_FALSE(last().undo_under_way);
  EXPECT_FALSE(app.status) << "no \"Move undone.\" for a cancelled move back";
  EXPECT_EQ(read_file(right + "/a"), "a");
  EXPECT_EQ(journal_row_end_text(last()), "Undo");

  fs::remove(left + "/a");
  undo(id);
  run_queue();
  EXPECT_EQ(read_file(left + "/a"), "a");
  EXPECT_TRUE(last_undone());
}

TEST_F(Undo, RecycleBinDeletionIsRestored) {
  TrashHome trash;
  std::string doomed = dir.write("left/doomed", "d").string();
  apply({FileOpRequest::Delete{{doomed}, Side::Left, false}});
  run_queue();
  ASSERT_FALSE(fs::exists(doomed));
  ASSERT_FALSE(app.ops.journal.empty());
  undo(last_id());
  EXPECT_EQ(status(), "Restore from the Recycle Bin started.");
  EXPECT_TRUE(app.ops.queue.back().disk_keys.empty());
  EXPECT_FALSE(last_undone()) << "undone once the restore has finished";
  run_queue();
  EXPECT_EQ(read_file(doomed), "d");
  EXPECT_TRUE(last_undone());
}

// Each refusal keeps its text, leaves the entry undoable and touches nothing on disk.
TEST_F(Undo, RefusalsKeepTheirTextsTheEntryAndTheDisk) {
  const auto pushed = [&](JournalAction action, UndoStatus status = UndoStatus::Undoable) {
    push_journal_entry(app.ops, JournalEntry{.title = "t", .detail = "d", .action = std::move(action),
                                             .created_at = OpsClock::now(), .undo_status = status});
    return last_id();
  };
  const struct {
    const char* what;
    std::function<std::uint64_t()> make;
    std::string status;
  } cases[] = {
      {"copy", [&] { return pushed({JournalAction::Copy{}}, UndoStatus::NothingToUndo); },
       "Cannot undo: nothing to undo."},
      {"rename, new name gone",
       [&] {
         dir.write("left/r1", "r");
         apply({FileOpRequest::Rename{left + "/r1", "r2", Side::Left}});
         fs::remove(left + "/r2");
         return last_id();
       },
       "Cannot undo: « " + left + "/r2 » no longer exists: undo not possible"},
      {"batch rename, old name taken",
       [&] {
         dir.write("left/b1", "b");
         apply({FileOpRequest::BatchRename{{{left + "/b1", "b2"}}, Side::Left}});
         dir.write("left/b1", "new b1");
         return last_id();
       },
       "Cannot undo: « " + left + "/b1 » already exists: undo refused"},
      {"new folder, now a file",
       [&] {
         apply({FileOpRequest::NewFolder{"nf", Side::Left}});
         fs::remove(left + "/nf");
         dir.write("left/nf", "");
         return last_id();
       },
       "Cannot undo: « " + left + "/nf » is no longer a folder: undo refused"},
      {"new file, gone",
       [&] {
         apply({FileOpRequest::NewFile{"gone", Side::Left, false}});
         fs::remove(left + "/gone");
         return last_id();
       },
       "Cannot undo: « " + left + "/gone » no longer exists: undo not possible"},
      {"move from the root", [&] { return pushed({JournalAction::Move{{"/"}, right, {}}}); },
       "Cannot undo: path without a file name"},
      {"move of nothing known", [&] { return pushed({JournalAction::Move{{}, right, {}}}); },
       "Cannot undo: origin path unknown."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t id = c.make();
    const auto before = file_tree(dir.path());
    app.status.reset();
    undo(id);
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(last_undone());
    EXPECT_FALSE(last().undo_under_way);
    EXPECT_EQ(file_tree(dir.path()), before);
    EXPECT_TRUE(app.ops.queue.empty());
  }
}

// The undo's checks and renames wait on the disk's worker, never in the frame: while the disk
// stalls, the frames go on, the entry is untouched and a second Undo of it starts nothing.
TEST_F(Undo, AStalledDiskNeverHoldsTheFrame) {
  dir.write("left/a", "a");
  dir.write("left/m", "m");
  apply({FileOpRequest::Rename{left + "/a", "b", Side::Left}});
  const std::uint64_t renamed = last_id();
  const std::uint64_t moved = move_right({"m"});
  HeldDiskWork held(app);
  for (const std::uint64_t id : {moved, renamed}) {
    undo_journal_entry(app, id);
    undo_journal_entry(app, id);
    undo_last(app);  // the newest entry is the move, already on its way
  }
  EXPECT_EQ(held.started(), 2);
  for (int frame = 0; frame < 3; ++frame) disk_tasks_step(app);
  EXPECT_TRUE(fs::exists(left + "/b"));
  EXPECT_FALSE(app.status);
  EXPECT_EQ(app.ops.queue.size(), 1u) << "no move back yet";
  for (const JournalEntry& entry : app.ops.journal) EXPECT_FALSE(entry.undone || entry.undo_under_way);

  held.open();
  await_disk_tasks(app);
  EXPECT_EQ(read_file(left + "/a"), "a");
  EXPECT_EQ(app.ops.queue.size(), 2u);
  run_queue();
  EXPECT_EQ(read_file(left + "/m"), "m");
  EXPECT_TRUE(app.ops.journal[0].undone);
  EXPECT_TRUE(app.ops.journal[1].undone);
  EXPECT_EQ(held.started(), 2);
}

}  // namespace bl
