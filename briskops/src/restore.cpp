/*
 * Puts trashed entries back one by one as a job, reporting through the progress channel. A run
 * sends Planned first, then one Error or Progress for each entry handled, and ends with either
 * Cancelled or Finished.
 */
#include "briskops/delete_restore.h"

#include "core/paths.h"

#include <fcntl.h>
#include <stdio.h>

namespace bl {

void run_restore(Sender<ProgressMessage> progress, Receiver<JobControl> control, std::vector<TrashedEntry> entries,
                 const RecycleBin& bin) {
  const std::uint64_t total = entries.size();
  std::uint64_t done = 0;
  std::uint64_t errors = 0;
  send_progress(progress, ProgressMessage::Planned{total, 0});
  for (const auto& entry : entries) {
    // Cancelling takes effect only between entries; those already restored stay restored.
    if (check_cancelled(control)) return send_progress(progress, ProgressMessage::Cancelled{});
    if (const auto restored = bin.restore(entry.item); !restored) {
      ++errors;
      send_progress(progress, ProgressMessage::Error{entry.path, trash_error_text(restored.error())});
      continue;
    }
    // An item the Recycle Bin put back under another name takes the deleted path's name
    // when that is free; a failure leaves it where it is.
    const std::string target = join_path(entry.item.original_parent, entry.item.name);
    // RENAME_NOREPLACE makes the check for a free name and the rename one step, so a file created
    // meanwhile is not overwritten.
    if (!same_path(target, entry.path))
      renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, entry.path.c_str(), RENAME_NOREPLACE);
    // Only successes count: with 3 entries and one failure, the last count sent is 2 of 3.
    send_progress(progress, ProgressMessage::Progress{entry.path, ++done, total, 0, 0});
  }
  send_progress(progress, ProgressMessage::Finished{done, errors});
}

Job start_restore_job(std::vector<TrashedEntry> entries) {
  return start_job({"Restoring from Recycle Bin", "Restauration depuis la Corbeille"},
                   [entries = std::move(entries)](Sender<ProgressMessage> progress,
                                                  Receiver<JobControl> control) mutable {
                     run_restore(std::move(progress), std::move(control), std::move(entries), system_recycle_bin());
                   });
}

}  // namespace bl
