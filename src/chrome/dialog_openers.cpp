// Dialog values built from what a tab shows.
#include "chrome/chrome.h"
#include "core/paths.h"
#include "pane/location.h"
#include "remote/remote.h"

namespace bl {

Dialog delete_confirm_for(const TabState& tab, std::vector<std::string> items, Side side, bool permanent) {
  std::vector<std::string> labels;
  // Labels exist only for a remote tab, one per item in the same order. They must be built before
  // the return below, which moves `items` away.
  if (const RemoteLocation* location = remote_of(tab))
    for (const std::string& item : items) labels.push_back(remote_url(*location, item));
  return {Dialog::DeleteConfirm{std::move(items), side, permanent || !caps_of(tab).can_trash, {}, std::move(labels)}};
}

Dialog properties_for(const TabState& tab, const std::string& path) {
  Dialog::Properties properties{{path}};
  for (const PaneEntry& entry : tab.entries) {
    // The parent row never counts. If no entry matches, all totals stay 0; a matching folder
    // raises only `folders`, since just files add to `size`.
    if (entry.is_parent || !same_path(entry_path(entry), path)) continue;
    if (entry.is_dir) {
      ++properties.folders;
    } else {
      ++properties.files;
      properties.size += entry.size;
    }
  }
  return {std::move(properties)};
}

}  // namespace bl
