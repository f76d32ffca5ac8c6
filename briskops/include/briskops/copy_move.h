// Owns: the copy and move engine: running a plan (briskops/copy_plan.h), conflicts, transfers, emptied-folder removal and
// verification after copy. Does not: choose when a job starts (the operations queue does).
#pragma once
#include "briskops/copy_plan.h"
#include "briskops/job.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bl {

struct CopyMoveRequest {
  std::vector<std::string> sources;
  std::string destination;  // the folder that receives every source
  bool is_move = false;
  bool verify = false;  // SHA-256 of every copied file against its source (copies only)
};

// Faults that real file systems do not produce on demand; empty members keep the real behaviour.
struct CopyMoveHooks {
  std::function<Status(const std::string& path)> remove_source;  // after a cross-device copy
  std::function<void(const std::string& path)> before_removal;   // just before that source is looked at
  std::function<void()> before_verify;                           // after the last transfer
  std::function<void()> between_blocks;                          // before each block of a file
};

// Starts run_copy_move on its own thread; the title is "Copy in progress" or "Move in progress".
Job start_copy_move_job(CopyMoveRequest request);

// The worker body: Planned, then per item Progress / Conflict / Error, then Finished or Cancelled.
// A folder source that holds the destination refuses the job (one Error, then Finished) before
// anything changes; entries that cannot be read are each an Error. Cancel is seen inside a file.
void run_copy_move(Sender<ProgressMessage> progress, Receiver<JobControl> control, CopyMoveRequest request,
                   const CopyMoveHooks& hooks = {});

// Removes, deepest first, every folder under and including `folder` left empty once its own
// sub-folders were handled; links are never entered. A folder still holding anything stays.
Status remove_emptied_folders(const std::string& folder);

}  // namespace bl
