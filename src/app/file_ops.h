// Owns: carrying out what a confirmed file dialog asks, and the local copy, move and other
// operations handed to the queue with the App's mounts, clock and frame wake.
// Does not: draw, or run the operations (the queue's jobs do).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "chrome/dialog.h"

namespace bl {

// Carries out what a confirmed file dialog asks; consumes the request.
void apply_file_op(App& app, FileOpRequest request);

// A copy or a move into `destination`, with the configuration's verification setting.
std::uint64_t enqueue_copy_move(App& app, OperationKind kind, std::vector<std::string> sources,
                                std::string destination);
// A local copy or move of a selection into `destination`: the refusal of a destination that is
// their folder or lies inside one of them, and the making of the entry, grow with the selection
// and run on a worker; the entry joins the queue, or the refusal is shown, in the frame that
// takes the answer.
void enqueue_checked_copy_move(App& app, OperationKind kind, std::vector<std::string> sources,
                               std::string destination);
// The entry `plan` makes on a worker joins the queue in the frame that takes it; a failed plan
// is shown in the message box under `refused_title`.
void enqueue_planned_op(App& app, std::function<Result<LocalOpPlan>()> plan, Text refused_title);
// Work on these local paths, held by the disks they really lie on (found on a worker).
std::uint64_t enqueue_local_op(App& app, OperationKind kind, std::string label, std::vector<std::string> paths,
                               std::optional<PendingJournal> journal_info, StartFn start);

}  // namespace bl
