#include "platform/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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

struct IdentityHash {
  std::size_t operator()(const Identity& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(id.dev));
  }
};

// Folders kept open at once, whatever the depth: past it the shallowest are closed and found
// again through ".." on the way back up, so deep trees fit any descriptor limit.
constexpr std::size_t KEPT_OPEN = 32;

// A walk as a loop over its own stack of folders, never a recursion, so no tree is deeper
// than it can go.
struct Walker {
  const WalkVisitor& visitor;
  const WalkOptions& options;
  std::shared_ptr<MountKinds> mounts{};  // the options' own, else made at the first mount met
  std::optional<bool> root_on_virtual{};  // asked at the first mount met
  std::vector<char> buffer{};  // getdents64 records, free again once a listing is read
  // One folder of the current path: its listing, where the walk is in it, and what its
  // parent's listing said of it (for `leave`).
  struct Level {
    std::string names;
    std::vector<Listed> listed;
    std::size_t next = 0;
    int fd = -1;  // -1 while closed to stay within KEPT_OPEN, or once it could not be found again
    Identity id{};
    std::size_t relative_size = 0;  // its own relative path is entry.relative's first bytes
    std::string name;
    struct stat st {};
    bool other_device = false;
  };
  std::vector<Level> levels{};  // rooms by depth, kept for the next folder at that depth
  std::size_t depth = 0;      // levels in use
  std::size_t first_open = 1;  // levels [first_open, depth) are open; the root always is
  std::unordered_set<Identity, IdentityHash> on_path{};
  WalkEntry entry{};  // the one handed to the visitor; its relative path grows and shrinks with the walk

  bool cancelled() const {
    if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) return true;
    return options.cancelled && options.cancelled();
  }

  WalkAnswer report(std::string relative, WalkFailure what, int code) const {
    if (!visitor.error) return WalkAnswer::Continue;
    return visitor.error(WalkError{std::move(relative), what, code});
  }

  // Makes the open folder `fd` (with identity `id`) the deepest level and reads its listing.
  WalkEnd push(int fd, Identity id, dev_t dev) {
    if (levels.size() == depth) levels.emplace_back();
    Level& level = levels[depth++];
    level.fd = fd;
    level.id = id;
    level.st.st_dev = dev;
    level.next = 0;
    level.relative_size = entry.relative.size();
    on_path.insert(id);
    const int code = read_listing(fd, buffer, level.names, level.listed);
    if (depth > 1 && depth - 1 - first_open >= KEPT_OPEN) {
      ::close(levels[first_open].fd);
      levels[first_open++].fd = -1;
    }
    if (code != 0 && report(entry.relative, WalkFailure::Read, code) == WalkAnswer::Stop) return WalkEnd::Stopped;
    return WalkEnd::Done;
  }

  bool matches(int fd, Identity id) const {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
  }

  // Opens level `at` again: through ".." of the level below it, or, when that no longer leads to
  // it (moved meanwhile), down the names from the nearest open level. 0 or an errno.
  int reopen(std::size_t at) {
    Level& level = levels[at];
    const int up = ::openat(levels[at + 1].fd, "..", FOLDER_FLAGS);
    if (matches(up, level.id)) {
      level.fd = up;
      return 0;
    }
    if (up >= 0) ::close(up);
    std::size_t from = at;
    while (levels[from].fd < 0) --from;  // the root is always open
    int fd = levels[from].fd;
    for (std::size_t i = from + 1; i <= at; ++i) {
      const int next = ::openat(fd, levels[i].name.c_str(), FOLDER_FLAGS);
      const int code = errno;
      if (fd != levels[from].fd) ::close(fd);
      if (!matches(next, levels[i].id)) {
        if (next >= 0) ::close(next);
        return next >= 0 ? ENOENT : code;
      }
      fd = next;
    }
    level.fd = fd;
    return 0;
  }

  // Ends the deepest level: its parent open again (when it was closed), then `leave`.
  WalkEnd pop() {
    Level& done = levels[depth - 1];
    Level& parent = levels[depth - 2];
    WalkEnd end = WalkEnd::Done;
    bool parent_open = parent.fd >= 0;
    if (!parent_open) {
      const std::size_t at = depth - 2;
      const int code = reopen(at);
      parent_open = code == 0;
      if (parent_open) {
        first_open = at;
      } else {
        entry.relative.resize(parent.relative_size);
        parent.next = parent.listed.size();  // the rest of it cannot be reached
        if (report(entry.relative, WalkFailure::Open, code) == WalkAnswer::Stop) end = WalkEnd::Stopped;
      }
    }
    if (done.fd >= 0) ::close(done.fd);
    done.fd = -1;
    on_path.erase(done.id);
    --depth;
    if (end == WalkEnd::Done && parent_open && visitor.leave) {
      entry.relative.resize(done.relative_size);
      entry.name = done.name;
      entry.st = done.st;
      entry.kind = EntryKind::Folder;
      entry.depth = static_cast<int>(depth) - 1;
      entry.other_device = done.other_device;
      entry.folder_fd = parent.fd;
      visitor.leave(entry);
    }
    return end;
  }

  WalkEnd run(int root_fd, const struct stat& root) {
    entry.relative.clear();
    if (const WalkEnd end = push(root_fd, Identity{root.st_dev, root.st_ino}, root.st_dev); end != WalkEnd::Done)
      return end;
    while (depth > 0) {
      Level& level = levels[depth - 1];
      if (level.next == level.listed.size()) {
        if (depth == 1) break;
        if (const WalkEnd end = pop(); end != WalkEnd::Done) return end;
        continue;
      }
      if (cancelled()) return WalkEnd::Cancelled;
      const Listed item = level.listed[level.next++];
      entry.relative.resize(level.relative_size);
      if (depth > 1) entry.relative += '/';
      entry.name.assign(level.names, item.offset, item.length);
      entry.relative += entry.name;
      entry.depth = static_cast<int>(depth) - 1;
      entry.folder_fd = level.fd;
      if (const int failed = read_entry_details(level.fd, entry.name.c_str(), item.type, options.details, entry)) {
        if (report(entry.relative, WalkFailure::Stat, failed) == WalkAnswer::Stop) return WalkEnd::Stopped;
        continue;
      }
      entry.other_device = needs_lstat(item.type, options.details) && entry.st.st_dev != level.st.st_dev;
      const WalkAnswer answer = visitor.entry ? visitor.entry(entry) : WalkAnswer::Continue;
      if (answer == WalkAnswer::Stop) return WalkEnd::Stopped;
      if (entry.kind != EntryKind::Folder || answer == WalkAnswer::SkipSubtree) continue;
      if (entry.other_device && !enters_device(level.fd, entry.name)) continue;
      if (const WalkEnd end = descend(level.fd); end != WalkEnd::Done) return end;
    }
    return WalkEnd::Done;
  }

  bool enters_device(int parent, const std::string& name) {
    switch (options.cross_devices) {
      case CrossDevices::Report: return false;
      case CrossDevices::Descend: return true;
      // A mount of unknown type is left out, as a walk that does not cross devices would.
      case CrossDevices::DescendMounts: {
        if (!mounts) mounts = std::make_shared<MountKinds>();
        // From a root on a virtual file system, what is mounted below it is entered too.
        if (!root_on_virtual) root_on_virtual = mounts->holds_virtual(levels[0].fd, "").value_or(false);
        return *root_on_virtual || !mounts->holds_virtual(parent, name.c_str()).value_or(true);
      }
    }
    return false;
  }

  // Enters the folder `entry` names in the open folder `parent`.
  WalkEnd descend(int parent) {
    const Identity id{entry.st.st_dev, entry.st.st_ino};
    if (on_path.contains(id))
      return report(entry.relative, WalkFailure::Loop, 0) == WalkAnswer::Stop ? WalkEnd::Stopped : WalkEnd::Done;
    const int fd = openat(parent, entry.name.c_str(), FOLDER_FLAGS);
    if (!matches(fd, id)) {
      // Gone, refused, or swapped for something else since the fstatat.
      const int code = fd < 0 ? errno : ENOENT;
      if (fd >= 0) close(fd);
      return report(entry.relative, WalkFailure::Open, code) == WalkAnswer::Stop ? WalkEnd::Stopped : WalkEnd::Done;
    }
    const struct stat seen = entry.st;
    const bool other_device = entry.other_device;
    const WalkEnd end = push(fd, id, id.dev);
    Level& level = levels[depth - 1];
    level.name = entry.name;
    level.st = seen;
    level.other_device = other_device;
    return end;
  }

  // Closes what is still open but the root, which the caller owns.
  void close_levels() {
    for (std::size_t i = 1; i < depth; ++i)
      if (levels[i].fd >= 0) ::close(levels[i].fd);
    depth = 0;
  }
};

}  // namespace

std::optional<bool> MountKinds::holds_virtual(int folder_fd, const char* name) {
  struct statx sx {};
  const int flags = (*name == '\0' ? AT_EMPTY_PATH : 0) | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
  if (::statx(folder_fd, name, flags, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return std::nullopt;
  const std::lock_guard lock(mutex_);
  const auto known = by_id_.find(sx.stx_mnt_id);
  if (known != by_id_.end()) return known->second;
  if (!table_) table_ = read_mount_table();
  bool is_virtual = true;
  for (const MountEntry& mount : *table_)
    if (mount.mount_id == sx.stx_mnt_id) is_virtual = is_kernel_virtual_fs(mount.fs_type);
  by_id_.emplace(sx.stx_mnt_id, is_virtual);
  return is_virtual;
}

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

Result<WalkEnd> walk_at(int fd, const WalkVisitor& visitor, const WalkOptions& options) {
  struct stat self {};
  if (fstat(fd, &self) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(self.st_mode)) return fail(std::strerror(ENOTDIR));
  Walker walker{visitor, options};
  walker.mounts = options.mount_kinds;
  const WalkEnd end = walker.cancelled() ? WalkEnd::Cancelled : walker.run(fd, self);
  walker.close_levels();
  return end;
}

Result<WalkEnd> walk(const std::string& root, const WalkVisitor& visitor, const WalkOptions& options) {
  const int fd = open_folder(root);
  if (fd < 0) return fail(root + ": " + std::strerror(errno));
  Result<WalkEnd> end = walk_at(fd, visitor, options);
  close(fd);
  if (!end) return fail(root + ": " + end.error());
  return end;
}

int remove_tree_at(int parent_fd, const char* name) {
  if (unlinkat(parent_fd, name, 0) == 0) return 0;
  if (errno != EISDIR) return errno;
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int first_error = 0;
  const auto note = [&](int error) {
    if (first_error == 0) first_error = error;
  };
  WalkVisitor visit;
  visit.entry = [&](const WalkEntry& e) {
    if (e.kind != EntryKind::Folder && unlinkat(e.folder_fd, e.name.c_str(), 0) != 0) note(errno);
    return WalkAnswer::Continue;
  };
  visit.leave = [&](const WalkEntry& e) {
    if (unlinkat(e.folder_fd, e.name.c_str(), AT_REMOVEDIR) != 0) note(errno);
  };
  visit.error = [&](const WalkError& e) {
    note(e.what == WalkFailure::Loop ? ELOOP : e.code);
    return WalkAnswer::Continue;
  };
  WalkOptions options;
  options.details = WalkDetails::Folders;
  options.cross_devices = CrossDevices::Descend;  // as rm -r: what is mounted inside goes too
  if (const auto walked = walk_at(fd, visit, options); !walked) note(ENOTDIR);
  close(fd);
  if (first_error != 0) return first_error;
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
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
