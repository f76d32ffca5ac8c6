#include "core/unicode.h"
#include "pane/pane.h"

#include <algorithm>
#include <numeric>

namespace bl {

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

template <class T>
int three_way(const T& a, const T& b) {
  return (b < a) - (a < b);
}

std::uint64_t sort_size(const PaneEntry& row, const FolderSizeLookup& folder_size) {
  if (!row.is_dir) return row.size;
  return folder_size ? folder_size(row.path).value_or(0) : 0;
}

// Ascending order of the column alone; a missing time sorts before every time.
int column_compare(const PaneEntry& a, const PaneEntry& b, SortColumn column, const FolderSizeLookup& folder_size) {
  switch (column) {
    case SortColumn::Name: return natural_compare_nocase(a.name, b.name);
    case SortColumn::Extension: {
      const int by_extension = sign(a.extension.compare(b.extension));
      return by_extension != 0 ? by_extension : natural_compare_nocase(a.name, b.name);
    }
    case SortColumn::Size: return three_way(sort_size(a, folder_size), sort_size(b, folder_size));
    case SortColumn::Modified: return three_way(a.modified, b.modified);
  }
  return 0;
}

}  // namespace

bool entry_order(const PaneEntry& a, const PaneEntry& b, SortColumn column, SortOrder order,
                 const FolderSizeLookup& folder_size) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  const int c = column_compare(a, b, column, folder_size);
  return order == SortOrder::Asc ? c < 0 : c > 0;
}

void sort_entries(std::vector<PaneEntry>& rows, SortColumn column, SortOrder order,
                  const FolderSizeLookup& folder_size) {
  const std::size_t first = !rows.empty() && rows.front().is_parent ? 1 : 0;
  // Rows are large; sorting indices and moving each row once is much cheaper.
  std::vector<std::uint32_t> order_of(rows.size() - first);
  std::iota(order_of.begin(), order_of.end(), static_cast<std::uint32_t>(first));
  std::stable_sort(order_of.begin(), order_of.end(), [&](std::uint32_t i, std::uint32_t j) {
    return entry_order(rows[i], rows[j], column, order, folder_size);
  });
  std::vector<PaneEntry> sorted;
  sorted.reserve(rows.size());
  if (first == 1) sorted.push_back(std::move(rows.front()));
  for (const std::uint32_t i : order_of) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace bl
