#include "app/disk_tasks.h"

#include <algorithm>

#include "app/app.h"
#include "core/host.h"

namespace bl {

namespace {

Sender<DiskFollowUp> expect_follow_up(App& app, std::optional<std::uint64_t> undoing) {
  auto [sender, receiver] = channel<DiskFollowUp>();
  if (FrameHost* host = app.context.host) receiver.wake_on_send([host] { host->repaint_now(); });
  app.disk_tasks.pending.push_back({std::move(receiver), undoing});
  return std::move(sender);
}

}  // namespace

Sender<DiskFollowUp> await_follow_up(App& app) { return expect_follow_up(app, std::nullopt); }

void start_disk_work(App& app, std::function<DiskFollowUp()> work, std::optional<std::uint64_t> undoing) {
  Sender<DiskFollowUp> sender = expect_follow_up(app, undoing);
  // The worker owns its inputs; a dropped receiver (the application gone) drops the follow-up.
  app.disk_tasks.run([work = std::move(work), sender = std::move(sender)]() mutable { sender.send(work()); });
}

bool undo_in_flight(const App& app, std::uint64_t entry) {
  return std::ranges::any_of(app.disk_tasks.pending, [&](const PendingDiskTask& task) { return task.undoing == entry; });
}

void disk_tasks_step(App& app) {
  std::vector<DiskFollowUp> ready;
  std::erase_if(app.disk_tasks.pending, [&](PendingDiskTask& task) {
    Received<DiskFollowUp> got = task.done.try_recv();
    if (got.has_value()) ready.push_back(std::move(*got.value));
    // A worker body catches everything and always answers: a silent end leaves nothing to do.
    return got.status != RecvStatus::Empty;
  });
  // Taken out first: a follow-up may start further tasks.
  for (DiskFollowUp& follow_up : ready) follow_up(app);
}

}  // namespace bl
