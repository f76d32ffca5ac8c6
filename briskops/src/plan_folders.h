// Internal: the folders holding a plan's entries on one side, opened by entry rather than by
// path, so that an entry deep in a tree costs the same as one near its root.
#pragma once
#include "at_path.h"
#include "briskops/copy_plan.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace bl {

class PlanFolders {
 public:
  PlanFolders(const CopyMovePlan& plan, PlanSide side) : plan_(plan), roots_(plan, side) {}
  PlanFolders(const PlanFolders&) = delete;
  PlanFolders& operator=(const PlanFolders&) = delete;
  ~PlanFolders();

  // The entry's folder opened (links in it followed) and its name; the system's error text when
  // the folder cannot be opened. Valid until the next few calls.
  Result<AtPath> at(std::uint32_t entry);

 private:
  int opened(std::uint32_t folder);
  int from_below(std::uint32_t folder);
  int from_above(std::uint32_t folder);
  void keep(std::uint32_t folder, int fd);

  const CopyMovePlan& plan_;
  PlanPaths roots_;     // a source's own path, or its copy's
  Folders root_parents_;  // the folders holding the sources and their copies
  std::vector<std::pair<std::uint32_t, int>> open_;  // by entry, newest last
  std::vector<std::uint32_t> chain_;                 // folders still to open, deepest first
};

}  // namespace bl
