// Selects listed rows by their paths and puts the cursor on a row, as clicks on them would.
#pragma once
#include "pane/pane.h"
#include "support/select_rows.h"

#include <cstddef>
#include <string>
#include <unordered_set>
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

}  // namespace bl
