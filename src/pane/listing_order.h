// Owns: putting a fresh listing's rows in display order, for the pane's listing files.
// Does not: sort a tab's rows (pane.h's sort_entries does that, moving none).
#pragma once
#include "pane/pane.h"

#include <vector>

namespace bl {

// Stable sort by entry_order with ".." first, each row moved once to its place: a tab's passes
// over its rows then read them one after another in memory.
void sort_listing(std::vector<PaneEntry>& rows, SortColumn column, SortOrder order);

}  // namespace bl
