#include "platform/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/mounts.h"

namespace bl {

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Identity {
  dev_t dev;
  ino_t ino;
  bool operator==(const Identity&) const = default;
};

}  // namespace

int open_folder(const std::string& root) {
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  int at = open(root.starts_with('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 0;
  while (at >= 0 && start < root.size()) {
    std::size_t end = root.find('/', start);
    if (end == std::string::npos) end = root.size();
    if (end > start) {
      const int next = openat(at, root.substr(start, end - start).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const int saved = errno;
      close(at);
      errno = saved;
      at = next;
    }
    start = end + 1;
  }
  return at;
}

namespace {

// One entry of a folder listing: its name in the listing's name bytes, and its d_type.
struct Listed {
  std::size_t offset;
  std::size_t length;
  unsigned char type;
};

// The head of a getdents64 record (the kernel's linux_dirent64).
struct Dirent64 {
  std::uint64_t ino;
  std::int64_t off;
  std::uint16_t reclen;
  unsigned char type;
  char name[1];
};

constexpr std::size_t LISTING_BUFFER = 64 << 10;

// The entries of an open folder ("." and ".." left out) in byte order of their names, their
// names in `names`; the descriptor stays open. 0, or the errno of a read that failed part way
// (what was read before is kept).
int read_listing(int fd, std::vector<char>& buffer, std::string& names, std::vector<Listed>& listed) {
  names.clear();
  listed.clear();
  buffer.resize(LISTING_BUFFER);
  int code = 0;
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      code = errno;
      break;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto* d = reinterpret_cast<const Dirent64*>(buffer.data() + at);
      at += d->reclen;
      const std::string_view name(d->name);
      if (name == "." || name == "..") continue;
      listed.push_back({names.size(), name.size(), d->type});
      names.append(name);
    }
  }
  std::sort(listed.begin(), listed.end(), [&](const Listed& a, const Listed& b) {
    return std::string_view(names).substr(a.offset, a.length) < std::string_view(names).substr(b.offset, b.length);
  });
  return code;
}

// The file type bits a d_type tells; 0 when it tells none.
mode_t listed_mode(unsigned char type) {
  switch (type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
  }
}

// Folders are always read: the walk needs their device and inode to enter them safely.
bool needs_lstat(unsigned char type, WalkDetails details) {
  const mode_t mode = listed_mode(type);
  return details == WalkDetails::All || mode == 0 || mode == S_IFDIR;
}

// Whether the mount holding the entry `name` of `folder_fd` (or the folder itself for "") is
// one of the kernel's virtual file systems; none when the system does not tell.
class VirtualMounts {
 public:
  std::optional<bool> holds(int folder_fd, const char* name) {
    struct statx sx {};
    const int flags = (*name == '\0' ? AT_EMPTY_PATH : 0) | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    if (::statx(folder_fd, name, flags, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
      return std::nullopt;
    const auto known = by_id_.find(sx.stx_mnt_id);
    if (known != by_id_.end()) return known->second;
    if (!table_) table_ = read_mount_table();
    bool is_virtual = true;
    for (const MountEntry& mount : *table_)
      if (mount.mount_id == sx.stx_mnt_id) is_virtual = is_kernel_virtual_fs(mount.fs_type);
    by_id_.emplace(sx.stx_mnt_id, is_virtual);
    return is_virtual;
  }

 private:
  std::optional<MountTable> table_;  // read at the first mount met
  std::unordered_map<std::uint64_t, bool> by_id_;
};

struct Walker {
  const WalkVisitor& visitor;
  const WalkOptions& options;
  bool enter_virtual = false;  // DescendMounts from a root on a virtual file system
  VirtualMounts mounts;
  std::vector<Identity> path;  // the folders from the root down to the one being read
  std::vector<char> buffer;    // getdents64 records, free again once a listing is read
  struct Level {
    std::string names;
    std::vector<Listed> listed;
    WalkEntry entry;
  };
  std::deque<Level> levels;  // by depth

  bool cancelled() const {
    if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) return true;
    return options.cancelled && options.cancelled();
  }

  WalkAnswer report(std::string relative, WalkFailure what, int code) const {
    if (!visitor.error) return WalkAnswer::Continue;
    return visitor.error(WalkError{std::move(relative), what, code});
  }

  // Visits the contents of the open folder `fd` (relative path `prefix`, its children at
  // `depth`); returns how the walk goes on.
  WalkEnd folder(int fd, const std::string& prefix, int depth, const struct stat& self) {
    // The room of one level serves every folder at that depth (a deque keeps it in place
    // while deeper levels are added).
    while (levels.size() <= static_cast<std::size_t>(depth)) levels.emplace_back();
    auto& [names, listed, entry] = levels[static_cast<std::size_t>(depth)];
    const int code = read_listing(fd, buffer, names, listed);
    if (code != 0 && report(prefix, WalkFailure::Read, code) == WalkAnswer::Stop) return WalkEnd::Stopped;
    entry.depth = depth;
    entry.folder_fd = fd;
    for (const Listed& item : listed) {
      if (cancelled()) return WalkEnd::Cancelled;
      entry.name.assign(names, item.offset, item.length);
      entry.relative.assign(prefix);
      if (!prefix.empty()) entry.relative += '/';
      entry.relative += entry.name;
      if (const int failed = read_entry_details(fd, entry.name.c_str(), item.type, options.details, entry)) {
        if (report(entry.relative, WalkFailure::Stat, failed) == WalkAnswer::Stop) return WalkEnd::Stopped;
        continue;
      }
      entry.other_device = needs_lstat(item.type, options.details) && entry.st.st_dev != self.st_dev;
      const WalkAnswer answer = visitor.entry ? visitor.entry(entry) : WalkAnswer::Continue;
      if (answer == WalkAnswer::Stop) return WalkEnd::Stopped;
      if (entry.kind != EntryKind::Folder || answer == WalkAnswer::SkipSubtree) continue;
      if (entry.other_device && !enters_device(fd, entry.name)) continue;
      const WalkEnd end = descend(fd, entry);
      if (end != WalkEnd::Done) return end;
    }
    return WalkEnd::Done;
  }
  bool enters_device(int parent, const std::string& name) {
    switch (options.cross_devices) {
      case CrossDevices::Report: return false;
      case CrossDevices::Descend: return true;
      // A mount of unknown type is left out, as a walk that does not cross devices would.
      case CrossDevices::DescendMounts: return enter_virtual || !mounts.holds(parent, name.c_str()).value_or(true);
    }
    return false;
  }
  WalkEnd descend(int parent, const WalkEntry& entry) {
    const Identity id{entry.st.st_dev, entry.st.st_ino};
    if (std::find(path.begin(), path.end(), id) != path.end())
      return report(entry.relative, WalkFailure::Loop, 0) == WalkAnswer::Stop ? WalkEnd::Stopped : WalkEnd::Done;
    const int fd = openat(parent, entry.name.c_str(), FOLDER_FLAGS);
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != id.dev || opened.st_ino != id.ino) {
      // Gone, refused, or swapped for something else since the fstatat.
      const int code = fd < 0 ? errno : ENOENT;
      if (fd >= 0) close(fd);
      return report(entry.relative, WalkFailure::Open, code) == WalkAnswer::Stop ? WalkEnd::Stopped : WalkEnd::Done;
    }
    path.push_back(id);
    const WalkEnd end = folder(fd, entry.relative, entry.depth + 1, opened);
    path.pop_back();
    close(fd);
    if (end == WalkEnd::Done && visitor.leave) visitor.leave(entry);
    return end;
  }
};

}  // namespace

int read_entry_details(int folder_fd, const char* name, unsigned char d_type, WalkDetails details, WalkEntry& entry) {
  if (needs_lstat(d_type, details)) {
    if (fstatat(folder_fd, name, &entry.st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  } else {
    entry.st = {};
    entry.st.st_mode = listed_mode(d_type);
  }
  entry.kind = entry_kind(entry.st);
  return 0;
}

EntryKind entry_kind(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

Result<WalkEnd> walk(const std::string& root, const WalkVisitor& visitor, const WalkOptions& options) {
  const int fd = open_folder(root);
  if (fd < 0) return fail(root + ": " + std::strerror(errno));
  struct stat self {};
  if (fstat(fd, &self) != 0) {
    const int code = errno;
    close(fd);
    return fail(root + ": " + std::strerror(code));
  }
  Walker walker{visitor, options, false, {}, {Identity{self.st_dev, self.st_ino}}, {}, {}};
  walker.enter_virtual = options.cross_devices == CrossDevices::DescendMounts && walker.mounts.holds(fd, "").value_or(false);
  const WalkEnd end = walker.cancelled() ? WalkEnd::Cancelled : walker.folder(fd, "", 0, self);
  close(fd);
  return end;
}

std::string walk_error_text(const WalkError& error) {
  const char* what = "";
  switch (error.what) {
    case WalkFailure::Stat: what = "cannot read its details"; break;
    case WalkFailure::Open: what = "cannot be opened"; break;
    case WalkFailure::Read: what = "cannot be read completely"; break;
    case WalkFailure::Loop: return "leads back to a folder that contains it";
  }
  return std::string(what) + ": " + std::strerror(error.code);
}

}  // namespace bl
