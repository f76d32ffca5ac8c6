// Owns: picking, among several folders, the deepest one that holds a path.
// Does not: touch the file system (whole-component text comparison, see paths.h).
#pragma once
#include <string_view>

#include "core/paths.h"

namespace bl {

// The item whose folder is the longest whole-component prefix of `path`, or null.
template <class Items, class FolderOf>
const typename Items::value_type* deepest_holder(std::string_view path, const Items& items, FolderOf folder_of) {
  const typename Items::value_type* best = nullptr;
  std::size_t best_depth = 0;
  for (const auto& item : items) {
    const std::string_view folder = folder_of(item);
    if (!path_within(path, folder)) continue;
    const std::size_t depth = path_components(folder).size();
    if (best == nullptr || depth > best_depth) best = &item, best_depth = depth;
  }
  return best;
}

}  // namespace bl
