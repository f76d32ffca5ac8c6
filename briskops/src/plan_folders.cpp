#include "plan_folders.h"

#include "core/os_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace bl {

namespace {
// A copy goes folder by folder: a folder is asked for right after its parent, and deepest first
// when the copies get their times; a few kept open serve both.
constexpr std::size_t KEPT_OPEN = 8;

// `name` opened in the open folder `at` (links followed); -1 with errno set on failure.
int open_in(int at, std::string_view name) {
  return ::openat(at, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
}  // namespace

PlanFolders::~PlanFolders() {
  for (const auto& [folder, fd] : open_) ::close(fd);
}

Result<AtPath> PlanFolders::at(std::uint32_t entry) {
  const PlannedEntry& planned = plan_.entries[entry];
  if (planned.parent == NO_PARENT) return root_parents_.at(roots_.path(entry));
  const int fd = opened(planned.parent);
  if (fd < 0) return fail(os_error_text(errno));
  return AtPath{fd, std::string(planned.name)};
}

// The folder entry opened, from an open folder near it; -1 with errno set on failure.
int PlanFolders::opened(std::uint32_t folder) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->first != folder) continue;
    std::rotate(it, it + 1, open_.end());
    return open_.back().second;
  }
  int fd = from_below(folder);
  if (fd < 0) fd = from_above(folder);
  if (fd >= 0) keep(folder, fd);
  return fd;
}

// Up through ".." from an open folder inside it, each step taken only when the folder reached
// holds the one left under its planned name, so a link on the way never leads elsewhere.
int PlanFolders::from_below(std::uint32_t folder) {
  // A folder's index is below its contents': walking up from an entry past `folder`'s index
  // shows it is not inside.
  const auto steps_up = [&](std::uint32_t inside) {
    std::size_t steps = 0;
    while (inside != NO_PARENT && inside > folder) {
      inside = plan_.entries[inside].parent;
      ++steps;
    }
    return inside == folder ? steps : 0;
  };
  const std::pair<std::uint32_t, int>* nearest = nullptr;
  std::size_t fewest = 0;
  for (const auto& cached : open_) {
    const std::size_t steps = steps_up(cached.first);
    if (steps > 0 && (nearest == nullptr || steps < fewest)) {
      nearest = &cached;
      fewest = steps;
    }
  }
  if (nearest == nullptr) return -1;
  int at = ::dup(nearest->second);
  for (std::uint32_t below = nearest->first; at >= 0 && below != folder; below = plan_.entries[below].parent) {
    const int up = open_parent_holding(at, plan_.entries[below].name);
    ::close(at);
    at = up;
  }
  return at;
}

// Down from the nearest open folder above it, or from where the source or its copy lies.
int PlanFolders::from_above(std::uint32_t folder) {
  chain_.clear();
  int at = -1;
  for (std::uint32_t above = folder;; above = plan_.entries[above].parent) {
    const auto cached = std::ranges::find(open_, above, &std::pair<std::uint32_t, int>::first);
    if (cached != open_.end()) {
      at = ::dup(cached->second);
      break;
    }
    if (plan_.entries[above].parent == NO_PARENT) {
      auto root = root_parents_.at(roots_.path(above));
      if (!root) {
        if (errno == 0) errno = ENOENT;
        return -1;
      }
      at = open_in(root->dir, root->name);
      break;
    }
    chain_.push_back(above);
  }
  for (auto it = chain_.rbegin(); at >= 0 && it != chain_.rend(); ++it) {
    const int next = open_in(at, plan_.entries[*it].name);
    const int saved = errno;
    ::close(at);
    errno = saved;
    at = next;
  }
  return at;
}

void PlanFolders::keep(std::uint32_t folder, int fd) {
  if (open_.size() == KEPT_OPEN) {
    ::close(open_.front().second);
    open_.erase(open_.begin());
  }
  open_.emplace_back(folder, fd);
}

}  // namespace bl
