// Internal: one file or link copied onto a target path through a temporary sibling.
#pragma once
#include "core/result.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace bl {

enum class CopiedKind { File, Link };

// Whether anything (even a dangling link) holds the target's name when the copy starts.
enum class TargetName { Free, Taken };

// What planning saw of the source. A job's own sources are followed through links; the entries
// of a folder it walks are taken as they are: a regular file, a link (copied as a link, never
// followed) or a special file (refused, never opened).
enum class SourceKind { Followed, Regular, Link, Special };

// What one job learns while it copies: the read/write buffer, and the last source device and
// target folder for which the file system refused a clone, so that it is not asked per file.
struct CopyState {
  std::vector<char> buffer;
  dev_t no_clone_device = 0;
  std::string no_clone_folder;
};

// Copies `src` onto `dst`, naming the copy only once it is complete: a free name is linked to
// an unnamed file of the folder, a taken one replaced by a hidden sibling renamed over it (also
// the way when the file system has no unnamed files). A file keeps its modification time and
// permission bits and is copied by reflink, copy_file_range (up to the size it had when opened)
// or read/write (to its end), the first that works; anything but a regular file is refused.
Result<CopiedKind> copy_entry(const std::string& src, const std::string& dst, TargetName target, SourceKind kind,
                              CopyState& state);

}  // namespace bl
