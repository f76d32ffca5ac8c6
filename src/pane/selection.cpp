#include "core/paths.h"
#include "pane/pane.h"

#include <algorithm>
#include <unordered_set>

namespace bl {

void Selection::insert(const PaneEntry& row) {
  if (row.is_parent) return;
  const auto [at, added] = sizes_.try_emplace(row.path, row.size);
  if (!added) {
    bytes_ -= at->second;
    at->second = row.size;
  }
  bytes_ += row.size;
}

bool Selection::erase(const std::string& path) {
  const auto found = sizes_.find(path);
  if (found == sizes_.end()) return false;
  bytes_ -= found->second;
  sizes_.erase(found);
  return true;
}

void Selection::clear() {
  sizes_.clear();
  bytes_ = 0;
}

void select_all(TabState& tab) {
  for (const PaneEntry& row : tab.entries) tab.selection.insert(row);
}

void select_paths(TabState& tab, const std::vector<std::string>& paths) {
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  for (const PaneEntry& row : tab.entries)
    if (wanted.contains(row.path)) tab.selection.insert(row);
}

void clear_selection(TabState& tab) { tab.selection.clear(); }

std::vector<std::string> selected_paths(const TabState& tab) {
  std::vector<std::string> out;
  if (tab.selection.empty()) return out;
  for (const PaneEntry& row : tab.entries)
    if (!row.is_parent && tab.selection.contains(row.path)) out.push_back(row.path);
  return out;
}

std::vector<std::string> operation_targets(const TabState& tab) {
  std::vector<std::string> out = selected_paths(tab);
  if (out.empty() && tab.cursor < tab.entries.size() && !tab.entries[tab.cursor].is_parent)
    out.push_back(tab.entries[tab.cursor].path);
  return out;
}

std::vector<DownloadSource> collect_copy_targets(const std::vector<PaneEntry>& rows,
                                               const std::vector<std::string>& paths,
                                               const RemoteLocation& location) {
  std::vector<DownloadSource> out;
  for (const PaneEntry& row : rows) {
    const bool wanted = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return same_path(p, row.path); });
    if (wanted) out.push_back({remote_join(location, row.path), row.name, row.size, row.is_dir});
  }
  return out;
}

void move_cursor(TabState& tab, std::int64_t delta) {
  if (tab.entries.empty()) return;
  const auto last = static_cast<std::int64_t>(tab.entries.size()) - 1;
  tab.cursor = static_cast<std::size_t>(std::clamp(static_cast<std::int64_t>(tab.cursor) + delta, std::int64_t{0}, last));
  tab.scroll_to_cursor = true;
}

void set_cursor(TabState& tab, std::size_t index) {
  if (index >= tab.entries.size()) return;
  tab.cursor = index;
  tab.scroll_to_cursor = true;
}

void toggle_select(TabState& tab) {
  if (tab.entries.empty()) return;
  if (tab.cursor < tab.entries.size() && !tab.entries[tab.cursor].is_parent) {
    const PaneEntry& row = tab.entries[tab.cursor];
    if (!tab.selection.erase(row.path)) tab.selection.insert(row);
  }
  tab.cursor = std::min(tab.cursor + 1, tab.entries.size() - 1);
  tab.scroll_to_cursor = true;
}

void focus_entry(TabState& tab, std::string_view path) {
  if (tab.loading || tab.stale) {
    tab.focus_on_listing = std::string(path);
    return;
  }
  const auto found = std::find_if(tab.entries.begin(), tab.entries.end(),
                                  [&](const PaneEntry& row) { return same_path(row.path, path); });
  if (found == tab.entries.end()) return;
  tab.selection.clear();
  tab.selection.insert(*found);
  tab.cursor = static_cast<std::size_t>(found - tab.entries.begin());
  tab.scroll_to_cursor = true;
}

}  // namespace bl
