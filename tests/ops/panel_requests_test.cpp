#include "fake_job.h"
#include "ops/panels.h"

#include <gtest/gtest.h>

namespace bl {

namespace {

using Names = std::vector<std::string>;
using namespace std::chrono_literals;

std::vector<std::uint64_t> ids(const std::vector<QueuedOperation>& queue) {
  std::vector<std::uint64_t> out;
  for (const auto& op : queue) out.push_back(op.id);
  return out;
}

}  // namespace

TEST(QueueRequestsApply, StartNowIgnoresTheDisksAndRunsNoPass) {
  OpsState ops;
  enqueue_fake(ops, {"/mnt/a/1"}, t0());                        // #1 runs on /mnt/a
  auto second = enqueue_fake(ops, {"/mnt/a/2"}, t0());          // #2 waits for /mnt/a
  auto holder = enqueue_fake(ops, {"/mnt/b/1"}, t0());          // #3 runs on /mnt/b
  auto behind = enqueue_fake(ops, {"/mnt/b/2"}, t0());          // #4 waits for /mnt/b
  ops.queue[2].finished = true;  // #3 ended; a scheduling pass would now start #4
  ASSERT_EQ(ops.queue[1].waiting_for, "/mnt/a");

  QueueRequests r;
  r.start_now = {2, 1, 99};  // running and unknown ids change nothing
  apply_requests_to_queue(ops.queue, r, t0() + 5s);
  EXPECT_EQ(second->starts, 1);
  EXPECT_TRUE(op_running(ops.queue[1]));
  EXPECT_EQ(ops.queue[1].started_at, t0() + 5s);
  EXPECT_FALSE(ops.queue[1].waiting_for);
  EXPECT_EQ(behind->starts, 0) << "no scheduling pass after starting at once";

  // Both now hold /mnt/a: a third copy onto it waits until both have ended.
  auto third = enqueue_fake(ops, {"/mnt/a/3"}, t0());
  EXPECT_EQ(third->starts, 0);
  ops.queue[0].finished = true;
  schedule_ops(ops.queue, t0());
  EXPECT_EQ(third->starts, 0);
  ops.queue[1].finished = true;
  schedule_ops(ops.queue, t0());
  EXPECT_EQ(third->starts, 1);
}

TEST(QueueRequestsApply, ReorderSwapsAmongWaitingEntriesThenSchedules) {
  OpsState ops;
  enqueue_fake(ops, {"/mnt/a/r"}, t0());          // #1 R runs on /mnt/a
  auto a = enqueue_fake(ops, {"/mnt/a/a"}, t0());  // #2 A, #3 B, #4 C wait for it
  auto b = enqueue_fake(ops, {"/mnt/a/b"}, t0());
  auto c = enqueue_fake(ops, {"/mnt/a/c"}, t0());
  std::swap(ops.queue[0], ops.queue[1]);  // A, R, B, C: the running entry between A and B
  ops.queue[1].finished = true;          // R ended: the next pass starts the first waiting entry

  QueueRequests none;
  none.reorder = {{2, -1}, {4, +1}, {1, -1}, {99, +1}};  // first up, last down, not waiting, unknown
  apply_requests_to_queue(ops.queue, none, t0());
  EXPECT_EQ(ids(ops.queue), (std::vector<std::uint64_t>{2, 1, 3, 4}));
  EXPECT_EQ(a->starts, 0) << "no pass after steps that change nothing";

  QueueRequests up;
  up.reorder = {{4, -1}};  // C swaps with B; R keeps its place
  apply_requests_to_queue(ops.queue, up, t0());
  EXPECT_EQ(ids(ops.queue), (std::vector<std::uint64_t>{2, 1, 4, 3}));
  EXPECT_EQ(a->starts, 1) << "the pass after the swap started the first waiting entry";
  EXPECT_EQ(ops.queue[2].waiting_for, "/mnt/a");
  EXPECT_EQ(b->starts + c->starts, 0);

  // Steps apply one after the other, each on the order the previous one left.
  QueueRequests twice;
  twice.reorder = {{3, -1}, {3, -1}};  // waiting are now C, B: B moves up once, then is first
  apply_requests_to_queue(ops.queue, twice, t0());
  EXPECT_EQ(ids(ops.queue), (std::vector<std::uint64_t>{2, 1, 3, 4}));
}

TEST(QueueRequestsApply, AnswersComeFirstAndClearTheirQuestionEvenWhenTheSendFails) {
  OpsState ops;
  auto gone = enqueue_fake(ops, {"server/h_21/a"}, t0());
  auto live = enqueue_fake(ops, {"server/h_21/b"}, t0());
  gone->control.reset();  // its worker has ended
  ops.queue[0].conflict = "/d/a";
  ops.queue[1].trash_failure = ProgressMessage::TrashFailed{"/d/b", "refused"};

  QueueRequests r;
  r.answers.conflict_answer = ConflictAnswer{1, {ConflictAction::Overwrite, ""}};
  r.answers.trash_answer = TrashAnswer{2, TrashFailureChoice::SkipAll};
  r.cancel = {2};
  r.toggle_pause = {2};
  apply_requests_to_queue(ops.queue, r, t0());
  EXPECT_FALSE(ops.queue[0].conflict);
  EXPECT_FALSE(ops.queue[1].trash_failure);
  EXPECT_EQ(live->controls(), (Names{"TrashChoice 3", "Cancel", "Pause"}));
}

TEST(QueueRequestsApply, DismissAndClearFinishedKeepTheOthersInOrder) {
  OpsState ops;
  for (int i = 0; i < 5; ++i) enqueue_fake(ops, {"/mnt/c/" + std::to_string(i)}, t0());  // #1 runs, the rest wait
  ops.queue[2].finished = true;  // as if done
  ops.queue[3].finished = true;
  ops.queue[3].cancelled = true;

  QueueRequests dismiss;
  dismiss.dismiss = {3, 42};
  dismiss.cancel = {5};  // a waiting entry leaves at once
  apply_requests_to_queue(ops.queue, dismiss, t0());
  EXPECT_EQ(ids(ops.queue), (std::vector<std::uint64_t>{1, 2, 4}));

  QueueRequests clear;
  clear.answers.clear_finished = true;
  apply_requests_to_queue(ops.queue, clear, t0());
  EXPECT_EQ(ids(ops.queue), (std::vector<std::uint64_t>{1, 2})) << "cancelled and completed alike";
}

TEST(QueueRequestsApply, CountsForTheQueuePanel) {
  OpsState ops;
  enqueue_fake(ops, {"/mnt/a/1"}, t0());
  enqueue_fake(ops, {"/mnt/a/2"}, t0());
  enqueue_fake(ops, {"/mnt/b/1"}, t0());
  auto counts = queue_counts(ops.queue);
  EXPECT_EQ(counts.running, 2u);
  EXPECT_EQ(counts.waiting, 1u);
  EXPECT_FALSE(counts.all_paused);

  QueueRequests pause;
  pause.answers.pause_all = true;
  apply_requests_to_queue(ops.queue, pause, t0());
  EXPECT_TRUE(queue_counts(ops.queue).all_paused);
  EXPECT_FALSE(queue_counts({}).all_paused) << "nothing runs: Pause all";
}

}  // namespace bl
