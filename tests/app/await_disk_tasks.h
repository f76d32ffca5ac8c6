// Waits for the small disk actions (new items, renames, undos) the way the frames take them:
// the disk-task step runs until every task's worker has answered and its follow-up has run.
#pragma once
#include "app/app.h"
#include "app/frame_logic.h"
#include "support/await_rows.h"
#include "support/step_until.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace bl {

inline bool disk_tasks_in(App& app) {
  return step_until([&] { return app.disk_tasks.pending.empty(); }, [&] { disk_tasks_step(app); });
}

inline void await_disk_tasks(App& app) { ASSERT_TRUE(disk_tasks_in(app)) << "a disk task never answered"; }

// Frames of the logic step until the one-shot tasks and the queue have all ended.
inline bool tasks_and_queue_ended(App& app) {
  return step_until(
      [&] {
        return app.disk_tasks.pending.empty() &&
               std::ranges::all_of(app.ops.queue, [](const QueuedOperation& op) { return op.finished; });
      },
      [&] { frame_logic(app); });
}

// Holds every task's work back until opened, then lets it run on its own thread, so that a test
// sees what the frames do while a disk stalls.
class HeldDiskWork {
 public:
  explicit HeldDiskWork(App& app) {
    app.context.run_disk_task = [gate = gate_](std::function<void()> work) {
      {
        std::lock_guard lock(gate->mutex);
        ++gate->started;
      }
      spawn_awaited([gate, work = std::move(work)] {
        {
          std::unique_lock lock(gate->mutex);
          gate->opened_cv.wait(lock, [&] { return gate->opened; });
        }
        work();
      });
    };
  }
  ~HeldDiskWork() { open(); }
  HeldDiskWork(const HeldDiskWork&) = delete;
  HeldDiskWork& operator=(const HeldDiskWork&) = delete;

  void open() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->opened = true;
    }
    gate_->opened_cv.notify_all();
  }
  int started() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->started;
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;
    int started = 0;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace bl
