// Owns: the delete worker (to the Recycle Bin or permanently) and the restore worker (back
// from the Recycle Bin), with their job starters.
// Does not: confirm with the user, or keep what was deleted (the journal does).
#pragma once
#include "briskops/job.h"
#include "core/result.h"
#include "platform/trash.h"

#include <string>
#include <vector>

namespace bl {

enum class DeleteMode { ToRecycleBin, Permanent };

// Removes a path for good: a folder with everything inside it. A link, even one to a
// folder, is removed as a link and its target is left alone, inside the tree too; "link/."
// and "link/" name the link itself.
Status delete_permanently(const std::string& path);

// A path this job moved to the Recycle Bin, with the item the bin said it made.
struct Recycled {
  std::string path;
  RecycleBinEntry made;
};

// For each recycled path, in order, the listed item that now holds it: the very item made
// for it (same id) when it is listed; else one with the same former folder (the path's own,
// or the one the bin recorded) and the same name (else the same stem), the latest deletion
// winning, a tie going to the item listed later. A path without a parent or without a match
// gets no entry.
std::vector<TrashedEntry> match_trashed(const std::vector<Recycled>& recycled,
                                        const std::vector<RecycleBinEntry>& listing);

// Thread bodies. Messages: Planned; per path Progress, Error or TrashFailed (then, after
// the answer, the permanent deletion's Progress or Error, or nothing when skipped);
// Trashed when something went to the Recycle Bin; Finished. Cancelled ends early instead,
// after a Trashed for what already went to the Recycle Bin.
void run_delete(Sender<ProgressMessage> progress, Receiver<JobControl> control, std::vector<std::string> paths,
                DeleteMode mode, const RecycleBin& bin);
// Planned; per entry Progress or Error; Finished (or Cancelled between entries).
void run_restore(Sender<ProgressMessage> progress, Receiver<JobControl> control, std::vector<TrashedEntry> entries,
                 const RecycleBin& bin);

Job start_delete_job(std::vector<std::string> paths, DeleteMode mode);
Job start_restore_job(std::vector<TrashedEntry> entries);

}  // namespace bl
