/*
 * Turns a copy or move into a queued local operation and builds the job that undoes a move. The
 * plan gathers the label, journal note, paths for the disk keys and start function, and
 * queue_planned_op takes it from there. Any kind other than Move is handled as a copy.
 */
#include "core/paths.h"
#include "ops/ops.h"

#include <fmt/format.h>

namespace bl {

// Verification applies to copies only: a move asked to verify gets false.
CopyMoveRequest copy_move_request(OperationKind kind, std::vector<std::string> sources, std::string destination,
                                  bool verify_after_copy) {
  const bool is_move = kind == OperationKind::Move;
  return CopyMoveRequest{std::move(sources), std::move(destination), is_move, !is_move && verify_after_copy};
}

LocalOpPlan plan_copy_move(OperationKind kind, std::vector<std::string> sources, std::string destination,
                           bool verify_after_copy, const MountTable& mounts) {
  const bool is_move = kind == OperationKind::Move;
  std::vector<std::string> paths = sources;
  // The destination counts too, so the operation holds its disk as well as those of the sources.
  paths.push_back(destination);

  const Text verb = is_move ? Text{"Move", "Deplacer"} : Text{"Copy", "Copier"};
  std::string label = fmt::format(fmt::runtime(tr("{} to {}", "{} vers {}")), tr(verb), display_text(destination));

  // The note copies both values, so it must be built before they are moved into the request.
  PendingJournal note = is_move ? PendingJournal{PendingJournal::Move{sources, destination}}
                                : PendingJournal{PendingJournal::Copy{sources, destination}};
  // The setting is read now: switching it later does not change an operation already queued.
  auto request = copy_move_request(kind, std::move(sources), std::move(destination), verify_after_copy);
  // The request is moved out when called, so this function serves for one start.
  StartFn start = [request = std::move(request)]() mutable { return start_copy_move_job(std::move(request)); };
  return plan_local_op(is_move ? OperationKind::Move : OperationKind::Copy, std::move(label), std::move(paths), mounts,
                       std::move(note), std::move(start));
}

std::uint64_t queue_copy_move(OpsState& ops, OperationKind kind, std::vector<std::string> sources,
                                std::string destination, bool verify_after_copy, const MountTable& mounts,
                                OpsTime now, std::function<void()> wake) {
  return queue_planned_op(ops, plan_copy_move(kind, std::move(sources), std::move(destination), verify_after_copy, mounts),
                          now, std::move(wake));
}

// Returns the job directly, without queueing it. There is one destination, so items from different
// folders need separate jobs.
Job start_undo_move_job(std::vector<std::string> moved, std::string origin) {
  return start_copy_move_job(CopyMoveRequest{std::move(moved), std::move(origin), true, false});
}

}  // namespace bl
