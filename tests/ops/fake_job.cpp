/*
 * Gives tests the worker's side of a queued job without a thread. When the queue calls the start
 * closure, two channels are made: the queue gets the progress receiver and the control sender in a
 * Job, and FakeJob keeps the opposite ends. Until that call both ends are empty, so a test may
 * send progress only after the job has started.
 */
#include "fake_job.h"

#include <utility>

namespace bl {

std::vector<std::string> FakeJob::controls() {
  struct Name {
    std::string operator()(const JobControl::Conflict& m) const {
      // Indexed by the enum's value, so the order here must stay that of ConflictAction.
      static constexpr const char* actions[] = {"Overwrite", "OverwriteAll", "Skip", "SkipAll", "Rename", "Cancel"};
      std::string text = std::string("Conflict ") + actions[static_cast<int>(m.choice.action)];
      if (m.choice.action == ConflictAction::Rename) text += " " + m.choice.new_name;
      return text;
    }
    std::string operator()(const JobControl::TrashChoice& m) const {
      return "TrashChoice " + std::to_string(static_cast<int>(m.choice));
    }
    std::string operator()(const JobControl::Cancel&) const { return "Cancel"; }
    std::string operator()(const JobControl::Pause&) const { return "Pause"; }
    std::string operator()(const JobControl::Resume&) const { return "Resume"; }
  };
  std::vector<std::string> out;
  // A job that has not started, or whose receiver the test has reset, reports no messages.
  if (!control) return out;
  // Takes what has already arrived and stops at the first empty result, so reading also consumes
  // the messages.
  for (auto got = control->try_recv(); got.has_value(); got = control->try_recv())
    out.push_back(std::visit(Name{}, got.value->value));
  return out;
}

StartFn fake_start(std::shared_ptr<FakeJob> job) {
  return [job]() -> Job {
    auto [progress_tx, progress_rx] = channel<ProgressMessage>();
    auto [control_tx, control_rx] = channel<JobControl>();
    job->progress.emplace(std::move(progress_tx));
    job->control.emplace(std::move(control_rx));
    ++job->starts;
    return Job{std::move(progress_rx), std::move(control_tx), "fake"};
  };
}

HeldKeyFinding::HeldKeyFinding(OpsState& ops) {
  // The closure holds `this`, so this object must stay alive and in place for as long as `ops` may
  // look for keys.
  ops.find_keys = [this](std::function<void()> work) { held.push_back(std::move(work)); };
}

void HeldKeyFinding::run_all() {
  // The list is emptied before the loop, so work queued by a running item goes to the next call
  // and does not disturb the iteration.
  for (auto& work : std::exchange(held, {})) work();
}

const MountTable& fixture_mounts() {
  static const MountTable mounts = {
      {"/", "ext4", "/dev/sda1"},
      {"/mnt/a", "ext4", "/dev/sdb1"},
      {"/mnt/b", "ext4", "/dev/sdc1"},
      {"/mnt/c", "xfs", "/dev/sdd1"},
  };
  return mounts;
}

std::shared_ptr<FakeJob> enqueue_fake(OpsState& ops, const std::vector<std::string>& paths, OpsTime now,
                                      std::optional<PendingJournal> note, OperationKind kind) {
  auto job = std::make_shared<FakeJob>();
  auto keys = collect_disk_keys(paths, fixture_mounts());
  dedup_disk_keys(keys);
  enqueue_op(ops, kind, "fake", std::move(keys), std::move(note), fake_start(job), now);
  return job;
}

}  // namespace bl
