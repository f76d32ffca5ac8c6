// Owns: the one runner of the application's one-shot background work (new items, renames, undos,
// a tab's remote listing and the server's changes, an archive's directory when a tab enters it,
// private copies of server files and archive entries, send-backs, the palette's and the
// dialogs' disk reads): each task's work runs on a worker and hands back a follow-up, carried
// out in the frame step that takes it, so that a slow or stalled disk or server never stops the
// window. A task may be dropped once no longer wanted (which stops its worker) and may show a
// transfer in the bottom bar with its Cancel.
// Does not: decide what a task does or what its result means (its caller hands both in), or
// run queued operations.
#pragma once
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "chrome/bars.h"
#include "core/channel.h"
#include "core/result.h"
#include "core/thrown.h"

namespace bl {

struct App;

// What a task's worker hands back, carried out on the application in the frame that takes it.
using DiskFollowUp = std::function<void(App&)>;

// A file transfer a task shows in the bottom bar while it runs.
struct ShownTransfer {
  std::string text;  // "Downloading a.txt..."
  // Bytes done so far, counted by the worker; with a known size the bar shows the percent.
  std::shared_ptr<const std::atomic<std::uint64_t>> done = {};
  std::uint64_t size = 0;
  std::function<void(App&)> cancel = {};  // the bar's Cancel; none when it must run to its end
  bool cancel_asked = false;
  std::string line = {};  // the text with its percent, as the bar shows it this frame
};

struct DiskTaskOptions {
  std::optional<std::uint64_t> undoing = {};  // the journal entry whose undo this is
  bool writes_journal = false;                // its follow-up may add a journal entry
  // Looked at in every frame until the task ends: once false the task is dropped unfinished.
  std::function<bool(const App&)> wanted = {};
  std::function<void()> dropped = {};  // clears what a task dropped unfinished may leave behind
  // Held by the task's record alone: its going (a drop, the application gone) stops the worker.
  std::shared_ptr<void> stop_on_drop = {};
  std::optional<ShownTransfer> shown = {};
  // The starter's own record of what the task is for (a std::shared_ptr<T>), shared with its
  // follow-up, so that a later task can find an earlier one (tasks_about).
  std::any about = {};
};

struct PendingDiskTask {
  Receiver<DiskFollowUp> done;
  DiskTaskOptions with;
};

struct DiskTasks {
  std::vector<PendingDiskTask> pending;  // in start order; the App's context runs their work
};

// A follow-up that another thread sends later, run in the frame step that takes it as a task's
// is; a sender dropped without sending leaves nothing to do.
Sender<DiskFollowUp> await_follow_up(App& app);

// Starts `work` on a worker; the follow-up it returns runs in the frame step that takes it.
void start_disk_work(App& app, std::function<DiskFollowUp()> work, DiskTaskOptions with = {});

// `work` (returning a Result or Status) runs on a worker, then `then(app, result)` in a later
// frame; an exception thrown by the work arrives as its failure.
template <class Work, class Then>
void start_disk_task(App& app, Work work, Then then, DiskTaskOptions with = {}) {
  using R = std::invoke_result_t<Work&>;
  start_disk_work(
      app,
      [work = std::move(work), then = std::move(then)]() mutable -> DiskFollowUp {
        std::optional<R> result;
        try {
          result.emplace(work());
        } catch (...) {
          result.emplace(fail(thrown_text()));
        }
        return [then = std::move(then), result = std::move(*result)](App& app) mutable { then(app, std::move(result)); };
      },
      std::move(with));
}

// The undo of this journal entry is being decided or carried out on a worker.
bool undo_in_flight(const App& app, std::uint64_t entry);
// A running task will add a journal entry when it ends.
bool journal_task_running(const App& app);

// The task's starter's record when it is a `T`.
template <class T>
const T* about_of(const PendingDiskTask& task) {
  const auto* about = std::any_cast<std::shared_ptr<T>>(&task.with.about);
  return about ? about->get() : nullptr;
}
// Each running task whose starter's record is a `T`: `visit(task, record)`, in start order.
template <class T, class Visit>
void tasks_about(DiskTasks& tasks, Visit visit) {
  for (PendingDiskTask& task : tasks.pending)
    if (auto* about = std::any_cast<std::shared_ptr<T>>(&task.with.about)) visit(task, **about);
}

// Drops the running tasks `which` picks, as a task no longer wanted is.
void drop_disk_tasks(App& app, const std::function<bool(const PendingDiskTask&)>& which);

// The newest transfer shown, for the bottom bar.
std::optional<BarTransfer> shown_transfer(const App& app);
// The bottom bar's Cancel, for the shown transfer when it can be stopped.
void cancel_shown_transfer(App& app);

// The frame logic's look at the tasks: the ones no longer wanted are dropped, each finished one
// taken out, then its follow-up run.
void disk_tasks_step(App& app);

}  // namespace bl
