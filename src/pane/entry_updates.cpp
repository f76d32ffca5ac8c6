#include "core/paths.h"
#include "pane/pane.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace bl {

namespace {

bool same_row(const PaneEntry& a, const PaneEntry& b) {
  return a.is_dir == b.is_dir && a.is_symlink == b.is_symlink && a.size == b.size && a.modified == b.modified;
}

// Where ascending row indices land once the rows at `removed` (old indices) are taken out and
// new rows put at `inserted` (final indices), both ascending; removed rows leave the list, and
// the inserted ones `shown` lets through come in. Indices before the first change stay untouched.
void remap_indices(std::vector<std::size_t>& indices, const std::vector<std::size_t>& removed,
                   const std::vector<std::size_t>& inserted, const std::function<bool(std::size_t)>& shown) {
  const std::size_t first_change = std::min(removed.empty() ? SIZE_MAX : removed.front(),
                                            inserted.empty() ? SIZE_MAX : inserted.front());
  const auto from = std::lower_bound(indices.begin(), indices.end(), first_change);
  std::size_t gone = 0, added = 0, kept = static_cast<std::size_t>(from - indices.begin());
  for (auto it = from; it != indices.end(); ++it) {
    const std::size_t old = *it;
    while (gone < removed.size() && removed[gone] < old) ++gone;
    if (gone < removed.size() && removed[gone] == old) continue;
    const std::size_t after_removal = old - gone;
    while (added < inserted.size() && inserted[added] <= after_removal + added) ++added;
    indices[kept++] = after_removal + added;
  }
  indices.resize(kept);
  // The new ones merged in from the end, so only the indices after each move.
  std::vector<std::size_t> coming;
  if (shown) std::ranges::copy_if(inserted, std::back_inserter(coming), shown);
  if (coming.empty()) return;
  if (indices.capacity() < kept + coming.size()) indices.reserve(kept + coming.size() + kept / 32);
  indices.resize(kept + coming.size());
  std::size_t read = kept, write = indices.size();
  for (std::size_t j = coming.size(); j-- > 0;) {
    while (read > 0 && indices[read - 1] > coming[j]) indices[--write] = indices[--read];
    indices[--write] = coming[j];
  }
}

// The tab's sort order, as a comparison of rows.
auto row_order(const TabState& tab) {
  return [&tab](const PaneEntry& a, const PaneEntry& b) {
    return entry_order(a, b, tab.sort_column, tab.sort_order, nullptr);
  };
}

// The rows of the named entries, ascending: sorted by name they are looked up, else read
// through, as their old sort keys are not known.
std::vector<std::size_t> named_rows(const TabState& tab, std::size_t first,
                                    const std::unordered_map<std::string_view, EntryUpdate*>& by_name) {
  const PaneRows& rows = tab.entries;
  std::vector<std::size_t> named;
  if (tab.sort_column != SortColumn::Name) {
    for (std::size_t i = first; i < rows.size() && named.size() < by_name.size(); ++i)
      if (by_name.contains(rows[i].name)) named.push_back(i);
    return named;
  }
  for (const auto& [name, update] : by_name)
    for (const bool is_dir : {false, true}) {
      PaneEntry probe;
      probe.name = name;
      probe.is_dir = is_dir;
      const auto [from, to] = std::equal_range(rows.begin() + first, rows.end(), probe, row_order(tab));
      for (auto it = from; it != to; ++it)
        if (it->name == name) named.push_back(static_cast<std::size_t>(it - rows.begin()));
    }
  std::sort(named.begin(), named.end());
  return named;
}

// The rows that go, ascending: those of entries gone or changed. An update whose entry did not
// change loses its row, so that nothing comes in for it.
std::vector<std::size_t> rows_that_go(const TabState& tab, std::size_t first, std::vector<EntryUpdate>& updates) {
  std::unordered_map<std::string_view, EntryUpdate*> by_name;
  for (EntryUpdate& update : updates) by_name[update.name] = &update;
  std::vector<std::size_t> removed;
  for (const std::size_t i : named_rows(tab, first, by_name)) {
    const auto found = by_name.find(tab.entries[i].name);
    EntryUpdate& update = *found->second;
    by_name.erase(found);
    if (update.row && same_row(*update.row, tab.entries[i])) update.row.reset();  // unchanged: stays
    else removed.push_back(i);
  }
  return removed;
}

// The rows at `removed` taken out with their totals; the names of the selected ones come back,
// to be selected again should they come in anew.
std::unordered_set<std::string> take_out(TabState& tab, const std::vector<std::size_t>& removed) {
  std::unordered_set<std::string> reselect;
  for (const std::size_t i : removed) {
    const PaneEntry& row = tab.entries[i];
    --tab.totals.items;
    (row.is_dir ? tab.totals.folder_bytes : tab.totals.file_bytes) -= row.size;
    if (tab.selection.erase(tab.entries, i)) reselect.insert(row.name);
  }
  // Only indices move: the rows stay where they are held.
  tab.entries.erase_places(removed);
  return reselect;
}

// The new rows in at their sorted places, after equal rows, as a stable sort would put them,
// with their totals; their final indices come back, ascending.
std::vector<std::size_t> put_in(TabState& tab, std::size_t first, std::vector<PaneEntry> added) {
  std::stable_sort(added.begin(), added.end(), row_order(tab));
  std::vector<std::size_t> inserted = tab.entries.insert_sorted(first, std::move(added), row_order(tab));
  for (const std::size_t i : inserted) {
    const PaneEntry& row = tab.entries[i];
    ++tab.totals.items;
    (row.is_dir ? tab.totals.folder_bytes : tab.totals.file_bytes) += row.size;
  }
  return inserted;
}

// The quick filter's rows follow the rows they point at, so a long list is not filtered again.
void follow_filter(TabState& tab, const std::vector<std::size_t>& removed, const std::vector<std::size_t>& inserted) {
  std::optional<FilterIndex>& index = tab.filter_index;
  const bool index_kept = index && index->rows_version == tab.rows_version;
  ++tab.rows_version;
  if (!index_kept) return index.reset();
  remap_indices(index->rows, removed, inserted, [&tab](std::size_t i) { return shown_by_filter(tab, i); });
  index->rows_version = tab.rows_version;
  index->row_count = tab.entries.size();
}

// The cursor stays on its row (`cursor_name`) wherever that went; from a row that went, it
// keeps its index. `old_count` is how many rows there were before.
void keep_cursor(TabState& tab, const std::optional<std::string>& cursor_name, std::size_t old_count,
                 const std::vector<std::size_t>& removed, const std::vector<std::size_t>& inserted) {
  const PaneRows& rows = tab.entries;
  const auto moved = std::find_if(inserted.begin(), inserted.end(),
                                  [&](std::size_t i) { return cursor_name && rows[i].name == *cursor_name; });
  std::vector<std::size_t> cursor{tab.cursor};
  if (tab.cursor < old_count) remap_indices(cursor, removed, inserted, nullptr);
  else cursor.clear();
  if (moved != inserted.end()) {
    tab.cursor = *moved;
  } else if (!cursor.empty()) {
    tab.cursor = cursor.front();
  } else {
    tab.cursor = rows.empty() ? 0 : std::min(tab.cursor, rows.size() - 1);
    tab.path_text = display_line(tab.path);
  }
}

}  // namespace

bool apply_entry_updates(TabState& tab, std::vector<EntryUpdate> updates) {
  PaneRows& rows = tab.entries;
  const std::size_t first = !rows.empty() && rows.front().is_parent ? 1 : 0;
  const std::vector<std::size_t> removed = rows_that_go(tab, first, updates);
  // New entries, and changed ones whose old rows are in `removed`.
  std::vector<PaneEntry> added;
  for (EntryUpdate& update : updates)
    if (update.row) added.push_back(std::move(*update.row));
  if (removed.empty() && added.empty()) return false;

  const std::size_t old_count = rows.size();
  const std::optional<std::string> cursor_name =
      tab.cursor >= first && tab.cursor < rows.size() ? std::optional(rows[tab.cursor].name) : std::nullopt;
  const std::unordered_set<std::string> reselect = take_out(tab, removed);
  const std::vector<std::size_t> inserted = put_in(tab, first, std::move(added));
  follow_filter(tab, removed, inserted);
  for (const std::size_t i : inserted)
    if (reselect.contains(rows[i].name)) tab.selection.insert(rows, i);
  keep_cursor(tab, cursor_name, old_count, removed, inserted);
  return true;
}

}  // namespace bl
