/*
 * Runs work off the frame and brings each result back as a function that the frame carries out. A
 * task is a record in `app.disk_tasks.pending` holding the receiving end of a channel; its worker
 * holds the sending end and captures only the work and that sender, not the App. disk_tasks_step
 * polls the records and runs what has arrived, while the other functions search or prune the same
 * list. Removing a record abandons its task, since the receiver goes with it.
 */
#include "app/disk_tasks.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "core/host.h"

namespace bl {

namespace {

// The wake is set before the sender is handed out, so that no answer can be sent without asking
// for the frame that takes it.
Sender<DiskFollowUp> expect_follow_up(App& app, DiskTaskOptions with) {
  auto [sender, receiver] = channel<DiskFollowUp>();
  if (FrameHost* host = app.context.host) receiver.wake_on_send([host] { host->repaint_now(); });
  app.disk_tasks.pending.push_back({std::move(receiver), std::move(with)});
  return std::move(sender);
}

std::string shown_line(const ShownTransfer& shown) {
  // The test for a zero size also guards the division below.
  if (!shown.done || shown.size == 0) return shown.text;
  const std::uint64_t done = shown.done->load(std::memory_order_relaxed);
  // With 512 of 2048 bytes done this gives 51200 / 2048 = 25; the cap holds when more bytes arrive
  // than the size announced.
  const std::uint64_t percent = std::min<std::uint64_t>(100, done * 100 / shown.size);
  return shown.text + (ui_english() ? fmt::format(" {}%", percent) : fmt::format(" {}\u00a0%", percent));
}

// Runs the callback only; taking the record out of the list is left to the caller.
void drop(PendingDiskTask& task) {
  if (task.with.dropped) task.with.dropped();
}

template <class Tasks>
auto* newest_shown(Tasks& tasks) {
  // The loop has no early exit: tasks are appended as they start, so the last match is the newest.
  // The pointer leads into the vector and holds only until the list changes.
  decltype(&tasks.pending.front()) newest = nullptr;
  for (auto& task : tasks.pending)
    if (task.with.shown) newest = &task;
  return newest;
}

}  // namespace

Sender<DiskFollowUp> await_follow_up(App& app) { return expect_follow_up(app, {}); }

void start_disk_work(App& app, std::function<DiskFollowUp()> work, DiskTaskOptions with) {
  // Built before `with` is moved away, so the bar has its text before the first step refreshes it.
  if (with.shown) with.shown->line = shown_line(*with.shown);
  Sender<DiskFollowUp> sender = expect_follow_up(app, std::move(with));
  // The worker owns its inputs; a dropped receiver (the task dropped, the application gone)
  // drops the follow-up.
  app.context.run_disk_task([work = std::move(work), sender = std::move(sender)]() mutable { sender.send(work()); });
}

bool undo_in_flight(const App& app, std::uint64_t entry) {
  return std::ranges::any_of(app.disk_tasks.pending,
                             [&](const PendingDiskTask& task) { return task.with.undoing == entry; });
}

bool journal_task_running(const App& app) {
  return std::ranges::any_of(app.disk_tasks.pending, [](const PendingDiskTask& task) { return task.with.writes_journal; });
}

void drop_disk_tasks(App& app, const std::function<bool(const PendingDiskTask&)>& which) {
  // The callbacks run while the list is being compacted, so neither `which` nor `dropped` may
  // start or drop a task.
  std::erase_if(app.disk_tasks.pending, [&](PendingDiskTask& task) {
    if (!which(task)) return false;
    drop(task);
    return true;
  });
}

std::optional<BarTransfer> shown_transfer(const App& app) {
  const PendingDiskTask* task = newest_shown(app.disk_tasks);
  if (!task) return std::nullopt;
  const ShownTransfer& shown = *task->with.shown;
  return BarTransfer{shown.line, shown.cancel && !shown.cancel_asked};
}

void cancel_shown_transfer(App& app) {
  PendingDiskTask* task = newest_shown(app.disk_tasks);
  if (!task || !task->with.shown->cancel || task->with.shown->cancel_asked) return;
  // Set before the call, so that a second Cancel returns early and the bar stops offering it.
  task->with.shown->cancel_asked = true;
  // Copied out: the cancel may start or drop tasks.
  std::function<void(App&)> cancel = task->with.shown->cancel;
  cancel(app);
}

void disk_tasks_step(App& app) {
  // Comes before the polling: a task that has finished but is no longer wanted is dropped without
  // its follow-up being run.
  drop_disk_tasks(app, [&](const PendingDiskTask& task) { return task.with.wanted && !task.with.wanted(app); });
  std::vector<PendingDiskTask> ended;
  std::vector<DiskFollowUp> ready;
  std::erase_if(app.disk_tasks.pending, [&](PendingDiskTask& task) {
    Received<DiskFollowUp> got = task.done.try_recv();
    if (got.status == RecvStatus::Empty) {
      if (task.with.shown) task.with.shown->line = shown_line(*task.with.shown);
      return false;
    }
    // A worker body catches everything and always answers: a silent end leaves nothing to do.
    if (got.has_value()) ready.push_back(std::move(*got.value));
    ended.push_back(std::move(task));
    return true;
  });
  // "Sending ... back" and the like end with their transfer, whatever its follow-up shows next.
  for (const PendingDiskTask& task : ended)
    if (app.status && task.with.shown && app.status->text == task.with.shown->text) app.status.reset();
  // Releases what the ended records hold, `stop_on_drop` included, before the first follow-up
  // runs.
  ended.clear();
  // Taken out first: a follow-up may start further tasks.
  for (DiskFollowUp& follow_up : ready) follow_up(app);
}

}  // namespace bl
