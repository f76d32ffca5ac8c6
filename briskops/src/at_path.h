// Internal: paths handed to the *at system calls as (parent folder descriptor, last name), so
// that a path longer than PATH_MAX works like any other.
#pragma once
#include "core/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bl {

struct AtPath {
  int dir = -1;  // the parent folder, owned by the Folders that gave it
  std::string name;
};

// The parent of the open folder `folder`, taken only when it holds that folder under `name`,
// so that a link on the way never leads elsewhere; -1 otherwise. `folder` stays open.
int open_parent_holding(int folder, std::string_view name);

// The parent folders of the last few paths asked for, kept open (a copy goes folder by
// folder, so source and target parents are asked for again and again).
class Folders {
 public:
  Folders() = default;
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
  ~Folders();

  // The path's parent opened (links in it followed) and its last component; the system's
  // error text when the parent cannot be opened. Valid until the next few calls.
  Result<AtPath> at(const std::string& path);
  // Forgets an opened parent that may have been replaced (a folder removed or made).
  void forget(const std::string& folder);

 private:
  std::vector<std::pair<std::string, int>> open_;  // newest last
};

}  // namespace bl
