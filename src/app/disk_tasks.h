// Owns: the small local disk actions made for the user outside the operations queue (a new
// folder or file, a rename, a batch rename, an undo's checks and renames), each run as one task
// on a worker, and the frame step that carries out what each found, so that a slow or stalled
// disk never stops the window.
// Does not: decide what a task does or what its result means (its caller hands both in), or
// run queued operations.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "core/text.h"
#include "core/thread.h"

namespace bl {

struct App;

// What a task's worker hands back, carried out on the application in the frame that takes it.
using DiskFollowUp = std::function<void(App&)>;

struct PendingDiskTask {
  Receiver<DiskFollowUp> done;
  std::optional<std::uint64_t> undoing;  // the journal entry whose undo this is
};

struct DiskTasks {
  std::vector<PendingDiskTask> pending;  // in start order
  // Runs a task's work on its worker thread; a test may hold the work back to watch the frames
  // go on meanwhile.
  std::function<void(std::function<void()>)> run = [](std::function<void()> work) { spawn_awaited(std::move(work)); };
};

// A follow-up that another thread sends later, run in the frame step that takes it as a task's
// is; a sender dropped without sending leaves nothing to do.
Sender<DiskFollowUp> await_follow_up(App& app);

// Starts `work` on a worker; the follow-up it returns runs in the frame step that takes it.
void start_disk_work(App& app, std::function<DiskFollowUp()> work, std::optional<std::uint64_t> undoing = std::nullopt);

// `work` (returning a Result or Status) runs on a worker, then `then(app, result)` in a later
// frame; an exception thrown by the work arrives as its failure.
template <class Work, class Then>
void start_disk_task(App& app, Work work, Then then, std::optional<std::uint64_t> undoing = std::nullopt) {
  using R = std::invoke_result_t<Work&>;
  start_disk_work(
      app,
      [work = std::move(work), then = std::move(then)]() mutable -> DiskFollowUp {
        std::optional<R> result;
        try {
          result.emplace(work());
        } catch (const std::exception& e) {
          result.emplace(fail(e.what()));
        } catch (...) {
          result.emplace(fail(tr("unexpected failure", "echec inattendu")));
        }
        return [then = std::move(then), result = std::move(*result)](App& app) mutable { then(app, std::move(result)); };
      },
      undoing);
}

// The undo of this journal entry is being decided or carried out on a worker.
bool undo_in_flight(const App& app, std::uint64_t entry);

// The frame logic's look at the tasks: each finished one is taken out, then its follow-up run.
void disk_tasks_step(App& app);

}  // namespace bl
