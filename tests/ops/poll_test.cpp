/*
 * Exercises poll_queue, the step run once per frame that folds what the jobs have sent into the
 * queue entries and the journal. enqueue_fake adds an entry and returns the fake job that acts as
 * its worker; a test sends messages through it, polls at a time of its choice, then checks
 * ops.queue, ops.journal and the returned outcome. Messages pile up until a poll, which reads them
 * in the order sent. Time enters only as an argument, so the thirty-second expiry needs no
 * sleeping.
 */
#include "fake_job.h"

#include "core/paths.h"

#include <gtest/gtest.h>

namespace bl {

using namespace std::chrono_literals;

namespace {
// Not an absolute path, so it yields no disk key: entries on it never wait for one another, and
// one poll can read all of them.
const std::string remote = "server/h_22/x";

TrashedEntry trashed(const std::string& path) { return {path, {"/t/info/x.trashinfo", file_name(path), "/home/u", 1}}; }
}  // namespace

TEST(Poll, FoldsMessagesAndStopsAtAQuestion) {
  OpsState ops;
  auto job = enqueue_fake(ops, {remote}, t0());
  job->send(ProgressMessage::Planned{3, 300});
  // The byte 0xFF cannot occur in UTF-8; the path shown must have it replaced by U+FFFD, which is
  // EF BF BD in the check on `current`.
  job->send(ProgressMessage::Progress{"/home/u/bad\xff.txt", 1, 3, 100, 300});
  job->send(ProgressMessage::Error{"/home/u/b", "Permission denied (os error 13)"});
  job->send(ProgressMessage::Conflict{"/mnt/b/dir/report.txt"});
  job->send(ProgressMessage::Progress{"/home/u/c", 2, 3, 200, 300});
  job->send(ProgressMessage::TrashFailed{"/home/u/d", "no trash"});
  job->send(ProgressMessage::Progress{"/home/u/e", 3, 3, 300, 300});

  // Reads up to the Conflict and stops, so bytes_done is 100 and not the 200 or 300 sent later.
  // The second poll stops at TrashFailed, the third reads the last Progress.
  poll_queue(ops, t0());
  const auto& op = ops.queue[0];
  EXPECT_EQ(op.files_total, 3u);
  EXPECT_EQ(op.current, "/home/u/bad\xEF\xBF\xBD.txt");
  EXPECT_EQ(op.bytes_done, 100u);
  ASSERT_EQ(op.errors.size(), 1u);
  EXPECT_EQ(op.errors[0].message, "Permission denied (os error 13)");
  EXPECT_EQ(op.conflict, "/mnt/b/dir/report.txt");
  EXPECT_EQ(op.new_name, "report.txt");

  poll_queue(ops, t0());
  EXPECT_EQ(op.files_done, 2u) << "the next frame reads on after the question";
  ASSERT_TRUE(op.trash_failure);
  EXPECT_EQ(op.trash_failure->path, "/home/u/d");

  poll_queue(ops, t0());
  EXPECT_EQ(op.current, "/home/u/e");
  // The counts read 3 of 3, but an entry is ended by its job's closing message, not by its
  // figures.
  EXPECT_FALSE(op.finished);
}

TEST(Poll, ConflictOnATargetWithoutNameOffersAnEmptyName) {
  OpsState ops;
  auto job = enqueue_fake(ops, {remote}, t0());
  // A leftover name, so the check shows that the conflict overwrites it even when the path has no
  // last component to offer.
  ops.queue[0].new_name = "old";
  job->send(ProgressMessage::Conflict{"/"});
  poll_queue(ops, t0());
  EXPECT_EQ(ops.queue[0].new_name, "");
}

// One operation per row, all ending in the same frame.
TEST(Poll, JournalEntryTable) {
  ScopedLang english(1);
  struct Row {
    PendingJournal note;
    std::uint64_t done;
    bool error;
    std::vector<TrashedEntry> trashed;
    std::string title;
    std::string detail;
    UndoStatus status;
    // Position of the expected alternative in the action variant: 4 for Move, 5 for the copies, 6
    // for the recycle bin, 7 for a permanent deletion. Reordering the alternatives changes these
    // numbers.
    std::size_t action;
  };
  const std::vector<std::string> three = {"/mnt/a/x", "/mnt/a/y", "/mnt/a/z"};
  // The title counts what Finished reported, the detail what was asked for: the move that ends
  // with 2 of its three sources still reads "+2 more" after the first. A copy offers no undo, with
  // or without errors. A deletion names the common folder of its paths, or "multiple folders" for
  // /mnt/a and /mnt/b. The recycle bin row with an empty Trashed list gets ErrorsOccurred although
  // no Error was sent, as nothing could be put back.
  const std::vector<Row> rows = {
      {{PendingJournal::Copy{three, "/mnt/b/t"}}, 3, false, {}, "Copy · 3 element(s)", "/mnt/a/x → /mnt/b/t (+2 more)",
       UndoStatus::NothingToUndo, 5},
      {{PendingJournal::Copy{{"/mnt/a/x"}, "/mnt/b/t"}}, 0, true, {}, "Copy · 0 element(s)", "/mnt/a/x → /mnt/b/t",
       UndoStatus::NothingToUndo, 5},
      {{PendingJournal::Move{three, "/mnt/b/t"}}, 3, false, {}, "Move · 3 element(s)", "/mnt/a/x → /mnt/b/t (+2 more)",
       UndoStatus::Undoable, 4},
      {{PendingJournal::Move{three, "/mnt/b/t"}}, 2, true, {}, "Move · 2 element(s)", "/mnt/a/x → /mnt/b/t (+2 more)",
       UndoStatus::ErrorsOccurred, 4},
      {{PendingJournal::Delete{true, three}}, 3, false, {trashed("/mnt/a/x")}, "Permanent deletion · 3 element(s)",
       "/mnt/a", UndoStatus::Irreversible, 7},
      {{PendingJournal::Delete{false, three}}, 3, false, {trashed("/mnt/a/x")}, "Recycle Bin · 3 element(s)", "/mnt/a",
       UndoStatus::Undoable, 6},
      {{PendingJournal::Delete{false, {"/mnt/a/x", "/mnt/b/y"}}}, 2, false, {}, "Recycle Bin · 2 element(s)",
       "multiple folders", UndoStatus::ErrorsOccurred, 6},
      {{PendingJournal::Delete{false, three}}, 1, true, {trashed("/mnt/a/x")}, "Recycle Bin · 1 element(s)", "/mnt/a",
       UndoStatus::ErrorsOccurred, 6},
  };
  OpsState ops;
  ops.next_journal_id = 7;  // entries made at once by the dialogs share the counter
  std::vector<std::shared_ptr<FakeJob>> jobs;
  for (const auto& row : rows) {
    auto job = enqueue_fake(ops, {remote}, t0(), row.note);
    if (row.error) job->send(ProgressMessage::Error{"/mnt/a/y", "failed"});
    job->send(ProgressMessage::Trashed{row.trashed});
    job->send(ProgressMessage::Finished{row.done, row.error ? 1u : 0u});
    jobs.push_back(job);
  }
  const auto later = t0() + 3s;
  const auto out = poll_queue(ops, later);
  EXPECT_TRUE(out.operation_ended);
  ASSERT_EQ(ops.journal.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].title);
    const auto& entry = ops.journal[i];
    EXPECT_EQ(entry.id, 7 + i) << "consecutive ids in queue order";
    EXPECT_EQ(entry.title, rows[i].title);
    EXPECT_EQ(entry.detail, rows[i].detail);
    EXPECT_EQ(entry.undo_status, rows[i].status);
    EXPECT_EQ(entry.action.value.index(), rows[i].action);
    EXPECT_EQ(entry.created_at, later);
    EXPECT_FALSE(entry.undone);
    EXPECT_EQ(ops.queue[i].files_done, rows[i].done);
    EXPECT_FALSE(ops.queue[i].journal_info);
  }
  const auto& move = std::get<JournalAction::Move>(ops.journal[2].action.value);
  EXPECT_EQ(move.sources, three);
  EXPECT_EQ(move.destination, "/mnt/b/t");
  // The entries come from the Trashed message, so there is one here although the title says three.
  EXPECT_EQ(std::get<JournalAction::RecycleBin>(ops.journal[5].action.value).entries.size(), 1u);
  EXPECT_EQ(ops.next_journal_id, 7 + rows.size());
}

TEST(Poll, FrenchTitlesAndNoEntryWithoutANote) {
  ScopedLang french(0);
  OpsState ops;
  const std::vector<PendingJournal> notes = {{PendingJournal::Copy{{"/a/x"}, "/b"}},
                                             {PendingJournal::Move{{"/a/x"}, "/b"}},
                                             {PendingJournal::Delete{false, {"/a/x"}}},
                                             {PendingJournal::Delete{true, {"/a/x"}}}};
  for (const auto& note : notes) enqueue_fake(ops, {remote}, t0(), note)->send(ProgressMessage::Finished{1, 0});
  // Without a note the restore ends like the others but leaves no journal entry: five operations,
  // four titles.
  auto restore = enqueue_fake(ops, {remote}, t0(), std::nullopt, OperationKind::Restore);
  restore->send(ProgressMessage::Finished{1, 0});
  poll_queue(ops, t0());
  std::vector<std::string> titles;
  for (const auto& entry : ops.journal) titles.push_back(entry.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Copier · 1 element(s)", "Deplacer · 1 element(s)",
                                              "Corbeille · 1 element(s)", "Suppression definitive · 1 element(s)"}));
  EXPECT_TRUE(ops.queue.back().finished);
}

TEST(Poll, OneReloadPerFrameInWhichSomethingEnded) {
  OpsState ops;
  auto a = enqueue_fake(ops, {remote}, t0());
  auto b = enqueue_fake(ops, {remote}, t0());
  a->send(ProgressMessage::Progress{"/x", 1, 2, 0, 0});
  EXPECT_FALSE(poll_queue(ops, t0()).operation_ended);

  a->send(ProgressMessage::Finished{2, 0});
  b->send(ProgressMessage::Cancelled{});
  auto out = poll_queue(ops, t0());
  EXPECT_TRUE(out.operation_ended);

  // Both entries are still in the queue for their thirty seconds, but an end is reported only by
  // the poll that reads it.
  out = poll_queue(ops, t0());
  EXPECT_FALSE(out.operation_ended);
}

// A paused entry, one waiting for its disk and one waiting for an answer ask for no frame:
// only a message (which wakes the frame itself) or the user changes what they show.
TEST(Poll, EntriesThatWaitAskForNoFrameAndWaitingOnesAreNotRead) {
  OpsState ops;
  // The handles are kept to the end: a job whose channel ends vanish would end its entry with an
  // error, and the poll would report that.
  auto running = enqueue_fake(ops, {"/mnt/a/1"}, t0());
  auto waiting = enqueue_fake(ops, {"/mnt/a/2"}, t0());
  auto asking = enqueue_fake(ops, {remote}, t0());
  // The paused entry still holds /mnt/a, which is why the second one is not started.
  ops.queue[0].paused = true;
  asking->send(ProgressMessage::Conflict{"/x"});
  const PollOutcome out = poll_queue(ops, t0());
  EXPECT_FALSE(out.repaint_after);
  EXPECT_FALSE(out.operation_ended);
  EXPECT_TRUE(ops.queue[2].conflict);
  EXPECT_EQ(waiting->starts, 0);
}

TEST(Poll, EndedEntriesLeaveAfterThirtySeconds) {
  OpsState ops;
  auto first = enqueue_fake(ops, {remote}, t0());
  auto second = enqueue_fake(ops, {remote}, t0());
  first->send(ProgressMessage::Cancelled{});
  // The first entry ends at 0 s and the second at 10 s, so they leave at 30 s and 40 s; an age of
  // exactly thirty seconds already counts as expired.
  poll_queue(ops, t0());
  second->send(ProgressMessage::Finished{1, 0});
  poll_queue(ops, t0() + 10s);

  auto out = poll_queue(ops, t0() + 29500ms);
  ASSERT_EQ(ops.queue.size(), 2u);
  EXPECT_EQ(out.repaint_after, 500ms) << "the earliest expiry";

  out = poll_queue(ops, t0() + 30s);
  ASSERT_EQ(ops.queue.size(), 1u);
  EXPECT_EQ(ops.queue[0].id, 2u);
  EXPECT_EQ(out.repaint_after, 10s);

  out = poll_queue(ops, t0() + 40s);
  EXPECT_TRUE(ops.queue.empty());
  EXPECT_FALSE(out.repaint_after);
}

TEST(Poll, ClockBeforeTheEndCountsAsNoTimeElapsed) {
  OpsState ops;
  enqueue_fake(ops, {remote}, t0())->send(ProgressMessage::Finished{1, 0});
  poll_queue(ops, t0());
  // The poll comes 5 s before the recorded end: the age is held at zero, giving 30 s and not 35.
  EXPECT_EQ(poll_queue(ops, t0() - 5s).repaint_after, 30s);
}

TEST(Poll, VanishedJobEndsWithAnErrorAndFreesItsDisk) {
  ScopedLang english(1);
  OpsState ops;
  auto gone = enqueue_fake(ops, {"/mnt/a/1"}, t0(), PendingJournal{PendingJournal::Move{{"/mnt/a/1"}, "/mnt/a/t"}});
  auto next = enqueue_fake(ops, {"/mnt/a/2"}, t0());
  gone->send(ProgressMessage::Progress{"/mnt/a/1", 0, 1, 5, 10});
  gone->send(ProgressMessage::Conflict{"/mnt/a/t/1"});
  poll_queue(ops, t0());
  // Dropping both channel ends is what a worker that dies without Finished or Cancelled leaves
  // behind.
  gone->progress.reset();
  gone->control.reset();

  const auto out = poll_queue(ops, t0() + 1s);
  const auto& op = ops.queue[0];
  EXPECT_TRUE(out.operation_ended);
  EXPECT_TRUE(op.finished);
  EXPECT_FALSE(op.cancelled);
  EXPECT_EQ(op.finished_at, t0() + 1s);
  ASSERT_EQ(op.errors.size(), 1u);
  EXPECT_EQ(op.errors[0].message, "the operation ended unexpectedly");
  EXPECT_FALSE(op.conflict) << "nobody is left to answer";
  EXPECT_TRUE(ops.journal.empty());
  EXPECT_EQ(next->starts, 1) << "the next operation starts in the same frame";

  // The entry ended at 1 s, so at 31 s it leaves and only `next` remains.
  EXPECT_EQ(poll_queue(ops, t0() + 31s).operation_ended, false);
  EXPECT_EQ(ops.queue.size(), 1u);
}

// A cancel part way keeps in the journal what can be put back, and only that.
TEST(Poll, CancelledOperationsKeepWhatTheyDid) {
  ScopedLang english(1);
  struct Row {
    PendingJournal note;
    bool did_something;
    bool journaled;
  };
  const std::vector<std::string> two = {"/mnt/a/x", "/mnt/a/y"};
  // Two rows reach the journal: the recycle bin and the move that had handled an item. A cancelled
  // permanent deletion or copy leaves no entry even with an item done.
  const std::vector<Row> rows = {
      {{PendingJournal::Delete{false, two}}, true, true},   {{PendingJournal::Delete{false, two}}, false, false},
      {{PendingJournal::Delete{true, two}}, true, false},   {{PendingJournal::Move{two, "/mnt/b"}}, true, true},
      {{PendingJournal::Move{two, "/mnt/b"}}, false, false}, {{PendingJournal::Copy{two, "/mnt/b"}}, true, false},
  };
  OpsState ops;
  for (const auto& row : rows) {
    auto job = enqueue_fake(ops, {remote}, t0(), row.note);
    if (row.did_something) {
      job->send(ProgressMessage::Progress{"/mnt/a/x", 1, 2, 0, 0});
      job->send(ProgressMessage::Trashed{{trashed("/mnt/a/x")}});
    }
    job->send(ProgressMessage::Cancelled{});
  }
  // Twelve polls for six jobs at an unmoved clock: no entry expires, and polling ended ones again
  // must not write them to the journal twice.
  for (std::size_t frame = 0; frame < 2 * rows.size(); ++frame) poll_queue(ops, t0());
  ASSERT_EQ(ops.journal.size(), 2u);
  for (const auto& entry : ops.journal) EXPECT_EQ(entry.undo_status, UndoStatus::Undoable) << entry.title;
  EXPECT_EQ(ops.journal[0].title, "Recycle Bin · 1 element(s)");
  EXPECT_EQ(std::get<JournalAction::RecycleBin>(ops.journal[0].action.value).entries.size(), 1u);
  // Holds the one path reported by Progress, not both sources: /mnt/a/y was never moved, so there
  // is nothing to put back for it.
  EXPECT_EQ(std::get<JournalAction::Move>(ops.journal[1].action.value).moved,
            (std::vector<std::string>{"/mnt/a/x"}));
}

}  // namespace bl
