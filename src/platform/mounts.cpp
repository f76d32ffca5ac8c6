/*
 * Turns the kernel's mountinfo text into a table, watches that text for changes and answers which
 * mount holds a path. Reading at start and reading again on a change both end in parse_mountinfo,
 * so the two give tables of the same form. The watch runs one thread that sleeps in poll on the
 * table and on an eventfd, which the destructor writes to in order to end it. The path and file
 * system type questions keep no state: callers pass in the table or the type name.
 */
#include "platform/mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/deepest_holder.h"
#include "core/paths.h"
#include "core/thread.h"
#include "platform/local_fs.h"

namespace bl {

namespace {

// mountinfo writes space, tab, newline and backslash as \ooo octal escapes.
std::string unescape_octal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash is an escape only with three octal digits after it; a cut "\04" at the end of
    // the text is copied as it stands.
    const bool escape = text[i] == '\\' && i + 3 < text.size() &&
                        std::all_of(text.begin() + i + 1, text.begin() + i + 4,
                                    [](char c) { return c >= '0' && c <= '7'; });
    if (escape) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', pos);
    if (start == std::string_view::npos) break;
    // The last field has no space after it: find gives npos, and min turns that into the end of
    // the line.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    pos = end;
  }
  return fields;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
// the mount point is field 5; optional fields end at "-", then type and source.
std::optional<MountEntry> parse_line(std::string_view line) {
  const auto fields = split_fields(line);
  // The search for the dash starts at the seventh field, which is a valid position only when six
  // are there.
  if (fields.size() < 6) return std::nullopt;
  const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
  // Counts the dash itself, the type and the source. In the example above the dash is at index 7
  // of 11 fields, which leaves 4.
  if (dash == fields.end() || fields.end() - dash < 3) return std::nullopt;
  std::uint64_t id = 0;
  // "36" builds up as 3, then 3 * 10 + 6 = 36; a character that is no digit sets the number back
  // to 0.
  for (const char c : fields[0]) id = c >= '0' && c <= '9' ? id * 10 + static_cast<std::uint64_t>(c - '0') : 0;
  return MountEntry{unescape_octal(fields[4]), unescape_octal(dash[1]), unescape_octal(dash[2]), id};
}

bool in_list(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

MountTable parse_mountinfo(std::string_view text) {
  MountTable table;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    if (auto entry = parse_line(text.substr(pos, end - pos))) table.push_back(std::move(*entry));
    // After a last line without a newline this is one past the size, which ends the loop too.
    pos = end + 1;
  }
  return table;
}

MountTable read_mount_table() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return parse_mountinfo(text.str());
}

namespace {

// The whole table read from `fd` again, from its start.
MountTable read_mount_table_at(int fd) {
  std::string text;
  char buffer[16384];
  // The descriptor stays open for poll between reads, so each read has to go back to the start to
  // get the whole new table.
  if (::lseek(fd, 0, SEEK_SET) != 0) return {};
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_mountinfo(text);
}

}  // namespace

// An empty optional means that no thread was started, and the destructor then has nothing to wait
// for.
struct MountWatch::Thread {
  std::optional<ScopedThread> thread;
};

// `changed` runs on the watch's thread. As dropping the watch waits for that thread, `changed`
// must not drop it itself.
MountWatch::MountWatch(std::function<void(MountTable)> changed)
    : stop_fd_(::eventfd(0, EFD_CLOEXEC)), thread_(std::make_unique<Thread>()) {
  const int table_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (table_fd < 0 || stop_fd_ < 0) {
    if (table_fd >= 0) ::close(table_fd);
    return;  // nothing to watch: the table stays as first read
  }
  // The thread gets its own copies of both descriptors and of `changed`, so it never touches the
  // MountWatch object. It also takes over table_fd and closes it when it ends.
  thread_->thread.emplace([table_fd, stop_fd = stop_fd_, changed = std::move(changed)] {
    pollfd fds[2] = {{table_fd, POLLPRI, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Looked at before the table, so no further table is handed out once a stop is seen.
      if (fds[1].revents != 0) break;
      // The kernel marks a changed mount table with POLLPRI and POLLERR; poll reports the latter
      // without being asked.
      if (fds[0].revents & (POLLPRI | POLLERR)) changed(read_mount_table_at(table_fd));
    }
    ::close(table_fd);
  });
}

MountWatch::~MountWatch() {
  // The eventfd stays readable once written, so a stop sent while the thread is busy in `changed`
  // is still seen at its next poll.
  if (stop_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
  }
  // The thread has to be gone before stop_fd_ is closed, or it could go on polling a number that
  // by then names another file.
  thread_.reset();
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

std::optional<std::string> disk_key(std::string_view path, const MountTable& mounts) {
  if (!path.starts_with('/')) return std::nullopt;
  // With "/" and "/mnt/usb" mounted, "/mnt/usb/a" gives "/mnt/usb", while "/mnt/usb2" gives "/".
  const MountEntry* best =
      deepest_holder(path, mounts, [](const MountEntry& mount) -> std::string_view { return mount.mount_point; });
  if (best == nullptr) return std::nullopt;
  return best->mount_point;
}

std::optional<std::string> resolved_disk_key(std::string_view path, const MountTable& mounts) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::string text(path);
  if (const auto real = real_path(text)) return disk_key(*real, mounts);
  // Absent (an archive about to be made, a dangling link): it lies on its folder's disk, since
  // only an existing folder can be a mount point.
  if (const auto real = real_path(parent_path(path))) return disk_key(*real, mounts);
  // Reached only when neither the path nor its parent folder resolves; the key then comes from the
  // text alone, with no link followed.
  return disk_key(path, mounts);
}

bool is_pseudo_fs(std::string_view fs_type) {
  return in_list(fs_type, {"proc",      "sysfs",       "devtmpfs",   "devpts",     "tmpfs",      "ramfs",
                           "cgroup",    "cgroup2",     "securityfs", "debugfs",    "tracefs",    "mqueue",
                           "hugetlbfs", "fusectl",     "configfs",   "bpf",        "pstore",     "autofs",
                           "binfmt_misc", "efivarfs",  "rpc_pipefs", "nfsd",       "selinuxfs",  "nsfs",
                           "squashfs",  "iso9660",     "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs"});
}

// Each type here is also in is_pseudo_fs. That list adds tmpfs, ramfs, squashfs, iso9660,
// fuse.portal and fuse.gvfsd-fuse, which can hold ordinary files that a walk may want.
bool is_kernel_virtual_fs(std::string_view fs_type) {
  return in_list(fs_type, {"proc",      "sysfs",      "devtmpfs", "devpts",      "cgroup",     "cgroup2",
                           "securityfs", "debugfs",   "tracefs",  "mqueue",      "hugetlbfs",  "fusectl",
                           "configfs",  "bpf",        "pstore",   "binfmt_misc", "efivarfs",   "rpc_pipefs",
                           "nfsd",      "selinuxfs",  "nsfs",     "autofs",      "fuse.lxcfs"});
}

// Whole names are compared: "fuse.sshfs" matches, a bare "fuse" does not, and a type not listed
// counts as not served by another machine.
bool is_network_fs(std::string_view fs_type) {
  return in_list(fs_type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ceph", "glusterfs", "lustre", "davfs",
                           "fuse.sshfs", "fuse.rclone", "fuse.s3fs"});
}

}  // namespace bl
