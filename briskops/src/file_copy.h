// Internal: one file or link copied onto a target through the *at calls.
#pragma once
#include "at_path.h"
#include "briskops/copy_plan.h"  // SourceKind
#include "core/result.h"
#include "core/text.h"

#include <sys/stat.h>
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

// A move's source found written to while it was read: the copy is taken back.
inline constexpr Text CHANGED_WHILE_MOVED{"The file changed while it was moved: it stays where it was.",
                                          "Le fichier a change pendant le deplacement : il reste a sa place."};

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
  bool target_refused = false;      // the last copy failed on the target's side, not the source's
  bool modes_not_kept = false;      // a copy's mode or owner was refused by a target that holds none
  struct stat copied{};             // the source of the last copy, as it was when opened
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
// permission bits, holes and, where this process may give it, its owner, and is copied by
// reflink, copy_file_range or read/write, the first that works; anything but a regular file is
// refused. A mode or owner the target's file system cannot hold is left out (modes_not_kept).
// A copy replacing a file, or whose source is to be removed (AfterCopy::RemoveSource), is synced
// before it is named and its folder after; a source whose size or times changed while it was
// read fails the copy, and a move's copy already named is then removed again.
// The file `src` (a Regular or Followed source) copied as copy_entry does into a fresh hidden
// sibling of `dst` and left there, neither synced nor put in place: its name, for a caller that
// flushes several copies at once, checks their sources, then names each (put_in_place). The
// sibling never outlives a failure.
Result<std::string> copy_to_sibling(const AtPath& src, const AtPath& dst, SourceKind kind, CopyState& state);

Result<CopiedKind> copy_entry(const AtPath& src, const AtPath& dst, TargetName target, SourceKind kind,
                              CopyState& state);

}  // namespace bl
