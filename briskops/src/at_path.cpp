#include "at_path.h"

#include "core/os_error.h"
#include "core/paths.h"
#include "platform/walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

namespace bl {

namespace {
constexpr std::size_t KEPT_OPEN = 4;

// `below` opened from the open folder `from`, one component at a time (links followed); -1
// with errno set on failure.
int open_below(int from, std::string_view below) {
  int at = from;
  while (!below.empty()) {
    const std::size_t slash = below.find('/');
    const std::string part(below.substr(0, slash));
    below.remove_prefix(slash == std::string_view::npos ? below.size() : slash + 1);
    if (part.empty()) continue;
    const int next = ::openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int saved = errno;
    if (at != from) ::close(at);
    errno = saved;
    if (next < 0) return -1;
    at = next;
  }
  return at == from ? ::dup(from) : at;
}

// What is left of `path` below `folder` when `folder` is its text up to a separator.
std::optional<std::string_view> below_folder(std::string_view path, std::string_view folder) {
  if (path.size() <= folder.size() || !path.starts_with(folder)) return std::nullopt;
  if (folder.ends_with('/')) return path.substr(folder.size());
  if (path[folder.size()] != '/') return std::nullopt;
  return path.substr(folder.size() + 1);
}
// The folder `levels` components above the open folder `from`, whose path ends in `names` (the
// last `levels` components, "/"-joined). -1 when that cannot be shown.
int open_above(int from, std::string_view names) {
  int at = ::dup(from);
  while (at >= 0 && !names.empty()) {
    const std::size_t slash = names.rfind('/');
    const std::string_view name = names.substr(slash == std::string_view::npos ? 0 : slash + 1);
    names = slash == std::string_view::npos ? std::string_view{} : names.substr(0, slash);
    const int up = open_parent_holding(at, name);
    ::close(at);
    at = up;
  }
  return at;
}
}  // namespace

int open_parent_holding(int folder, std::string_view name) {
  const int up = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat below {}, named {};
  const bool same = up >= 0 && ::fstat(folder, &below) == 0 &&
                    ::fstatat(up, std::string(name).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(named.st_mode) && named.st_dev == below.st_dev && named.st_ino == below.st_ino;
  if (!same && up >= 0) ::close(up);
  return same ? up : -1;
}

Folders::~Folders() {
  for (const auto& [folder, fd] : open_) ::close(fd);
}

Result<AtPath> Folders::at(const std::string& path) {
  const std::string parent = parent_path(path);
  AtPath out{-1, file_name(path)};
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->first != parent) continue;
    std::rotate(it, it + 1, open_.end());
    out.dir = open_.back().second;
    return out;
  }
  // A folder is usually asked for right after its own parent: opened from it, a deep tree costs
  // one lookup per folder instead of one per level of each.
  const std::pair<std::string, int>* nearest = nullptr;
  std::string_view below;
  for (const auto& cached : open_) {
    const auto rest = below_folder(parent, cached.first);
    if (rest && (nearest == nullptr || cached.first.size() > nearest->first.size())) {
      nearest = &cached;
      below = *rest;
    }
  }
  int fd = nearest ? open_below(nearest->second, below) : -1;
  // Folders are also asked for deepest first (their times set once their contents are made).
  for (auto cached = open_.begin(); !nearest && fd < 0 && cached != open_.end(); ++cached)
    if (const auto rest = below_folder(cached->first, parent)) fd = open_above(cached->second, *rest);
  if (!nearest && fd < 0) fd = bl::open_folder(parent);
  if (fd < 0) return fail(os_error_text(errno));
  if (open_.size() == KEPT_OPEN) {
    ::close(open_.front().second);
    open_.erase(open_.begin());
  }
  open_.emplace_back(parent, fd);
  out.dir = fd;
  return out;
}

void Folders::forget(const std::string& folder) {
  std::erase_if(open_, [&](const auto& entry) {
    if (entry.first != folder && !path_within(entry.first, folder)) return false;
    ::close(entry.second);
    return true;
  });
}

}  // namespace bl
