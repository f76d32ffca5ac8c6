// The command palette's recent folders: taken from the tabs' back histories on the UI thread,
// checked on the disk by a worker.
#include <algorithm>
#include <exception>

#include "app/app.h"
#include "core/host.h"
#include "core/paths.h"
#include "core/thread.h"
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
  if (recent.reply) {
    Received<std::vector<std::string>> got = recent.reply->try_recv();
    if (got.status != RecvStatus::Empty) {
      if (got.has_value()) recent.found = std::move(*got.value);
      recent.reply.reset();
    }
  }
  std::vector<std::string> folders = history_folders(app);
  if (folders == recent.asked) return;
  recent.asked = folders;
  auto [sender, receiver] = channel<std::vector<std::string>>();
  if (FrameHost* host = app.context.host) receiver.wake_on_send([host] { host->repaint_now(); });
  recent.reply = std::move(receiver);  // an earlier check still on its way goes nowhere
  spawn_detached([sender, folders = std::move(folders)] {
    try {
      sender.send(existing_folders(folders));
    } catch (const std::exception&) {
      sender.send({});  // the palette then shows no recent folder
    }
  });
}

}  // namespace bl
