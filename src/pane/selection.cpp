#include "core/paths.h"
#include "pane/pane.h"
#include "remote/remote.h"

#include <algorithm>
#include <ranges>
#include <unordered_set>

namespace bl {

void Selection::insert(const PaneEntry& row) {
  if (row.is_parent) return;
  std::string path = entry_path(row);
  const auto [at, added] = sizes_.try_emplace(path, row.size);
  if (!added) {
    bytes_ -= at->second;
    at->second = row.size;
  }
  bytes_ += row.size;
  if (row.is_dir) folders_.insert_or_assign(std::move(path), row.size);
  else folders_.erase(path);
}

bool Selection::erase(const std::string& path) {
  const auto found = sizes_.find(path);
  if (found == sizes_.end()) return false;
  bytes_ -= found->second;
  sizes_.erase(found);
  folders_.erase(path);
  return true;
}

void Selection::clear() {
  sizes_.clear();
  folders_.clear();
  bytes_ = 0;
}

void select_all(TabState& tab) {
  tab.selection.reserve(tab.selection.size() + tab.entries.size());
  for (const PaneEntry& row : tab.entries) tab.selection.insert(row);
}

void clear_selection(TabState& tab) { tab.selection.clear(); }

namespace {

// The rows the quick filter shows: every row without a filter, else the filter's indices.
struct ShownRows {
  const std::vector<std::size_t>* filtered = nullptr;
  std::size_t count = 0;

  std::size_t row(std::size_t position) const { return filtered ? (*filtered)[position] : position; }
  // The position of the first shown row at or after `row`.
  std::size_t position(std::size_t row) const {
    if (!filtered) return std::min(row, count);
    return static_cast<std::size_t>(std::lower_bound(filtered->begin(), filtered->end(), row) - filtered->begin());
  }
};

ShownRows shown_rows(TabState& tab) {
  if (tab.filter.empty()) return {nullptr, tab.entries.size()};
  const std::vector<std::size_t>& filtered = filtered_entries(tab);
  return {&filtered, filtered.size()};
}

template <class Rows>
std::vector<std::size_t> selected_among(const TabState& tab, const Rows& rows) {
  std::vector<std::size_t> out;
  std::string path;
  for (const std::size_t i : rows) {
    const PaneEntry& row = tab.entries[i];
    if (!row.is_parent && tab.selection.contains(put_entry_path(path, row))) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> selected_rows(const TabState& tab) {
  if (tab.selection.empty()) return {};
  if (tab.filter.empty()) return selected_among(tab, std::views::iota(std::size_t{0}, tab.entries.size()));
  return selected_among(tab, visible_entries(tab));
}

std::vector<std::string> paths_of(const TabState& tab, const std::vector<std::size_t>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const std::size_t i : rows) out.push_back(entry_path(tab.entries[i]));
  return out;
}

}  // namespace

std::vector<std::string> selected_paths(const TabState& tab) { return paths_of(tab, selected_rows(tab)); }

const PaneEntry* cursor_entry(const TabState& tab) {
  return shown_by_filter(tab, tab.cursor) ? &tab.entries[tab.cursor] : nullptr;
}

std::vector<std::size_t> operation_target_rows(const TabState& tab) {
  std::vector<std::size_t> out = selected_rows(tab);
  if (const PaneEntry* row = cursor_entry(tab); out.empty() && row && !row->is_parent) out.push_back(tab.cursor);
  return out;
}

std::vector<std::string> operation_targets(const TabState& tab) { return paths_of(tab, operation_target_rows(tab)); }

RowsByPath::RowsByPath(const PaneRows& rows) : rows_(&rows) {
  by_name_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].is_parent) by_name_.emplace(rows[i].name, i);
}

std::optional<std::size_t> RowsByPath::index(std::string_view path) const {
  const std::string name = file_name(path);
  std::string row_path;
  for (auto [at, end] = by_name_.equal_range(name); at != end; ++at)
    if (same_path(put_entry_path(row_path, (*rows_)[at->second]), path)) return at->second;
  return std::nullopt;
}

const PaneEntry* RowsByPath::find(std::string_view path) const {
  const std::optional<std::size_t> at = index(path);
  return at ? &(*rows_)[*at] : nullptr;
}

std::vector<DownloadSource> collect_copy_targets(const PaneRows& rows,
                                               const std::vector<std::string>& paths,
                                               const RemoteLocation& location) {
  const RowsByPath by_path(rows);
  std::vector<std::size_t> wanted;
  wanted.reserve(paths.size());
  for (const std::string& path : paths)
    if (const std::optional<std::size_t> at = by_path.index(path)) wanted.push_back(*at);
  std::ranges::sort(wanted);
  const auto [dups, _] = std::ranges::unique(wanted);
  wanted.erase(dups, wanted.end());
  std::vector<DownloadSource> out;
  out.reserve(wanted.size());
  for (const std::size_t i : wanted) {
    const PaneEntry& row = rows[i];
    out.push_back({remote_join(location, entry_path(row)), row.name, row.size, row.is_dir});
  }
  return out;
}

void move_cursor(TabState& tab, std::int64_t delta) {
  const ShownRows shown = shown_rows(tab);
  if (shown.count == 0) return;
  const std::size_t at = shown.position(tab.cursor);
  const bool on_shown_row = at < shown.count && shown.row(at) == tab.cursor;
  const auto from = static_cast<std::int64_t>(at) - (on_shown_row || delta < 0 ? 0 : 1);
  const auto last = static_cast<std::int64_t>(shown.count) - 1;
  tab.cursor = shown.row(static_cast<std::size_t>(std::clamp(from + delta, std::int64_t{0}, last)));
  tab.scroll_to_cursor = true;
}

void toggle_select(TabState& tab) {
  if (const PaneEntry* row = cursor_entry(tab); row && !row->is_parent)
    if (!tab.selection.erase(entry_path(*row))) tab.selection.insert(*row);
  move_cursor(tab, +1);
}

void focus_entry(TabState& tab, std::string_view path) {
  if (tab.loading || tab.listing_asked) {
    tab.focus_on_listing = std::string(path);
    return;
  }
  std::string row_path;
  const auto found = std::find_if(tab.entries.begin(), tab.entries.end(),
                                  [&](const PaneEntry& row) { return same_path(put_entry_path(row_path, row), path); });
  if (found == tab.entries.end()) return;
  tab.selection.clear();
  tab.selection.insert(*found);
  tab.cursor = static_cast<std::size_t>(found - tab.entries.begin());
  tab.scroll_to_cursor = true;
}

}  // namespace bl
