// What a move's journal keeps of its items, and how an undo carried out by the queue settles.
#include "fake_job.h"
#include "support/growth.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

namespace bl {

namespace {

// With the destination /mnt/b, a file /mnt/a/dir/f has its planned place at /mnt/b/dir/f.
const std::vector<std::string> SOURCES = {"/mnt/a/x", "/mnt/a/dir"};

std::shared_ptr<FakeJob> enqueue_move(OpsState& ops) {
  return enqueue_fake(ops, {"/mnt/a/x", "/mnt/b"}, t0(), PendingJournal{PendingJournal::Move{SOURCES, "/mnt/b"}},
                      OperationKind::Move);
}

// Answers the question of the newest queue entry, so the tests call poll_queue first to bring the
// job's Conflict message into the queue.
void answer(OpsState& ops, ConflictChoice choice) {
  AnswerSlots slots;
  slots.conflict_answer = ConflictAnswer{ops.queue.back().id, std::move(choice)};
  apply_answer_slots(ops.queue, slots);
}

// An undoable entry whose undo runs as fake operations, one per job given back.
std::vector<std::shared_ptr<FakeJob>> start_undo(OpsState& ops, JournalAction action, int operations) {
  JournalEntry entry{"t", "d", std::move(action), t0()};
  push_journal_entry(ops, std::move(entry));
  std::vector<std::shared_ptr<FakeJob>> jobs;
  UndoUnderWay run;
  for (int i = 0; i < operations; ++i) {
    // An undo operation gets no pending journal, so finishing it adds no entry: ops.journal[1] in
    // the tests below is the entry of the second start_undo.
    jobs.push_back(enqueue_fake(ops, {}, t0(), std::nullopt, OperationKind::Move));
    // The link runs both ways: the operation names the entry it undoes, and the entry lists the
    // ids of its operations. The id is read from the journal because the local entry was moved
    // from.
    ops.queue.back().undoes = ops.journal.back().id;
    run.ops.push_back(ops.queue.back().id);
  }
  ops.journal.back().undo_under_way = run;
  return jobs;
}

}  // namespace

TEST(UndoRun, AMoveKeepsTheFilesItPutInPlaceButNotSkippedRenamedOrFailedOnes) {
  OpsState ops;
  auto job = enqueue_move(ops);
  job->send(ProgressMessage::Progress{"/mnt/a/x", 1, 5, 0, 0});
  job->send(ProgressMessage::Conflict{"/mnt/b/dir/renamed"});
  poll_queue(ops, t0());
  answer(ops, {ConflictAction::Rename, "new"});
  job->send(ProgressMessage::Conflict{"/mnt/b/dir/new"});  // the new name is taken too: replaced
  poll_queue(ops, t0());
  answer(ops, {ConflictAction::Overwrite, ""});
  // Progress names the source path, but this file now lies at /mnt/b/dir/new. Its planned place
  // would be the wrong one to undo from, so it must stay out of `moved`.
  job->send(ProgressMessage::Progress{"/mnt/a/dir/renamed", 2, 5, 0, 0});
  job->send(ProgressMessage::Conflict{"/mnt/b/dir/skipped"});
  poll_queue(ops, t0());
  answer(ops, {ConflictAction::Rename, "other"});
  job->send(ProgressMessage::Conflict{"/mnt/b/dir/other"});
  poll_queue(ops, t0());
  // The skip ends a question that was first answered with a rename; neither answer may carry over
  // to the next file.
  answer(ops, {ConflictAction::Skip, ""});
  job->send(ProgressMessage::Progress{"/mnt/a/dir/after_skip", 3, 5, 0, 0});  // planned place again
  job->send(ProgressMessage::Conflict{"/mnt/b/dir/bad"});
  poll_queue(ops, t0());
  answer(ops, {ConflictAction::Rename, "a/b"});
  job->send(ProgressMessage::Error{"/mnt/a/dir/bad", "Invalid name: a/b"});
  // The refused rename belonged to the failed file alone, so this one counts as put in its planned
  // place.
  job->send(ProgressMessage::Progress{"/mnt/a/dir/sub/deep", 4, 5, 0, 0});
  job->send(ProgressMessage::Finished{4, 1});
  poll_queue(ops, t0());
  ASSERT_EQ(ops.journal.size(), 1u);
  const auto& move = std::get<JournalAction::Move>(ops.journal[0].action.value);
  // Four files were reported by Progress; only the renamed one is left out.
  EXPECT_EQ(move.moved, (std::vector<std::string>{"/mnt/a/x", "/mnt/a/dir/after_skip", "/mnt/a/dir/sub/deep"}));
  EXPECT_EQ(move.sources, SOURCES);
}

TEST(UndoRun, MovedPathsMapBothWays) {
  const JournalAction::Move move{{"/a/x", "/a/dir/", "/a/dir/sub", "/c/x"}, "/b", {}};
  const MovedPaths paths(move);
  EXPECT_EQ(paths.destination_of("/a/x"), "/b/x");
  // The source /a/dir/ gives /b/dir/sub/f; the nested /a/dir/sub would have given /b/sub/f.
  EXPECT_EQ(paths.destination_of("/a/dir/sub/f"), "/b/dir/sub/f") << "of nested sources the first listed";
  EXPECT_FALSE(paths.destination_of("/a/other"));
  EXPECT_EQ(paths.source_of("/b/dir/sub/f"), "/a/dir/sub/f");
  EXPECT_EQ(paths.source_of("/b/x"), "/a/x") << "of sources of one name the first listed";
  EXPECT_FALSE(paths.source_of("/b/y"));
  // The file g yields its folder /a/dir/sub/f and the parent /a/dir/sub, which lies below the
  // source /a/dir/ although it is listed itself. The file h sits directly in a source and /a/x is
  // under none, so neither adds a folder.
  EXPECT_EQ(folders_holding_moved({{"/a/dir/sub", "/a/dir/"}, "/b", {"/a/dir/sub/f/g", "/a/dir/h", "/a/x"}}),
            (std::unordered_set<std::string>{"/a/dir/sub/f", "/a/dir/sub"}));
}

// An undo of a move of 10,000 files, each its own source, in several folders: every file
// is looked up among the sources, not compared with each of them.
TEST(UndoRun, AMovesPathsAreLookedUpInTimeThatGrowsWithTheMove) {
  const auto move_of = [](std::size_t count) {
    auto move = std::make_shared<JournalAction::Move>();
    move->destination = "/b";
    for (std::size_t i = 0; i < count; ++i) {
      // For i = 8 the source is /a/1/d8 and the file /a/1/d8/inner/f. The number in the last part
      // keeps names unique across the seven folders, so each path under /b leads back to one
      // source.
      move->sources.push_back(fmt::format("/a/{}/d{}", i % 7, i));
      move->moved.push_back(move->sources.back() + "/inner/f");
    }
    return move;
  };
  const double both_ways = growth_from_1000_to_10000([&](std::size_t count) -> std::function<void()> {
    // The move is built while the closure is created, which keeps that work out of the returned
    // function; constructing MovedPaths is part of it.
    return [move = move_of(count)] {
      const MovedPaths paths(*move);
      for (const std::string& file : move->moved) EXPECT_TRUE(paths.source_of(*paths.destination_of(file)));
    };
  });
  EXPECT_LT(both_ways, LINEAR_GROWTH_BOUND);
  const double folders = growth_from_1000_to_10000([&](std::size_t count) -> std::function<void()> {
    // Each file adds exactly one folder, its "inner"; the source above it does not count.
    return [move = move_of(count)] { EXPECT_EQ(folders_holding_moved(*move).size(), move->moved.size()); };
  });
  EXPECT_LT(folders, LINEAR_GROWTH_BOUND);
}

TEST(UndoRun, UndoneOnlyWhenEveryOperationFinishedWithoutErrors) {
  OpsState ops;
  auto jobs = start_undo(ops, {JournalAction::Move{{"/a/x", "/a/y", "/a/d"}, "/b", {"/a/x", "/a/y", "/a/d/f"}}}, 2);
  // The undo moves files out of /b, so its Progress names the path there, which has to be mapped
  // back to /a/x.
  jobs[0]->send(ProgressMessage::Progress{"/b/x", 1, 2, 0, 0});
  jobs[0]->send(ProgressMessage::Finished{1, 0});
  PollOutcome out = poll_queue(ops, t0());
  EXPECT_TRUE(out.settled_undos.empty()) << "one operation still runs";
  // Used only until the second start_undo pushes another entry; after that the test indexes the
  // journal again.
  const JournalEntry& entry = ops.journal[0];
  EXPECT_TRUE(entry.undo_under_way);
  EXPECT_FALSE(entry.undone);
  EXPECT_FALSE(newest_not_undone(ops.journal)) << "Ctrl+Z moves on while the undo runs";

  jobs[1]->send(ProgressMessage::Progress{"/b/d/f", 1, 2, 0, 0});
  jobs[1]->send(ProgressMessage::Error{"/b/y", "No space left on device (os error 28)"});
  jobs[1]->send(ProgressMessage::Finished{1, 1});
  out = poll_queue(ops, t0());
  ASSERT_EQ(out.settled_undos.size(), 1u);
  // One error in one operation is enough, even though the other finished without any.
  EXPECT_FALSE(out.settled_undos[0].undone);
  EXPECT_TRUE(out.settled_undos[0].is_move);
  EXPECT_FALSE(entry.undo_under_way);
  EXPECT_FALSE(entry.undone);
  EXPECT_EQ(newest_not_undone(ops.journal), entry.id) << "a failed undo leaves the entry undoable";
  // Of x, y and d/f, the first operation returned x and the second d/f; both reports shorten the
  // list of the same entry.
  EXPECT_EQ(std::get<JournalAction::Move>(entry.action.value).moved, (std::vector<std::string>{"/a/y"}))
      << "what went back is not tried again";

  auto again = start_undo(ops, {JournalAction::Move{{"/a/x"}, "/b", {"/a/x"}}}, 1);
  // No Progress is sent: the end report without errors is what marks the entry undone.
  again[0]->send(ProgressMessage::Finished{1, 0});
  out = poll_queue(ops, t0());
  ASSERT_EQ(out.settled_undos.size(), 1u);
  EXPECT_TRUE(out.settled_undos[0].undone);
  EXPECT_TRUE(ops.journal[1].undone);
}

TEST(UndoRun, ACancelledOrVanishedRestoreLeavesTheEntryUndoable) {
  OpsState ops;
  const std::vector<TrashedEntry> trashed = {{"/a/x", {}}, {"/a/y", {}}};
  auto jobs = start_undo(ops, {JournalAction::RecycleBin{trashed}}, 1);
  // A restore reports the original path, unlike the undo of a move, so it matches the trashed
  // entry directly.
  jobs[0]->send(ProgressMessage::Progress{"/a/x", 1, 2, 0, 0});
  jobs[0]->send(ProgressMessage::Cancelled{});
  const PollOutcome out = poll_queue(ops, t0());
  ASSERT_EQ(out.settled_undos.size(), 1u);
  EXPECT_FALSE(out.settled_undos[0].undone);
  EXPECT_FALSE(out.settled_undos[0].is_move);
  // The file restored before the cancel is dropped from the entry, so a later undo only has y to
  // bring back.
  const auto& left = std::get<JournalAction::RecycleBin>(ops.journal[0].action.value).entries;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, "/a/y");

  auto gone = start_undo(ops, {JournalAction::RecycleBin{trashed}}, 1);
  gone[0]->progress.reset();  // the worker died without its end report
  poll_queue(ops, t0());
  EXPECT_FALSE(ops.journal[1].undone);
  // The mark has to go even without an end report, since newest_not_undone passes over an entry
  // whose undo is under way.
  EXPECT_FALSE(ops.journal[1].undo_under_way);
}

}  // namespace bl
