#include "platform/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The entry names of an open folder, sorted; the descriptor stays open (and owned by the
// caller). A read error part way returns what was read and the errno in `code`.
std::vector<std::string> read_names(int fd, int& code) {
  std::vector<std::string> names;
  code = 0;
  const int own = dup(fd);
  DIR* dir = own < 0 ? nullptr : fdopendir(own);
  if (dir == nullptr) {
    code = errno;
    if (own >= 0) close(own);
    return names;
  }
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir);
    if (d == nullptr) {
      code = errno;
      break;
    }
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    names.emplace_back(d->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

struct Walker {
  const WalkVisitor& visitor;
  const WalkOptions& options;
  std::vector<Identity> path;  // the folders from the root down to the one being read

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
    int code = 0;
    const std::vector<std::string> names = read_names(fd, code);
    if (code != 0 && report(prefix, WalkFailure::Read, code) == WalkAnswer::Stop) return WalkEnd::Stopped;
    for (const std::string& name : names) {
      if (cancelled()) return WalkEnd::Cancelled;
      WalkEntry entry;
      entry.relative = prefix.empty() ? name : prefix + "/" + name;
      entry.name = name;
      entry.depth = depth;
      entry.folder_fd = fd;
      if (fstatat(fd, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (report(entry.relative, WalkFailure::Stat, errno) == WalkAnswer::Stop) return WalkEnd::Stopped;
        continue;
      }
      entry.kind = entry_kind(entry.st);
      entry.other_device = entry.st.st_dev != self.st_dev;
      const WalkAnswer answer = visitor.entry ? visitor.entry(entry) : WalkAnswer::Continue;
      if (answer == WalkAnswer::Stop) return WalkEnd::Stopped;
      if (entry.kind != EntryKind::Folder || answer == WalkAnswer::SkipSubtree) continue;
      if (entry.other_device && options.cross_devices == CrossDevices::Report) continue;
      const WalkEnd end = descend(fd, entry);
      if (end != WalkEnd::Done) return end;
    }
    return WalkEnd::Done;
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
  Walker walker{visitor, options, {Identity{self.st_dev, self.st_ino}}};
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
