// Selects listed rows by their paths and puts the cursor on a row, as clicks on them would; and
// lists made-up rows in a tab.
#pragma once
#include "pane/pane.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bl {

// Paths not listed are ignored.
inline void select_paths(TabState& tab, const std::vector<std::string>& paths) {
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  for (std::size_t i = 0; i < tab.entries.size(); ++i)
    if (wanted.contains(entry_path(tab.entries[i]))) tab.selection.insert(tab.entries, i);
}

// Every row selected, the ones the quick filter hides too.
inline std::set<std::string> selection_paths(const TabState& tab) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < tab.entries.size(); ++i)
    if (tab.selection.contains(tab.entries, i)) out.insert(entry_path(tab.entries[i]));
  return out;
}

inline bool is_selected(const TabState& tab, const std::string& path) { return selection_paths(tab).contains(path); }

// True when the row of `path` was selected.
inline bool unselect_path(TabState& tab, const std::string& path) {
  for (std::size_t i = 0; i < tab.entries.size(); ++i)
    if (entry_path(tab.entries[i]) == path) return tab.selection.erase(tab.entries, i);
  return false;
}

// Nothing changes when the row is not listed.
inline void set_cursor(TabState& tab, std::size_t index) {
  if (index >= tab.entries.size()) return;
  tab.cursor = index;
  tab.scroll_to_cursor = true;
}

// Lists `count` rows of `folder` in `tab`, each filled by `fill` from its index (its name at
// least), with nothing selected and the cursor on the first.
inline void show_rows(TabState& tab, const std::string& folder, std::size_t count,
                      const std::function<void(PaneEntry&, std::size_t)>& fill) {
  const auto shared_folder = std::make_shared<const std::string>(folder);
  std::vector<PaneEntry> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows[i].folder = shared_folder;
    fill(rows[i], i);
  }
  tab.entries = PaneRows(std::move(rows));
  tab.selection.clear();
  tab.cursor = 0;
}

}  // namespace bl
