// Owns: the plan of a copy or move job: every entry to transfer, walked before any byte moves,
// and the full paths of its entries. Does not: transfer anything (the copy and move engine does).
#pragma once
#include "briskops/job.h"
#include "briskops/planned_entries.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bl {

// A planned folder's permission bits and time, given to its copy at the end.
struct PlannedFolderMeta {
  std::uint32_t entry = 0;
  mode_t mode = 0;
  struct timespec mtime {};
  uid_t uid = 0;
  gid_t gid = 0;
};

// A source of the job as it was named, and its entry.
struct PlannedRoot {
  std::uint32_t entry = 0;
  std::string source;
};

struct CopyMovePlan {
  std::string destination;             // the folder that receives every source
  PlannedEntries entries;              // a folder before its contents
  std::vector<PlannedRoot> roots;      // by entry
  std::vector<PlannedFolderMeta> folders;    // by entry
  std::vector<ProgressMessage::Error> unreadable;  // entries left out, each by its path
  bool cancelled = false;                          // the walk stopped on a cancel request
};

// Every entry of the sources, a folder before its contents, links inside folders never
// followed; a move takes a source that is a link as the link itself. `cancelled` is asked
// between entries (a job's cancel request).
CopyMovePlan plan_copy_move(const std::vector<std::string>& sources, const std::string& destination,
                            bool is_move = false, const std::function<bool()>& cancelled = nullptr);

const PlannedFolderMeta* planned_folder_meta(const CopyMovePlan& plan, std::uint32_t entry);

enum class PlanSide { Source, Target };

// The full paths of a plan's entries on one side. Each path is built from the path of the
// folder asked for last, so a job that asks in plan order copies each name about once.
class PlanPaths {
 public:
  PlanPaths(const CopyMovePlan& plan, PlanSide side) : plan_(plan), side_(side) {}
  // Valid until the next call.
  const std::string& path(std::uint32_t entry);

 private:
  void enter_parent_of(std::uint32_t entry);
  void start_at_root(std::uint32_t root, std::string& out) const;

  const CopyMovePlan& plan_;
  PlanSide side_;
  std::vector<std::pair<std::uint32_t, std::size_t>> chain_;  // folders from a source down, each path's length
  std::string folder_;                                        // the path of the chain's last folder
  std::vector<std::uint32_t> missing_;                        // folders still to add to the chain
  std::string out_;
};

}  // namespace bl
