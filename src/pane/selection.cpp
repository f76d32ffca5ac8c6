/*
 * Tracks which rows of a tab are selected and works out which rows a command acts on. Selection
 * keeps one bit per slot, so a row stays selected when rows are reordered or others come in, and
 * each change keeps count_ and bytes_ in step. The other functions speak in display indices, which
 * become slots only at the moment of use. Targets are the selected rows the filter shows, or the
 * cursor's row if there are none, and they are turned into paths last.
 */
#include "core/paths.h"
#include "pane/pane.h"
#include "remote/remote.h"

#include <algorithm>
#include <ranges>

namespace bl {

void Selection::insert(const PaneRows& rows, std::size_t at) {
  const PaneEntry& row = rows[at];
  const std::uint32_t slot = rows.slot_of(at);
  if (row.is_parent || has_slot(slot)) return;
  // Grows to cover the present slots at once, the new words being zero: 130 slots take 130 / 64 +
  // 1 = 3 words, and slot 129 is bit 1 of word 2.
  if (slot / 64 >= bits_.size()) bits_.resize(rows.slot_count() / 64 + 1);
  bits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  ++count_;
  bytes_ += row.size;
}

void Selection::insert_all(const PaneRows& rows, std::uint64_t bytes) {
  // Every slot at once, then the ones no row shows: those taken out and "..".
  bits_.assign(rows.slot_count() / 64 + 1, ~std::uint64_t{0});
  const auto drop = [this](std::uint32_t slot) { bits_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64)); };
  // With 100 slots, two words hold 128 bits, so 100 to 127 are cleared. A bit left set there, or
  // at a free slot, would make the next row held in that slot selected from the start.
  for (std::size_t slot = rows.slot_count(); slot < bits_.size() * 64; ++slot) drop(static_cast<std::uint32_t>(slot));
  for (const std::uint32_t slot : rows.free_slots()) drop(slot);
  // ".." is taken off this count below. With no rows, `rows.size() - 1` wraps to the largest value
  // and fails the bounds test; with one row both places are 0, and has_slot keeps it from being
  // taken off twice.
  count_ = rows.size();
  // ".." heads the rows, or ends a fresh listing's.
  for (const std::size_t at : {std::size_t{0}, rows.size() - 1})
    if (at < rows.size() && rows[at].is_parent && has_slot(rows.slot_of(at))) {
      drop(rows.slot_of(at));
      --count_;
    }
  bytes_ = bytes;
}

bool Selection::erase(const PaneRows& rows, std::size_t at) {
  const std::uint32_t slot = rows.slot_of(at);
  if (!has_slot(slot)) return false;
  bits_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
  --count_;
  // The row must still be shown at `at` with the size it had when selected, or bytes_ would no
  // longer be the sum of what is left.
  bytes_ -= rows[at].size;
  return true;
}

void Selection::clear() {
  bits_.clear();
  count_ = 0;
  bytes_ = 0;
}

void select_all(TabState& tab) { tab.selection.insert_all(tab.entries, tab.totals.file_bytes + tab.totals.folder_bytes); }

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
    // With rows 2, 5 and 9 shown, row 5 gives position 1, row 6 gives 2, and row 10 gives 3, which
    // equals `count` and is no shown row.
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
  for (const std::size_t i : rows)
    if (tab.selection.contains(tab.entries, i)) out.push_back(i);
  return out;
}

// A selected row that the filter hides is left out, though its bit stays set and it counts again
// once shown.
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

std::optional<std::size_t> archive_row_record(const TabState& tab, std::string_view path) {
  const std::vector<std::size_t> targets = operation_target_rows(tab);
  std::optional<std::size_t> target, cursor, first;
  std::string row_path;
  for (std::size_t i = 0; i < tab.entries.size(); ++i) {
    const PaneEntry& row = tab.entries[i];
    if (row.archive_record == PaneEntry::NO_ARCHIVE_RECORD || !same_path(put_entry_path(row_path, row), path)) continue;
    // The search needs `targets` ascending. If rows 3, 7 and 9 share the path and 3 and 7 are
    // targets, row 7 wins with the cursor on it, else row 3. If none is a target, the cursor's row
    // wins, else row 3.
    const bool is_target = std::ranges::binary_search(targets, i);
    if (is_target && (!target || i == tab.cursor)) target = i;
    if (i == tab.cursor) cursor = i;
    if (!first) first = i;
  }
  const std::optional<std::size_t> chosen = target ? target : cursor ? cursor : first;
  if (!chosen) return std::nullopt;
  return tab.entries[*chosen].archive_record;
}

// Keeps a pointer to `rows` and display indices into them, so the rows must outlive this object
// and keep their order while it is in use.
RowsByPath::RowsByPath(const PaneRows& rows) : rows_(&rows) {
  by_name_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].is_parent) by_name_.emplace(rows[i].name, i);
}

std::optional<std::size_t> RowsByPath::index(std::string_view path) const {
  // The name only narrows the search; a path in another folder can end in the same name, so the
  // whole path decides.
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
  // Paths that gave rows 7, 2, 7 come out as 2, 7: each row once, in display order. Paths without
  // a row were passed over above.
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
  // A hidden cursor lies between two shown rows, and one step must reach the nearer one on that
  // side. With 2, 5 and 9 shown and the cursor on 6, `at` is 2: +1 starts from 1 and lands on row
  // 9, -1 starts from 2 and lands on row 5.
  const auto from = static_cast<std::int64_t>(at) - (on_shown_row || delta < 0 ? 0 : 1);
  const auto last = static_cast<std::int64_t>(shown.count) - 1;
  tab.cursor = shown.row(static_cast<std::size_t>(std::clamp(from + delta, std::int64_t{0}, last)));
  tab.scroll_to_cursor = true;
}

void toggle_select(TabState& tab) {
  // erase answers false for a row that was not selected, so it serves as the test too. The cursor
  // moves down even when nothing could be toggled.
  if (const PaneEntry* row = cursor_entry(tab); row && !row->is_parent)
    if (!tab.selection.erase(tab.entries, tab.cursor)) tab.selection.insert(tab.entries, tab.cursor);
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
  tab.cursor = static_cast<std::size_t>(found - tab.entries.begin());
  tab.selection.clear();
  tab.selection.insert(tab.entries, tab.cursor);
  tab.scroll_to_cursor = true;
}

}  // namespace bl
