// Owns: the mount table (parsed from /proc/self/mountinfo, and read again on a thread of its own
// when it changes), the kinds of file system and the disk key of a path. Does not: decide which
// mounts are shown as drives, touch mounted files.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bl {

struct MountEntry {
  std::string mount_point;  // unescaped, as the kernel shows it
  std::string fs_type;      // "ext4", "nfs4", "fuse.sshfs"
  std::string source;       // "/dev/sda1", "server:/export", "//host/share"
  std::uint64_t mount_id = 0;  // the kernel's id of the mount (statx's stx_mnt_id)
};

// In the kernel's order: a later entry on the same mount point covers the earlier one.
using MountTable = std::vector<MountEntry>;

// Lines that do not have the mountinfo shape are skipped.
MountTable parse_mountinfo(std::string_view text);
// The running process's table; empty when it cannot be read.
MountTable read_mount_table();

// Reads the table again whenever the kernel says it changed (/proc/self/mountinfo signals it
// through poll), on a thread of its own, and hands each table to `changed` there. Dropping the
// watch ends the thread and waits for it.
class MountWatch {
 public:
  explicit MountWatch(std::function<void(MountTable)> changed);
  ~MountWatch();
  MountWatch(const MountWatch&) = delete;
  MountWatch& operator=(const MountWatch&) = delete;

 private:
  struct Thread;
  int stop_fd_ = -1;  // an eventfd the thread polls beside the table
  std::unique_ptr<Thread> thread_;
};

// The mount point holding the local disk's `path`: the longest mount point that is a
// whole-component prefix of it, case counting; a relative path has none. Only a location on the
// local disk asks: a server's or an archive's pseudo-paths never come here.
std::optional<std::string> disk_key(std::string_view path, const MountTable& mounts);
// The disk key of where `path` really lies: its links followed, so a link to a folder on
// another disk gets that disk's key. A path not there yet takes its folder's disk; a dangling
// link or an unreadable path falls back to the key of its text. Asks the disk, so it may block
// on a slow or dead one: never on the UI thread.
std::optional<std::string> resolved_disk_key(std::string_view path, const MountTable& mounts);

// Kernel interfaces, RAM disks, optical images and automount triggers: never a drive.
bool is_pseudo_fs(std::string_view fs_type);
// The kernel's own interfaces (proc, sysfs, devtmpfs, cgroup, ...) and automount triggers: a
// walk of a tree that merely holds one leaves it out.
bool is_kernel_virtual_fs(std::string_view fs_type);
// File systems served by another machine.
bool is_network_fs(std::string_view fs_type);

}  // namespace bl
