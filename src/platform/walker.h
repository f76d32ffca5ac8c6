// Owns: the one local folder walker: a depth-first visit of a folder tree through
// descriptors (openat/fstatat from the parent folder, O_NOFOLLOW|O_DIRECTORY), so no path
// is rebuilt for a system call and trees deeper than PATH_MAX work. It is a loop over its own
// stack and keeps a bounded number of folders open, so no depth exhausts the stack or the
// descriptors.
// The folder listing's types (d_type) spare a stat per entry when the options say the
// visitor needs no details of files.
// Does not: follow links (they are reported as links), descend into another device
// unless asked (and then never into the kernel's virtual file systems unless asked too), recurse into a folder already on the current path (bind-mount loops), or
// drop anything it cannot read: each such entry reaches the error callback with its path.
//
// Example: sizes of the files below a folder, skipping ".git" and stopping on cancel.
//
//   std::atomic<bool> cancel{false};
//   std::uint64_t bytes = 0;
//   bl::WalkVisitor visit;
//   visit.entry = [&](const bl::WalkEntry& e) {
//     if (e.kind == bl::EntryKind::Folder && e.name == ".git") return bl::WalkAnswer::SkipSubtree;
//     if (e.kind == bl::EntryKind::File) bytes += e.st.st_size;
//     return bl::WalkAnswer::Continue;
//   };
//   visit.error = [&](const bl::WalkError& e) {
//     log(e.relative + ": " + bl::walk_error_text(e));
//     return bl::WalkAnswer::Continue;
//   };
//   bl::WalkOptions options;
//   options.cancel = &cancel;
//   bl::Result<bl::WalkEnd> end = bl::walk("/home/me/project", visit, options);
#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/result.h"
#include "platform/mounts.h"

namespace bl {

enum class EntryKind { File, Folder, Link, Other };

// What the visitor wants next. SkipSubtree on a folder keeps the walk out of it (on any
// other entry, or from the error callback, it is Continue).
enum class WalkAnswer { Continue, SkipSubtree, Stop };

// Report: a folder on another device is reported and not entered. Descend: every one is
// entered. DescendMounts: as `find` without -xdev, every mounted file system is entered but the
// kernel's virtual ones (proc, sysfs, devtmpfs, cgroup, ...), unless the root lies on one.
enum class CrossDevices { Report, Descend, DescendMounts };

// Which entries the walk reads the details (an lstat) of.
enum class WalkDetails {
  All,      // every entry
  Folders,  // folders, and entries whose type the listing does not tell; the others' `st`
            // holds only the file type bits of st_mode and st_ino, and other_device is false
};

struct WalkEntry {
  std::string relative;  // from the root, "/"-joined, e.g. "a/b/c.txt"
  std::string name;      // the last component
  struct stat st {};     // lstat of the entry itself (see WalkDetails)
  EntryKind kind = EntryKind::Other;
  int depth = 0;              // 0 for the root's own children
  bool other_device = false;  // on another device than the folder holding it (a mount point)
  int folder_fd = -1;         // the folder holding it, open during the callback only
};

enum class WalkFailure {
  Stat,       // fstatat on the entry failed
  Open,       // the folder could not be opened (or changed into a non-folder meanwhile)
  Read,       // reading the folder's entries failed part way
  Loop,       // the folder is one of the folders on the current path
};

struct WalkError {
  std::string relative;  // the entry it concerns ("" is the root)
  WalkFailure what = WalkFailure::Stat;
  int code = 0;  // errno, 0 for Loop
};

struct WalkVisitor {
  std::function<WalkAnswer(const WalkEntry&)> entry;  // every entry, parents before children
  std::function<WalkAnswer(const WalkError&)> error;  // no callback: errors are passed over
  std::function<void(const WalkEntry&)> leave;        // a folder once its contents were visited
};

// Which mounts are the kernel's virtual file systems, by the kernel's mount id, from the mount
// table read at the first mount asked about. Walks given the same one (the parts of one search,
// each on its thread) read the table once between them.
class MountKinds {
 public:
  // Whether the mount holding the entry `name` of `folder_fd` ("" for the folder itself) is one
  // of the kernel's virtual file systems; none when the system does not tell.
  std::optional<bool> holds_virtual(int folder_fd, const char* name);

 private:
  std::mutex mutex_;
  std::optional<MountTable> table_;
  std::unordered_map<std::uint64_t, bool> by_id_;
};

struct WalkOptions {
  const std::atomic<bool>* cancel = nullptr;  // set: the walk ends with Cancelled
  std::function<bool()> cancelled;            // the same, asked before each entry
  CrossDevices cross_devices = CrossDevices::Report;
  WalkDetails details = WalkDetails::All;
  // Read only when DescendMounts meets another device; none: the walk keeps its own.
  std::shared_ptr<MountKinds> mount_kinds;
};

enum class WalkEnd { Done, Stopped, Cancelled };

// Visits what lies below `root` (a folder; links in `root` itself are followed, as it is the
// place the caller named). Entries of one folder come in byte order of their names. Fails
// only when the root cannot be opened as a folder.
Result<WalkEnd> walk(const std::string& root, const WalkVisitor& visitor, const WalkOptions& options = {});

// The same below the open folder `folder_fd`, which stays the caller's (for a root that must be
// opened without following a link). Fails only when it cannot be read as a folder.
Result<WalkEnd> walk_at(int folder_fd, const WalkVisitor& visitor, const WalkOptions& options = {});

// Opens a folder (following links, as any path lookup does), one component at a time when
// the path is longer than PATH_MAX; -1 with errno set on failure.
int open_folder(const std::string& path);

// The kind of a stat's file type.
EntryKind entry_kind(const struct stat& st);

// Fills `entry.st` and `entry.kind` of the entry `name` of the open folder `folder_fd`, which
// its listing gave the type `d_type` (DT_UNKNOWN when it does not tell): from that type when
// `details` allows it, else by an lstat. 0, or the lstat's errno.
int read_entry_details(int folder_fd, const char* name, unsigned char d_type, WalkDetails details, WalkEntry& entry);

// 0 or the first errno met while removing `name` (relative to `parent_fd`, AT_FDCWD for a
// path) with everything below it. An entry is unlinked first and opened only when it is a
// folder, whose contents go by the types its listing gives; folders are opened with O_NOFOLLOW,
// so no link is ever followed, even one swapped in meanwhile. Siblings of a failed entry are
// still removed, and what is mounted inside goes too, as with rm -r.
int remove_tree_at(int parent_fd, const char* name);

// "cannot read its details", "cannot be opened", ... and the system's reason; English only.
std::string walk_error_text(const WalkError& error);

}  // namespace bl
