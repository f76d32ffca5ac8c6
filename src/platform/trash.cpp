#include "platform/trash.h"

#include "core/os_error.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/file_uri.h"
#include "platform/leftovers.h"
#include "platform/local_fs.h"
#include "platform/mounts.h"
#include "platform/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace bl {

namespace {

constexpr std::string_view INFO_SUFFIX = ".trashinfo";
// NAME.trashinfo must still fit in one 255-byte component.
constexpr std::size_t MAX_TRASH_NAME = 255 - INFO_SUFFIX.size();

std::unexpected<TrashError> os_fail(int code, std::string path) {
  return std::unexpected(TrashError{TrashErrorKind::Os, code, std::move(path), {}});
}

std::unexpected<TrashError> plain_fail(std::string detail) {
  return std::unexpected(TrashError{TrashErrorKind::Unspecified, 0, {}, std::move(detail)});
}

std::string data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') home = env;
  else if (const passwd* pw = getpwuid(getuid()); pw != nullptr) home = pw->pw_dir;
  else home = "/";
  return join_path(home, ".local/share");
}

std::string home_trash() { return join_path(data_home(), "Trash"); }

// --- mount points -------------------------------------------------------------------------

std::vector<std::string> mount_points() {
  std::vector<std::string> out;
  for (auto& entry : read_mount_table()) out.push_back(std::move(entry.mount_point));
  return out;
}

// A mount point and, once asked, its device (stat only the mounts a path lies in: one that no
// longer answers is never waited on for others).
struct Mount {
  std::string path;
  std::optional<dev_t> dev{};
  bool looked = false;
};

std::vector<Mount> known_mounts() {
  std::vector<Mount> out;
  for (auto& point : mount_points()) out.push_back({std::move(point)});
  return out;
}

bool device_of(const std::string& path, dev_t& dev) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  dev = st.st_dev;
  return true;
}

// The mount point holding `canonical` (a resolved absolute path on device `dev`): the
// longest whole-component prefix among the mount points that is on the same device.
std::optional<std::string> mount_point_of(const std::string& canonical, dev_t dev, std::vector<Mount>& mounts) {
  std::optional<std::string> best;
  for (auto& mount : mounts) {
    if (!path_within(canonical, mount.path)) continue;
    if (best && path_components(mount.path).size() <= path_components(*best).size()) continue;
    if (!mount.looked) {
      dev_t mount_dev{};
      if (device_of(mount.path, mount_dev)) mount.dev = mount_dev;
      mount.looked = true;
    }
    if (mount.dev == dev) best = mount.path;
  }
  return best;
}

// The mount point of a resolved folder, or an error naming it.
TrashResult<std::string> mount_of_folder(const std::string& folder, std::vector<Mount>& mounts) {
  dev_t dev{};
  if (!device_of(folder, dev)) return os_fail(errno, folder);
  if (auto mount = mount_point_of(folder, dev, mounts)) return *mount;
  return plain_fail("no mount point holds " + folder);
}

// The home trash's file system, found through its nearest existing ancestor.
TrashResult<std::string> home_trash_mount(std::vector<Mount>& mounts) {
  std::string probe = home_trash();
  struct stat st {};
  while (stat(probe.c_str(), &st) != 0 && has_parent(probe)) probe = parent_path(probe);
  const auto resolved = real_path(probe);
  if (!resolved) return os_fail(errno, probe);
  return mount_of_folder(*resolved, mounts);
}

// --- trash folders ------------------------------------------------------------------------

bool is_owned_folder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

bool is_sticky_folder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

// The per-user trash folders a mount may hold, in the order of preference.
std::vector<std::string> topdir_trash_candidates(const std::string& topdir) {
  const std::string uid = std::to_string(getuid());
  std::vector<std::string> out;
  if (const std::string shared = join_path(topdir, ".Trash"); is_sticky_folder(shared))
    out.push_back(join_path(shared, uid));
  out.push_back(join_path(topdir, ".Trash-" + uid));
  return out;
}

TrashResult<void> ensure_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return {};
  const int code = errno;
  struct stat st {};
  if (code == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return os_fail(code == EEXIST ? ENOTDIR : code, path);
}

TrashResult<void> ensure_folders(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && has_parent(path)) {
    if (auto made = ensure_folders(parent_path(path)); !made) return made;
  }
  return ensure_folder(path);
}

TrashResult<void> ensure_trash_layout(const std::string& trash) {
  for (const char* sub : {"files", "info"}) {
    if (auto made = ensure_folder(join_path(trash, sub)); !made) return made;
  }
  return {};
}

struct TrashFolder {
  std::string folder;
  std::string topdir;  // empty for the home trash, whose Path= values are absolute
};

TrashResult<TrashFolder> usable_topdir_trash(const std::string& topdir) {
  TrashError last{TrashErrorKind::Unspecified, 0, {}, "no usable Recycle Bin folder on " + topdir};
  for (const auto& candidate : topdir_trash_candidates(topdir)) {
    if (!is_owned_folder(candidate)) {
      if (mkdir(candidate.c_str(), 0700) != 0) {
        last = {TrashErrorKind::Os, errno, candidate, {}};
        continue;
      }
      // A name taken by a link or someone else's folder is not ours to use.
      if (!is_owned_folder(candidate)) continue;
    }
    if (auto layout = ensure_trash_layout(candidate); !layout) {
      last = layout.error();
      continue;
    }
    return TrashFolder{candidate, topdir};
  }
  return std::unexpected(last);
}

// The trash folders whose items are listed: the home trash and every mount's own.
std::vector<TrashFolder> trash_folders_in_use() {
  std::vector<TrashFolder> out{{home_trash(), {}}};
  for (const auto& mount : mount_points()) {
    for (const auto& candidate : topdir_trash_candidates(mount)) {
      if (is_owned_folder(candidate)) out.push_back({candidate, mount});
    }
  }
  // A mount seen twice (stacked or bound again) holds the same folders.
  std::set<std::pair<dev_t, ino_t>> seen;
  std::erase_if(out, [&](const TrashFolder& trash) {
    struct stat st {};
    return stat(trash.folder.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second;
  });
  return out;
}

// --- info files ---------------------------------------------------------------------------

std::string local_date(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// "YYYY-MM-DDThh:mm:ss" and the same without dashes, as local time.
std::optional<std::int64_t> parse_local_date(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c != '-' && c != ':') digits += c;
  }
  std::tm local{};
  int consumed = 0;
  if (digits.size() < 15 || digits[8] != 'T' ||
      std::sscanf(digits.c_str(), "%4d%2d%2dT%2d%2d%2d%n", &local.tm_year, &local.tm_mon, &local.tm_mday,
                  &local.tm_hour, &local.tm_min, &local.tm_sec, &consumed) != 6 ||
      consumed != 15)
    return std::nullopt;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

std::string info_text(std::string_view stored_path, std::time_t now) {
  return "[Trash Info]\nPath=" + percent_encode_path(stored_path) + "\nDeletionDate=" + local_date(now) + "\n";
}

// An item from one info file; nothing for a file that is not a valid one.
std::optional<RecycleBinEntry> parse_info(const std::string& text, const TrashFolder& trash, std::string id) {
  std::istringstream lines(text);
  std::string line;
  bool in_group = false;
  std::optional<std::string> path;
  std::int64_t time = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      in_group = line == "[Trash Info]";
      continue;
    }
    if (!in_group) continue;
    if (line.starts_with("Path=") && !path) path = percent_decode(std::string_view(line).substr(5));
    else if (line.starts_with("DeletionDate=")) time = parse_local_date(std::string_view(line).substr(13)).value_or(0);
  }
  if (!path || path->empty()) return std::nullopt;
  if (!path->starts_with('/')) {
    if (trash.topdir.empty()) return std::nullopt;
    *path = join_path(trash.topdir, *path);
  }
  RecycleBinEntry entry{std::move(id), file_name(*path), parent_path(*path), time};
  if (!is_plain_name(entry.name)) return std::nullopt;
  return entry;
}

TrashResult<void> read_trash_folder(const TrashFolder& trash, std::vector<RecycleBinEntry>& out) {
  const std::string info_dir = join_path(trash.folder, "info");
  DIR* dir = opendir(info_dir.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return {};
    return os_fail(errno, info_dir);
  }
  std::vector<std::string> names;
  while (const dirent* item = readdir(dir)) {
    const std::string_view name(item->d_name);
    if (name.size() > INFO_SUFFIX.size() && name.ends_with(INFO_SUFFIX)) names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string id = join_path(info_dir, name);
    std::ifstream in(id, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    auto entry = parse_info(text.str(), trash, id);
    // An info file whose item is gone is a leftover, not an item.
    struct stat st {};
    const std::string item = join_path(join_path(trash.folder, "files"), name.substr(0, name.size() - INFO_SUFFIX.size()));
    if (entry && lstat(item.c_str(), &st) == 0) out.push_back(std::move(*entry));
  }
  return {};
}

// --- moving -------------------------------------------------------------------------------

// An entry of an open folder.
struct AtName {
  int folder = -1;
  const std::string& name;
};

// 0 or the errno: the file `from` copied to the new name `to`, with its permission bits and times,
// and on the disk: the bin's item is removed after, so a disk that loses the bytes must say so.
int copy_file_at(AtName from, AtName to, const struct stat& st) {
  const int in = openat(from.folder, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = openat(to.folder, to.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  bool plain_io = false;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = -1;
    if (!plain_io) {
      n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      // Some file systems and older kernels take no part in it across devices.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        plain_io = true;
        buffer.resize(1 << 20);
        continue;
      }
    } else if ((n = read(in, buffer.data(), buffer.size())) > 0 &&
               !write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      error = errno != 0 ? errno : EIO;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (error == 0 && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0 || fsync(out) != 0))
    error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  return error;
}

int copy_link_at(AtName from, AtName to, const struct stat& st) {
  std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
  const ssize_t n = readlinkat(from.folder, from.name.c_str(), target.data(), target.size());
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) == target.size()) return ENAMETOOLONG;  // grew meanwhile
  target.resize(static_cast<std::size_t>(n));
  return symlinkat(target.c_str(), to.folder, to.name.c_str()) == 0 ? 0 : errno;
}

// 0 or the errno: the folder `from_fd` copied into the open, empty folder `to_fd` (which is
// closed here). The walker holds a bounded number of source folders open, and the copy only the
// one it fills, going back up through "..", so no depth runs out of open files.
int copy_folder_into(int from_fd, int to_fd) {
  int current = to_fd;
  int error = 0;
  const auto failed = [&](int code) {
    error = code;
    return WalkAnswer::Stop;
  };
  // A folder's entries reach the disk too, its links among them.
  const auto finish = [](int fd, const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return fchmod(fd, st.st_mode & 07777) == 0 && futimens(fd, times) == 0 && fsync(fd) == 0 ? 0 : errno;
  };
  WalkVisitor visit;
  visit.entry = [&](const WalkEntry& e) {
    if (error != 0) return WalkAnswer::Stop;  // a folder's end failed
    switch (e.kind) {
      case EntryKind::File:
        if (const int code = copy_file_at({e.folder_fd, e.name}, {current, e.name}, e.st)) return failed(code);
        return WalkAnswer::Continue;
      case EntryKind::Link:
        if (const int code = copy_link_at({e.folder_fd, e.name}, {current, e.name}, e.st)) return failed(code);
        return WalkAnswer::Continue;
      case EntryKind::Folder: {
        // Writable until its contents are in: its own bits are set when it is left.
        if (mkdirat(current, e.name.c_str(), 0700) != 0) return failed(errno);
        const int inner = openat(current, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) return failed(errno);
        close(current);
        current = inner;
        return WalkAnswer::Continue;
      }
      case EntryKind::Other: return failed(EOPNOTSUPP);
    }
    return WalkAnswer::Continue;
  };
  visit.leave = [&](const WalkEntry& e) {
    if (error != 0) return;
    error = finish(current, e.st);
    const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 && error == 0) error = errno;
    close(current);
    current = parent;
  };
  visit.error = [&](const WalkError& e) { return failed(e.what == WalkFailure::Loop ? ELOOP : e.code); };
  WalkOptions options;
  options.cross_devices = CrossDevices::Descend;
  struct stat root {};
  const auto walked = walk_at(from_fd, visit, options);
  if (error == 0 && !walked) error = ENOTDIR;
  if (error == 0) error = fstat(from_fd, &root) == 0 ? finish(current, root) : errno;
  if (current >= 0) close(current);
  return error;
}

// 0 or the errno: the item at `from` (a link is copied as a link) copied to the new `name` of
// the folder `to_fd`.
int copy_item_at(const std::string& from, int to_fd, const std::string& name) {
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return errno;
  const std::string from_folder = parent_path(from);
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
    const int folder = open_folder(from_folder);
    if (folder < 0) return errno;
    const std::string from_name = file_name(from);
    const int code = S_ISREG(st.st_mode) ? copy_file_at({folder, from_name}, {to_fd, name}, st)
                                          : copy_link_at({folder, from_name}, {to_fd, name}, st);
    close(folder);
    return code;
  }
  if (!S_ISDIR(st.st_mode)) return EOPNOTSUPP;
  const int source = open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) return errno;
  int code = mkdirat(to_fd, name.c_str(), 0700) == 0 ? 0 : errno;
  const int target = code == 0 ? openat(to_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (code == 0) code = target < 0 ? errno : copy_folder_into(source, target);
  close(source);
  return code;
}

// Across file systems a restore copies the item to a hidden sibling of the target, names it
// only once whole (a kill midway leaves no part under the name, and the sibling is a leftover
// start-up removes), then removes it from the trash, and only once the copy and its name are on
// the disk: until then the bin holds the one copy, so a failing disk leaves the item there and
// takes the restored name back. Both go through descriptors, so a tree of any depth is restored
// within the open-file limit.
TrashResult<void> copy_then_remove(const std::string& from, const std::string& to) {
  const std::string folder = parent_path(to);
  const int folder_fd = open_folder(folder);
  if (folder_fd < 0) return os_fail(errno, folder);
  struct stat st {};
  const TempKind kind = lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TempKind::Folder : TempKind::File;
  const std::string temp = listed_sibling_name(folder, file_name(to), STAGED_SIBLING, kind);
  int failure = copy_item_at(from, folder_fd, temp);
  if (failure == 0) failure = rename_no_replace(join_path(folder, temp), to);
  if (failure != 0) {
    remove_tree_at(folder_fd, temp.c_str());
  } else if (fsync(folder_fd) != 0) {
    failure = errno;
    remove_tree_at(folder_fd, file_name(to).c_str());
  }
  close(folder_fd);
  if (failure == EEXIST) return std::unexpected(TrashError{TrashErrorKind::TargetExists, EEXIST, to, {}});
  if (failure != 0) return os_fail(failure, to);
  const int from_folder = open_folder(parent_path(from));
  const int removed = from_folder < 0 ? errno : remove_tree_at(from_folder, file_name(from).c_str());
  if (from_folder >= 0) close(from_folder);
  if (removed != 0) return os_fail(removed, from);
  return {};
}

struct Located {
  std::string parent;  // resolved
  std::string name;
};

// The path made absolute, its parent resolved and its name appended again.
TrashResult<Located> locate(std::string_view path) {
  std::string absolute(path);
  if (!path.starts_with('/')) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
      return std::unexpected(TrashError{TrashErrorKind::WorkingFolder, errno, {}, {}});
    absolute = join_path(cwd, path);
  }
  if (!has_parent(absolute)) return std::unexpected(TrashError{TrashErrorKind::Root, 0, absolute, {}});
  std::string parent = parent_path(absolute);
  std::string name = file_name(absolute);
  if (name == "..") {
    // The item is then a resolved folder itself.
    const auto resolved = real_path(absolute);
    if (!resolved) return std::unexpected(TrashError{TrashErrorKind::ParentUnresolved, errno, absolute, {}});
    if (!has_parent(*resolved)) return std::unexpected(TrashError{TrashErrorKind::Root, 0, *resolved, {}});
    return Located{parent_path(*resolved), file_name(*resolved)};
  }
  const auto resolved = real_path(parent);
  if (!resolved) return std::unexpected(TrashError{TrashErrorKind::ParentUnresolved, errno, parent, {}});
  return Located{*resolved, std::move(name)};
}

// A mount's trash as the deletions of one job found it: the folders an item must not lie in
// (as named and resolved), and the trash it goes to once one was found usable.
struct MountTrash {
  std::vector<std::string> refused;
  std::optional<TrashFolder> trash{};
};

// What the deletions of one job learn once instead of for every item: the mount table, the
// home trash's mount, and each mount's trash.
struct TrashPlaces {
  std::optional<std::vector<Mount>> mounts;
  std::optional<std::string> home_mount;
  std::map<std::string, MountTrash> by_mount;
};

std::vector<std::string> refused_folders(const std::string& mount) {
  std::vector<std::string> out;
  for (const auto& folder :
       {home_trash(), join_path(mount, ".Trash"), join_path(mount, ".Trash-" + std::to_string(getuid()))}) {
    if (auto resolved = real_path(folder)) out.push_back(std::move(*resolved));
    out.push_back(folder);
  }
  return out;
}

// The trash that takes `full` (whose resolved parent is `parent`).
TrashResult<TrashFolder> trash_for(const std::string& full, const std::string& parent, TrashPlaces& places) {
  if (!places.mounts) places.mounts = known_mounts();
  const auto item_mount = mount_of_folder(parent, *places.mounts);
  if (!item_mount) return std::unexpected(item_mount.error());
  auto known = places.by_mount.find(*item_mount);
  if (known == places.by_mount.end()) known = places.by_mount.emplace(*item_mount, MountTrash{refused_folders(*item_mount)}).first;
  MountTrash& mount = known->second;
  if (std::ranges::any_of(mount.refused, [&](const std::string& folder) { return path_within(full, folder); }))
    return plain_fail("the path lies inside a Recycle Bin folder: " + full);
  if (mount.trash) return *mount.trash;

  if (!places.home_mount) {
    auto home_mount = home_trash_mount(*places.mounts);
    if (!home_mount) return std::unexpected(home_mount.error());
    places.home_mount = std::move(*home_mount);
  }
  if (*places.home_mount != *item_mount) {
    auto topdir = usable_topdir_trash(*item_mount);
    if (topdir) mount.trash = *topdir;
    return topdir;
  }
  const std::string home = home_trash();
  if (auto made = ensure_folders(home); !made) return std::unexpected(made.error());
  if (auto layout = ensure_trash_layout(home); !layout) return std::unexpected(layout.error());
  mount.trash = TrashFolder{home, {}};
  return *mount.trash;
}

std::string stored_path(const std::string& full, const TrashFolder& trash) {
  if (trash.topdir.empty()) return full;
  const auto parts = path_components(full);
  std::string relative;
  for (std::size_t i = path_components(trash.topdir).size(); i < parts.size(); ++i)
    relative = relative.empty() ? std::string(parts[i]) : join_path(relative, parts[i]);
  return relative;
}

// The longest start of `name` within `limit` bytes that cuts no character in two; a byte that
// begins no well-formed character counts as one of its own.
std::string_view whole_characters(std::string_view name, std::size_t limit) {
  std::size_t end = 0;
  while (end < name.size()) {
    const std::size_t step = std::max<std::size_t>(utf8_sequence_length(name, end), 1);
    if (end + step > limit) break;
    end += step;
  }
  return name.substr(0, end);
}

std::string trash_name(std::string_view name, unsigned attempt) {
  const std::string suffix = attempt == 0 ? "" : "_" + std::to_string(attempt + 1);
  return std::string(whole_characters(name, MAX_TRASH_NAME - suffix.size())) + suffix;
}

}  // namespace

std::string trash_error_text(const TrashError& error) {
  std::string text = "Recycle Bin operation failed: ";
  switch (error.kind) {
    case TrashErrorKind::Unspecified:
      return text + error.detail;
    case TrashErrorKind::Os:
      return text + os_error_text(error.code) + (error.path.empty() ? "" : ": " + error.path);
    case TrashErrorKind::Root:
      return text + "the path is a root: " + error.path;
    case TrashErrorKind::WorkingFolder:
      return text + "the working folder cannot be read: " + os_error_text(error.code);
    case TrashErrorKind::ParentUnresolved:
      return text + "the parent folder cannot be resolved: " + error.path + ": " + os_error_text(error.code);
    case TrashErrorKind::TargetExists:
      return text + "the restore target exists: " + error.path;
  }
  return text + error.detail;
}

namespace {
TrashResult<RecycleBinEntry> move_with(std::string_view path, TrashPlaces& places) {
  if (path.empty()) return plain_fail("empty path");
  const auto located = locate(path);
  if (!located) return std::unexpected(located.error());
  const std::string full = join_path(located->parent, located->name);
  struct stat st {};
  if (lstat(full.c_str(), &st) != 0) return os_fail(errno, full);
  const auto trash = trash_for(full, located->parent, places);
  if (!trash) return std::unexpected(trash.error());

  const std::time_t now = std::time(nullptr);
  const std::string text = info_text(stored_path(full, *trash), now);
  const std::string info_dir = join_path(trash->folder, "info");
  const std::string files_dir = join_path(trash->folder, "files");
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = trash_name(located->name, attempt);
    const std::string info = join_path(info_dir, name + std::string(INFO_SUFFIX));
    // The info file claims the name first, so two deletions never share one.
    const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return os_fail(errno, info);
    }
    const bool written = write_all(fd, text).has_value();
    const int write_error = errno;
    close(fd);
    if (!written) {
      unlink(info.c_str());
      return os_fail(write_error, info);
    }
    const int moved = rename_no_replace(full, join_path(files_dir, name));
    if (moved == 0) return RecycleBinEntry{info, located->name, located->parent, static_cast<std::int64_t>(now)};
    unlink(info.c_str());
    if (moved != EEXIST) return os_fail(moved, full);
  }
}

TrashResult<RecycleBinEntry> move_to_trash(std::string_view path, TrashPlaces& places) {
  const bool learned = !places.by_mount.empty();
  auto moved = move_with(path, places);
  if (moved || !learned) return moved;
  places = {};  // what was learned may be out of date: a trash folder removed, a mount changed
  return move_with(path, places);
}
}  // namespace

TrashResult<RecycleBinEntry> move_to_trash(std::string_view path) {
  TrashPlaces places;
  return move_to_trash(path, places);
}

TrashResult<std::vector<RecycleBinEntry>> list_trash() {
  std::vector<RecycleBinEntry> out;
  for (const auto& trash : trash_folders_in_use()) {
    if (auto read = read_trash_folder(trash, out); !read) return std::unexpected(read.error());
  }
  return out;
}

TrashResult<void> restore_from_trash(const RecycleBinEntry& entry) {
  const std::string info_name = file_name(entry.id);
  const std::string info_dir = parent_path(entry.id);
  if (!info_name.ends_with(INFO_SUFFIX) || info_name.size() == INFO_SUFFIX.size() || file_name(info_dir) != "info" ||
      !is_plain_name(entry.name))
    return plain_fail("not a Recycle Bin item: " + entry.id);
  const std::string item = join_path(join_path(parent_path(info_dir), "files"),
                                     info_name.substr(0, info_name.size() - INFO_SUFFIX.size()));
  struct stat st {};
  if (lstat(item.c_str(), &st) != 0) return os_fail(errno, item);
  if (stat(entry.original_parent.c_str(), &st) != 0) return os_fail(errno, entry.original_parent);
  if (!S_ISDIR(st.st_mode)) return os_fail(ENOTDIR, entry.original_parent);
  const std::string target = join_path(entry.original_parent, entry.name);
  const auto taken = std::unexpected(TrashError{TrashErrorKind::TargetExists, EEXIST, target, {}});
  if (lstat(target.c_str(), &st) == 0) return taken;

  const int moved = rename_no_replace(item, target);
  if (moved == EEXIST) return taken;
  if (moved == EXDEV) {
    if (auto copied = copy_then_remove(item, target); !copied) return copied;
  } else if (moved != 0) {
    return os_fail(moved, item);
  }
  unlink(entry.id.c_str());
  return {};
}

RecycleBin system_recycle_bin() {
  struct Shared {
    std::mutex lock;
    TrashPlaces places;
  };
  auto shared = std::make_shared<Shared>();
  const auto move_to = [shared](std::string_view path) {
    const std::scoped_lock held(shared->lock);
    return move_to_trash(path, shared->places);
  };
  return {move_to, list_trash, restore_from_trash};
}

}  // namespace bl
