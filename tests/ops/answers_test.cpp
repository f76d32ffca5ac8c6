/*
 * Drives apply_answer_slots over small queues and checks both sides of it: the control messages
 * that reach the fake worker ends, and what is left in the queue entries. A test fills
 * AnswerSlots, applies them, then reads controls(), which empties the channel, so each check sees
 * only what was sent since the previous read. The slots act in a fixed order: conflict and trash
 * answers, then the caller's hook, then pause all. Entries are addressed by id, and ids start at
 * 1, so op(0) is answered with id 1.
 */
#include "fake_job.h"
#include "ops/panels.h"
#include "core/text.h"

#include <gtest/gtest.h>

namespace bl {

namespace {
// A relative path yields no disk key, so entries made from it never wait for one another and every
// job of a Fixture starts on being queued.
const std::string remote = "server/h_21/x";

using Names = std::vector<std::string>;

// Entries 0 to running - 1 get the ids 1 to running. A test that adds more through enqueue_fake
// continues the numbering, but those jobs are not in `jobs`.
struct Fixture {
  OpsState ops;
  std::vector<std::shared_ptr<FakeJob>> jobs;
  explicit Fixture(int running) {
    for (int i = 0; i < running; ++i) jobs.push_back(enqueue_fake(ops, {remote}, t0()));
  }
  QueuedOperation& op(std::size_t i) { return ops.queue[i]; }
};
}  // namespace

TEST(Answers, OnlyTheLaterAnswerOfAFrameIsSent) {
  Fixture f(1);
  f.op(0).conflict = "/b/x";
  AnswerSlots slots;
  // Each slot holds one value, so the second assignment replaces the first before anything is
  // sent.
  slots.conflict_answer = ConflictAnswer{1, {ConflictAction::Overwrite, ""}};
  slots.conflict_answer = ConflictAnswer{1, {ConflictAction::Rename, ""}};  // an emptied name field
  slots.trash_answer = TrashAnswer{1, TrashFailureChoice::Skip};
  slots.trash_answer = TrashAnswer{1, TrashFailureChoice::DeletePermanentlyAll};
  apply_answer_slots(f.ops.queue, slots);
  // The blank after Rename is the separator followed by the empty name. DeletePermanentlyAll shows
  // as its enum value, 1.
  EXPECT_EQ(f.jobs[0]->controls(), (Names{"Conflict Rename ", "TrashChoice 1"}));
  EXPECT_FALSE(f.op(0).conflict);
}

// Rename with the target's own name would only bring the same question back: it stays, saying
// why, until the name is changed.
TEST(Answers, ARenameToTheTakenNameKeepsTheQuestionAndSaysWhy) {
  // The note is compared in English, so the language is set by hand here and put back at the end.
  const std::uint8_t language = UI_LANG.exchange(1);
  Fixture f(1);
  f.op(0).conflict = "/b/x.txt";
  f.op(0).new_name = "x.txt";
  apply_answer_slots(f.ops.queue, {ConflictAnswer{1, {ConflictAction::Rename, "x.txt"}}, std::nullopt});
  EXPECT_TRUE(f.jobs[0]->controls().empty());
  EXPECT_TRUE(f.op(0).conflict);
  EXPECT_EQ(conflict_note_text(f.op(0)), "Type a new name: this one is already taken.");
  // The note follows new_name alone: it disappears as soon as the field differs from the taken
  // name, while the question stays open until an answer is sent.
  f.op(0).new_name = "x (2).txt";
  EXPECT_EQ(conflict_note_text(f.op(0)), "");
  apply_answer_slots(f.ops.queue, {ConflictAnswer{1, {ConflictAction::Rename, "x (2).txt"}}, std::nullopt});
  EXPECT_EQ(f.jobs[0]->controls(), (Names{"Conflict Rename x (2).txt"}));
  EXPECT_FALSE(f.op(0).conflict);
  UI_LANG = language;
}

// Covers three answers with nobody to receive them: entry 1 whose receiver is destroyed, entry 3
// that has no job yet, and id 42 that matches no entry.
TEST(Answers, QuestionClearsEvenWhenNothingCanBeSent) {
  Fixture f(1);
  // Runs as entry 2 and holds /mnt/a, which keeps the next one, entry 3, waiting.
  enqueue_fake(f.ops, {"/mnt/a/1"}, t0());
  auto waiting = enqueue_fake(f.ops, {"/mnt/a/2"}, t0());
  f.jobs[0]->control.reset();  // the worker is gone
  f.op(0).conflict = "/b/x";
  f.op(0).trash_failure = ProgressMessage::TrashFailed{"/b/y", "refused"};
  f.op(2).conflict = "/b/z";
  f.op(2).trash_failure = ProgressMessage::TrashFailed{"/b/w", "refused"};

  apply_answer_slots(f.ops.queue, {ConflictAnswer{1, {ConflictAction::Skip, ""}}, TrashAnswer{1, TrashFailureChoice::Skip}});
  EXPECT_FALSE(f.op(0).conflict);
  EXPECT_FALSE(f.op(0).trash_failure);

  apply_answer_slots(f.ops.queue, {ConflictAnswer{3, {ConflictAction::Skip, ""}}, TrashAnswer{3, TrashFailureChoice::Skip}});
  EXPECT_FALSE(f.op(2).conflict) << "an entry without a job only loses its question";
  EXPECT_FALSE(f.op(2).trash_failure);
  EXPECT_EQ(waiting->starts, 0);

  apply_answer_slots(f.ops.queue, {ConflictAnswer{42, {ConflictAction::Skip, ""}}, std::nullopt});
  EXPECT_EQ(f.ops.queue.size(), 3u);
}

TEST(Answers, PanelRequestsComeBetweenTheAnswersAndPauseAll) {
  Fixture f(2);
  f.op(0).conflict = "/b/x";
  AnswerSlots slots;
  slots.conflict_answer = ConflictAnswer{1, {ConflictAction::Skip, ""}};
  slots.pause_all = true;
  bool saw_answer = false;
  // The hook finds the conflict already cleared, then pauses entry 1. Pause all therefore meets
  // one paused and one unpaused entry and sends Pause to entry 2 only, so entry 1 gets a single
  // Pause.
  apply_answer_slots(f.ops.queue, slots, [&] {
    saw_answer = !f.op(0).conflict;
    toggle_op_pause(f.ops.queue, 1);
  });
  EXPECT_TRUE(saw_answer);
  EXPECT_EQ(f.jobs[0]->controls(), (Names{"Conflict Skip", "Pause"})) << "pause all sees the entry already paused";
  EXPECT_EQ(f.jobs[1]->controls(), (Names{"Pause"}));
}

TEST(Answers, PauseAllThenResumeAll) {
  Fixture f(2);
  enqueue_fake(f.ops, {"/mnt/a/1"}, t0());
  enqueue_fake(f.ops, {"/mnt/a/2"}, t0());  // waiting: never touched
  // The queue is now: 1 paused below, 2 running, 3 finished, 4 waiting. Only the first two count
  // for all_paused, and 2 is still unpaused.
  f.op(2).finished = true;
  toggle_op_pause(f.ops.queue, 1);
  // Drains the Pause sent by the toggle, so that the check after pause all shows entry 1 gets no
  // second one.
  f.jobs[0]->controls();
  EXPECT_FALSE(all_paused(f.ops.queue));

  AnswerSlots pause_all;
  pause_all.pause_all = true;
  apply_answer_slots(f.ops.queue, pause_all);
  EXPECT_EQ(f.jobs[0]->controls(), Names{});
  EXPECT_EQ(f.jobs[1]->controls(), (Names{"Pause"}));
  EXPECT_TRUE(all_paused(f.ops.queue));

  // The same slot now works the other way: with every running entry paused, pause_all means
  // resume.
  apply_answer_slots(f.ops.queue, pause_all);
  EXPECT_EQ(f.jobs[0]->controls(), (Names{"Resume"}));
  EXPECT_EQ(f.jobs[1]->controls(), (Names{"Resume"}));
  EXPECT_FALSE(f.op(0).paused || f.op(1).paused || f.op(2).paused || f.op(3).paused);
}

TEST(Answers, PauseAllWithNothingRunningSendsNothing) {
  Fixture f(1);
  f.op(0).finished = true;
  AnswerSlots slots;
  slots.pause_all = true;
  apply_answer_slots(f.ops.queue, slots);
  EXPECT_EQ(f.jobs[0]->controls(), Names{});
  // With nothing running the result is false, not true by default for an empty set.
  EXPECT_FALSE(all_paused(f.ops.queue));
}

// An unpaused entry with an open question is left out twice: all_paused does not count it, and
// pause all sends it nothing.
TEST(Answers, PauseAllLeavesAnEntryThatWaitsForAnAnswer) {
  Fixture f(2);
  f.op(0).conflict = "/b/x";
  EXPECT_FALSE(all_paused(f.ops.queue));
  AnswerSlots slots;
  slots.pause_all = true;
  apply_answer_slots(f.ops.queue, slots);
  EXPECT_FALSE(f.op(0).paused);
  EXPECT_EQ(f.jobs[0]->controls(), Names{});
  EXPECT_EQ(f.jobs[1]->controls(), (Names{"Pause"}));
  EXPECT_TRUE(all_paused(f.ops.queue)) << "the button now offers Resume all";

  apply_answer_slots(f.ops.queue, slots);
  EXPECT_EQ(f.jobs[1]->controls(), (Names{"Resume"}));

  // Paused before its question arrived: it counts, and Resume all reaches it.
  toggle_op_pause(f.ops.queue, 1);
  toggle_op_pause(f.ops.queue, 2);
  // Empties both channels of the toggles' messages before the resume is checked.
  f.jobs[0]->controls();
  f.jobs[1]->controls();
  EXPECT_TRUE(all_paused(f.ops.queue));
  apply_answer_slots(f.ops.queue, slots);
  EXPECT_EQ(f.jobs[0]->controls(), (Names{"Resume"}));
  EXPECT_EQ(f.jobs[1]->controls(), (Names{"Resume"}));
}

TEST(Answers, ClearFinishedKeepsWaitingAndRunning) {
  Fixture f(3);
  enqueue_fake(f.ops, {"/mnt/a/1"}, t0());
  enqueue_fake(f.ops, {"/mnt/a/2"}, t0());
  f.op(0).finished = true;
  f.op(1).finished = f.op(1).cancelled = true;
  AnswerSlots slots;
  slots.clear_finished = true;
  apply_answer_slots(f.ops.queue, slots);
  std::vector<std::uint64_t> ids;
  for (const auto& op : f.ops.queue) ids.push_back(op.id);
  // Finished entries go whether cancelled or not. The rest keep their ids and order: 3 and 4 run,
  // 5 waits for /mnt/a behind 4.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 4, 5}));
}

}  // namespace bl
