/*
 * Covers how the queue shares out disks: the keys found for an entry's paths, which entries start
 * or wait, what cancel and pause do, and the progress figures. Once its keys are known, an entry
 * starts when no running entry holds one of them; entries that wait hold nothing. Enqueueing,
 * cancelling and polling each run the scheduler, so the tests act on the queue and then read it
 * back as strings such as "run" or "wait /mnt/a".
 */
#include "fake_job.h"

#include <gtest/gtest.h>

namespace bl {

namespace {
std::string state(const QueuedOperation& op) {
  if (op.finished) return "done";
  if (op_running(op)) return "run";
  // The dash stands for an entry that waits without a disk to name, as while its keys are still
  // being looked up.
  return "wait " + op.waiting_for.value_or("-");
}

std::vector<std::string> states(const OpsState& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops.queue) out.push_back(state(op));
  return out;
}
}  // namespace

TEST(DiskKeys, CollectAndDedup) {
  const auto& mounts = fixture_mounts();
  // Keys come in path order with repeats: /home/u/y falls back to "/", and relative/v adds
  // nothing.
  auto keys = collect_disk_keys({"/mnt/b/x", "/home/u/y", "/mnt/a/z", "/mnt/b/w", "relative/v"}, mounts);
  EXPECT_EQ(keys, (std::vector<std::string>{"/mnt/b", "/", "/mnt/a", "/mnt/b"}));
  // Sorts as well as removing repeats; a waiting entry names its first busy key in this order.
  dedup_disk_keys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"/", "/mnt/a", "/mnt/b"}));
}

// An entry on local paths starts only once a worker has found where they lie: until then it is
// shown waiting, on no disk; a worker gone without an answer leaves the keys of the paths' text.
TEST(DiskKeys, EntryWaitsUnstartedUntilItsKeysArrive) {
  OpsState ops;
  // Holds the key lookups back until run_all, so the test sees an entry before its keys are known;
  // clearing `held` drops them unanswered.
  HeldKeyFinding finding(ops);
  int wakes = 0;
  const auto enqueue = [&](std::vector<std::string> paths) {
    auto job = std::make_shared<FakeJob>();
    queue_local_op(ops, OperationKind::Copy, "copy", std::move(paths), fixture_mounts(), std::nullopt,
                     fake_start(job), t0(), [&] { ++wakes; });
    poll_queue(ops, t0());
    return job;
  };
  const auto first = enqueue({"/mnt/b/x", "/mnt/a/out"});
  EXPECT_EQ(first->starts, 0);
  EXPECT_EQ(states(ops), (std::vector<std::string>{"wait -"}));
  finding.run_all();
  EXPECT_GE(wakes, 1) << "the answer asks for the frame that takes it";
  poll_queue(ops, t0());
  EXPECT_EQ(first->starts, 1);
  EXPECT_EQ(ops.queue[0].disk_keys, (std::vector<std::string>{"/mnt/a", "/mnt/b"}));

  const auto same_disk = enqueue({"/mnt/a/y"});
  finding.run_all();
  poll_queue(ops, t0());
  EXPECT_EQ(states(ops), (std::vector<std::string>{"run", "wait /mnt/a"}));

  const auto unanswered = enqueue({"/mnt/c/z"});
  EXPECT_EQ(unanswered->starts, 0);
  finding.held.clear();  // the worker ends without sending
  poll_queue(ops, t0());
  EXPECT_EQ(states(ops), (std::vector<std::string>{"run", "wait /mnt/a", "run"}));
  EXPECT_EQ(ops.queue[2].disk_keys, (std::vector<std::string>{"/mnt/c"}));
  // The text's keys of items of one folder are the folder's, but for a mount point among them.
  enqueue({"/mnt/x", "/mnt/a", "/mnt/y", "/mnt/c/z/w"});
  finding.held.clear();
  poll_queue(ops, t0());
  // /mnt/x and /mnt/y lie in /mnt on the root disk, /mnt/a is itself a mount point, and /mnt/c/z/w
  // is under /mnt/c: four paths, three keys.
  EXPECT_EQ(ops.queue[3].disk_keys, (std::vector<std::string>{"/", "/mnt/a", "/mnt/c"}));
}

// Each case enqueues fake jobs on the listed paths, then ends the first one.
TEST(Schedule, Table) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> ops;
    std::vector<std::string> after_enqueue;
    std::vector<std::string> after_first_ends;
  };
  const std::string remote = "server/h_21/x";
  // In the fifth case the second entry waits for /mnt/a and so does not hold /mnt/b; the third
  // waits only for /mnt/c. When the first ends, one pass starts the second, which now holds
  // /mnt/b, and the third must wait for that. If the held keys were gathered once before the pass,
  // the third would start beside the second.
  const std::vector<Case> cases = {
      {"one key waits in order", {{"/mnt/a/1"}, {"/mnt/a/2"}, {"/mnt/a/3"}},
       {"run", "wait /mnt/a", "wait /mnt/a"}, {"done", "run", "wait /mnt/a"}},
      {"disjoint keys run together", {{"/mnt/a/1"}, {"/mnt/b/2"}}, {"run", "run"}, {"done", "run"}},
      {"no key never waits", {{"/mnt/a/1", "/mnt/b/1"}, {remote}, {}}, {"run", "run", "run"},
       {"done", "run", "run"}},
      {"first busy key in ascending order", {{"/mnt/b/1"}, {"/mnt/c/1"}, {"/mnt/c/2", "/mnt/b/2"}},
       {"run", "run", "wait /mnt/b"}, {"done", "run", "wait /mnt/c"}},
      {"started in the same pass holds its keys", {{"/mnt/a/1", "/mnt/c/1"}, {"/mnt/a/2", "/mnt/b/2"}, {"/mnt/b/3", "/mnt/c/3"}},
       {"run", "wait /mnt/a", "wait /mnt/c"}, {"done", "run", "wait /mnt/b"}},
      {"copy waits for the move on its destination", {{"/mnt/b/m", "/mnt/b/n"}, {"/mnt/a/x", "/mnt/b/t"}},
       {"run", "wait /mnt/b"}, {"done", "run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpsState ops;
    std::vector<std::shared_ptr<FakeJob>> jobs;
    for (const auto& paths : c.ops) jobs.push_back(enqueue_fake(ops, paths, t0()));
    // No poll has run yet: enqueueing alone starts what can start.
    EXPECT_EQ(states(ops), c.after_enqueue);
    jobs[0]->send(ProgressMessage::Finished{1, 0});
    poll_queue(ops, t0());
    EXPECT_EQ(states(ops), c.after_first_ends);
  }
}

TEST(Schedule, StartTakesTheClosureOnceAndStampsTheStart) {
  OpsState ops;
  auto first = enqueue_fake(ops, {"/mnt/a/1"}, t0());
  auto second = enqueue_fake(ops, {"/mnt/a/2"}, t0());
  const auto later = t0() + std::chrono::seconds(5);
  // A pass 5 s later must not start the first entry again or move its start time: its closure was
  // taken at the first start and is now empty.
  schedule_ops(ops.queue, later);
  EXPECT_EQ(first->starts, 1);
  EXPECT_EQ(second->starts, 0);
  EXPECT_EQ(ops.queue[0].started_at, t0());
  EXPECT_FALSE(ops.queue[0].start);
  EXPECT_EQ(ops.queue[0].id, 1u);
  EXPECT_EQ(ops.queue[1].id, 2u);
  EXPECT_EQ(ops.next_op_id, 3u);

  first->send(ProgressMessage::Finished{1, 0});
  poll_queue(ops, later);
  EXPECT_EQ(second->starts, 1);
  EXPECT_EQ(ops.queue[1].started_at, later);
  EXPECT_FALSE(ops.queue[1].waiting_for);
}

TEST(Schedule, PausedEntryKeepsItsKeys) {
  OpsState ops;
  auto running = enqueue_fake(ops, {"/mnt/a/1"}, t0());
  enqueue_fake(ops, {"/mnt/a/2"}, t0());
  // A pause does not give up the disk; if it did, the second entry would start and both would work
  // on /mnt/a after a resume.
  toggle_op_pause(ops.queue, 1);
  schedule_ops(ops.queue, t0());
  EXPECT_EQ(states(ops), (std::vector<std::string>{"run", "wait /mnt/a"}));
}

TEST(Cancel, WaitingEntryLeavesWithoutStarting) {
  OpsState ops;
  enqueue_fake(ops, {"/mnt/a/1"}, t0());
  auto waiting = enqueue_fake(ops, {"/mnt/a/2"}, t0());
  auto behind = enqueue_fake(ops, {"/mnt/b/1", "/mnt/a/3"}, t0());
  // A waiting entry has no worker to tell, so it leaves the queue at once. The third still waits:
  // /mnt/b is free, but the first holds /mnt/a.
  cancel_op(ops.queue, 2, t0());
  ASSERT_EQ(ops.queue.size(), 2u);
  EXPECT_EQ(ops.queue[1].id, 3u);
  EXPECT_EQ(waiting->starts, 0);
  EXPECT_EQ(waiting.use_count(), 1) << "the start closure is dropped";
  EXPECT_EQ(behind->starts, 0);
}

TEST(Cancel, RunningEntryStaysUntilItsJobReportsCancelled) {
  OpsState ops;
  auto running = enqueue_fake(ops, {"/mnt/a/1"}, t0(), PendingJournal{PendingJournal::Copy{{"/mnt/a/1"}, "/mnt/b"}});
  auto next = enqueue_fake(ops, {"/mnt/a/2"}, t0());
  // Cancel is only a request to the running worker. Until Cancelled comes back the entry counts as
  // running and keeps /mnt/a, so the next operation cannot start while the worker may still be
  // busy there.
  cancel_op(ops.queue, 1, t0());
  EXPECT_EQ(running->controls(), (std::vector<std::string>{"Cancel"}));
  EXPECT_EQ(states(ops), (std::vector<std::string>{"run", "wait /mnt/a"}));

  poll_queue(ops, t0());
  EXPECT_EQ(states(ops), (std::vector<std::string>{"run", "wait /mnt/a"}));

  running->send(ProgressMessage::Cancelled{});
  const auto out = poll_queue(ops, t0());
  EXPECT_TRUE(out.operation_ended);
  EXPECT_TRUE(ops.queue[0].cancelled);
  EXPECT_FALSE(ops.queue[0].journal_info);
  EXPECT_TRUE(ops.journal.empty());
  EXPECT_EQ(next->starts, 1);
}

TEST(Cancel, UnknownIdOnlyReschedules) {
  OpsState ops;
  enqueue_fake(ops, {"/mnt/a/1"}, t0());
  auto waiting = enqueue_fake(ops, {"/mnt/a/2"}, t0());
  ops.queue[0].finished = true;  // as if its end arrived outside a poll
  // No entry has the id 42, but the call still runs the scheduler, which finds the first entry
  // finished and its disk free.
  cancel_op(ops.queue, 42, t0());
  EXPECT_EQ(waiting->starts, 1);
}

TEST(Pause, ToggleAlternatesAndIgnoresWaitingOrUnknown) {
  OpsState ops;
  auto running = enqueue_fake(ops, {"/mnt/a/1"}, t0());
  auto waiting = enqueue_fake(ops, {"/mnt/a/2"}, t0());
  toggle_op_pause(ops.queue, 2);
  toggle_op_pause(ops.queue, 99);
  EXPECT_FALSE(ops.queue[1].paused);

  toggle_op_pause(ops.queue, 1);
  EXPECT_TRUE(ops.queue[0].paused);
  toggle_op_pause(ops.queue, 1);
  EXPECT_FALSE(ops.queue[0].paused);
  toggle_op_pause(ops.queue, 1);
  EXPECT_EQ(running->controls(), (std::vector<std::string>{"Pause", "Resume", "Pause"}));

  running->control.reset();  // the worker has ended: the send fails, the flag still flips
  toggle_op_pause(ops.queue, 1);
  EXPECT_FALSE(ops.queue[0].paused);
}

TEST(Progress, Figures) {
  QueuedOperation op;
  op.job.emplace(Job{channel<ProgressMessage>().second, channel<JobControl>().first, ""});
  op.started_at = t0();
  const auto at = [](double seconds) { return t0() + std::chrono::duration_cast<OpsClock::duration>(std::chrono::duration<double>(seconds)); };

  // Both totals are zero here, so the fraction must be 0 and not a division by zero. Files serve
  // until bytes_total is known: 1/4 gives 0.25, then 750/1000 gives 0.75.
  EXPECT_EQ(progress_fraction(op), 0.0f);
  op.files_total = 4;
  op.files_done = 1;
  EXPECT_FLOAT_EQ(progress_fraction(op), 0.25f);
  op.bytes_total = 1000;
  op.bytes_done = 750;
  EXPECT_FLOAT_EQ(progress_fraction(op), 0.75f);

  EXPECT_FALSE(op_rate(op, at(0.5))) << "no rate in the first half second";
  ASSERT_TRUE(op_rate(op, at(2.0)));
  // 750 bytes in 2 s give 375 per second, and the 250 left take 250/375, about 0.67 s.
  EXPECT_DOUBLE_EQ(*op_rate(op, at(2.0)), 375.0);
  EXPECT_DOUBLE_EQ(*op_time_left(op, at(2.0)), 250.0 / 375.0);
  op.paused = true;
  EXPECT_FALSE(op_rate(op, at(2.0)));
  EXPECT_DOUBLE_EQ(elapsed_seconds(op, at(2.0)), 2.0) << "pauses count in the elapsed time";
  op.paused = false;
  op.bytes_done = 0;
  EXPECT_FALSE(op_rate(op, at(2.0))) << "no rate before the first byte";

  op.bytes_done = 1500;  // more than planned: nothing left
  EXPECT_DOUBLE_EQ(*op_time_left(op, at(2.0)), 0.0);

  QueuedOperation unstarted;
  EXPECT_EQ(elapsed_seconds(unstarted, at(2.0)), 0.0);
}

TEST(Progress, QueueTotalsCountRunningEntriesOnly) {
  OpsState ops;
  for (int i = 0; i < 3; ++i) enqueue_fake(ops, {"server/h_21/x"}, t0());
  ops.queue[0].bytes_total = 1000, ops.queue[0].bytes_done = 400;
  ops.queue[1].bytes_total = 100, ops.queue[1].bytes_done = 200;  // overshoot adds nothing
  ops.queue[2].bytes_total = 500, ops.queue[2].bytes_done = 0, ops.queue[2].finished = true;
  // Two seconds in, the rates are 400/2 and 200/2, together 300. Left are 600 bytes of the first
  // entry and none of the second, whose 100 − 200 must not lower the sum; the finished third is
  // left out. 600/300 gives 2 s.
  const auto totals = queue_totals(ops.queue, t0() + std::chrono::seconds(2));
  EXPECT_EQ(totals.remaining_bytes, 600u);
  EXPECT_DOUBLE_EQ(totals.rate, 200.0 + 100.0);
  EXPECT_DOUBLE_EQ(*totals.time_left, 2.0);
  // With no time elapsed there is no rate, so no time left can be given.
  EXPECT_FALSE(queue_totals(ops.queue, t0()).time_left);
}

}  // namespace bl
