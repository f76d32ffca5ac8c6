#include "core/folder_index.h"

#include "core/paths.h"

namespace bl {

void FolderIndex::add(std::string_view folder, std::size_t position) { by_key_.emplace(path_key(folder), position); }

// A folder holds the path when its key is the path's key cut at the end of a component.
std::vector<std::size_t> FolderIndex::holding(std::string_view path) const {
  std::vector<std::size_t> found;
  if (by_key_.empty()) return found;
  const std::string key = path_key(path);
  const auto look = [&](std::string_view prefix) {
    if (const auto it = by_key_.find(prefix); it != by_key_.end()) found.push_back(it->second);
  };
  look({});  // "." holds every path
  for (std::size_t end = 0; end < key.size(); ++end) {
    if (end == 0 && key[0] == '/') look("/");
    else if (key[end] == '/') look(std::string_view(key).substr(0, end));
  }
  if (!key.empty() && key != "/") look(key);
  return found;
}

}  // namespace bl
