#include "at_path.h"

#include "core/os_error.h"
#include "core/paths.h"
#include "platform/walker.h"

#include <unistd.h>

#include <cerrno>

namespace {
constexpr std::size_t KEPT_OPEN = 4;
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
  const int fd = bl::open_folder(parent);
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
