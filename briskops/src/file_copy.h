// Internal: one file or link copied onto a target through the *at calls.
#pragma once
#include "at_path.h"
#include "briskops/copy_plan.h"  // SourceKind
#include "core/result.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bl {

// An open descriptor, closed with its owner.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  // The close result matters for a written file: a deferred write error shows here.
  int reset();
};

enum class CopiedKind { File, Link };

// Whether anything (even a dangling link) held the target's name when the item was resolved.
enum class TargetName { Free, Taken };

// A move removes the source once its copy is in place, so that copy must first be on the disk
// and be the whole of a source nobody changed meanwhile.
enum class AfterCopy { KeepSource, RemoveSource };

// What one job learns while it copies: the read/write buffer, the last source device and
// target folder for which the file system refused a clone, and how the last copy ended.
struct CopyState {
  std::vector<char> buffer;
  dev_t no_clone_device = 0;
  int no_clone_folder = -1;
  std::function<bool()> cancelled;  // asked between blocks of a file
  AfterCopy after = AfterCopy::KeepSource;
  bool was_cancelled = false;       // the last copy stopped for it (nothing was left behind)
  bool name_taken = false;          // the last copy found its free name taken: nothing was replaced
  // The cancelled copy's file, already without a name: freeing its blocks can take far longer
  // than the cancel itself (pages under writeback are waited for), so it is closed when the
  // state goes, after the job has said Cancelled. A process that exits first frees it too.
  Fd discarded;
};

// Puts `from` (in the same folder as `to` or not) at `to`. A taken target is replaced; a free
// one is never: renameat2(RENAME_NOREPLACE), else a hard link, else the name claimed by an
// exclusive create first. 0 or the errno; EEXIST when a free name turned out taken.
int put_in_place(const AtPath& from, const AtPath& to, TargetName target);

// Copies `src` onto `dst`, naming the copy only once it is complete: a free name is linked to
// an unnamed file of the folder, a taken one replaced by a hidden sibling renamed over it (also
// the way when the file system has no unnamed files). A file keeps its modification time,
// permission bits and holes, and is copied by reflink, copy_file_range or read/write, the first
// that works; anything but a regular file is refused. With AfterCopy::RemoveSource the copy is
// synced before it is named and its folder after, and a source whose size or times changed
// while it was read fails the copy; a copy already named is then removed again.
Result<CopiedKind> copy_entry(const AtPath& src, const AtPath& dst, TargetName target, SourceKind kind,
                              CopyState& state);

}  // namespace bl
