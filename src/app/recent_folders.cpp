// The command palette's recent folders: taken from the tabs' back histories on the UI thread,
// checked on the disk by a worker.
#include <algorithm>

#include "app/app.h"
#include "core/paths.h"
#include "pane/location.h"
#include "platform/local_fs.h"

namespace bl {

namespace {

constexpr std::size_t MAX_RECENT = 8;

bool listed(const std::vector<std::string>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return same_path(p, path); });
}

// The local tabs' back histories, left pane then right, each newest first, without the shown
// folders and without repeats.
std::vector<std::string> history_folders(const App& app) {
  const std::vector<std::string> shown{active_tab(pane(app, Side::Left)).path, active_tab(pane(app, Side::Right)).path};
  std::vector<std::string> folders;
  for (const Pane& p : app.panes)
    for (const TabState& tab : p.tabs) {
      if (!caps_of(tab).in_recent_folders) continue;
      for (auto it = tab.back.rbegin(); it != tab.back.rend(); ++it)
        if (!listed(shown, *it) && !listed(folders, *it)) folders.push_back(*it);
    }
  return folders;
}

std::vector<std::string> existing_folders(const std::vector<std::string>& candidates) {
  std::vector<std::string> found;
  for (const std::string& path : candidates) {
    if (!is_folder(path)) continue;
    found.push_back(path);
    if (found.size() == MAX_RECENT) break;
  }
  return found;
}

}  // namespace

std::vector<std::string> recent_folders(const App& app) {
  // A folder shown since the check, or gone from the histories, is left out until the next one.
  const std::vector<std::string> now = history_folders(app);
  std::vector<std::string> recent;
  for (const std::string& path : app.recent.found)
    if (listed(now, path)) recent.push_back(path);
  return recent;
}

void recent_folders_step(App& app) {
  RecentFolders& recent = app.recent;
  if (!app.features.palette) {
    // Checked again at the next opening: a folder may be gone by then.
    recent = RecentFolders{};
    return;
  }
  std::vector<std::string> folders = history_folders(app);
  if (folders == recent.asked) return;
  recent.asked = folders;
  // An earlier check still on its way is no longer wanted, nor one whose palette has closed.
  auto wanted = [folders](const App& app) { return app.features.palette && app.recent.asked == folders; };
  start_disk_work(
      app,
      [folders = std::move(folders)]() -> DiskFollowUp {
        std::vector<std::string> found;
        try {
          found = existing_folders(folders);
        } catch (...) {
          found.clear();  // the palette then shows no recent folder
        }
        return [found = std::move(found)](App& app) { app.recent.found = found; };
      },
      {.wanted = std::move(wanted)});
}

}  // namespace bl
