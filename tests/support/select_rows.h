// Selects listed rows by their paths and puts the cursor on a row, as clicks on them would; and
// lists made-up rows in a tab.
#pragma once
#include "pane/pane.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bl {

// Paths not listed are ignored.
inline void select_paths(TabState& tab, const std::vector<std::string>& paths) {
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  for (const PaneEntry& row : tab.entries)
    if (wanted.contains(entry_path(row))) tab.selection.insert(row);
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
