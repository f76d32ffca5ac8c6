#include "core/thread.h"
#include "core/unicode.h"
#include "pane/listing_order.h"
#include "pane/pane.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <numeric>
#include <thread>

namespace bl {

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

template <class T>
int three_way(const T& a, const T& b) {
  return (b < a) - (a < b);
}

std::uint64_t sort_size(const PaneEntry& row, const FolderSizeLookup& folder_size) {
  if (!row.is_dir) return row.size;
  // An incomplete total sorts by what was measured.
  return folder_size ? folder_size(entry_path(row)).value_or(FolderSize{}).bytes : 0;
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

namespace {

// A name's sort key that sits with the others in memory: its first folded ASCII letters (spaces
// skipped, as the natural order skips them) and its digit runs, up to a non-ASCII byte or 16 bytes
// (8 leave whole groups of numbered names tied, each tie read byte by byte from the names).
// A run of up to 9 digits without a leading zero is its length as a digit ('1'..'9') and then its
// digits: two runs compare as numbers, and a run against a letter compares as any digit does.
struct NameKey {
  std::uint64_t prefix[2] = {};  // bytes 0-7 then 8-15, big-endian, so integer order is byte order
  std::string_view name;     // the row's own name, so that a tie reads no row
  std::uint32_t index = 0;
  std::uint8_t bytes = 0;
  bool is_dir = false;
};

NameKey name_key(const PaneEntry& row, std::uint32_t index) {
  NameKey key{.name = row.name, .index = index, .is_dir = row.is_dir};
  const auto put = [&key](unsigned byte) {
    if (key.bytes == 16) return false;
    key.prefix[key.bytes / 8] |= std::uint64_t(byte) << (56 - 8 * (key.bytes % 8));
    ++key.bytes;
    return true;
  };
  const auto is_digit = [](unsigned c) { return c >= '0' && c <= '9'; };
  const std::string_view name = row.name;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto c = static_cast<unsigned char>(name[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    if (c >= 0x80) break;
    if (is_digit(c)) {
      std::size_t end = at;
      while (end < name.size() && is_digit(static_cast<unsigned char>(name[end]))) ++end;
      // Leading zeros compare digit by digit and long numbers overflow the length digit: the
      // names decide.
      if (c == '0' || end - at > 9) break;
      if (!put(unsigned('0' + (end - at)))) break;
      while (at < end && put(static_cast<unsigned char>(name[at]))) ++at;
      if (at < end) break;
      --at;
      continue;
    }
    if (!put(c >= 'A' && c <= 'Z' ? c + 32u : c)) break;
  }
  return key;
}

// The natural order of the names: decided by the keys when they differ within the bytes both
// hold (every earlier byte equal), else by the names themselves.
int name_key_compare(const NameKey& a, const NameKey& b) {
  const int word = a.prefix[0] != b.prefix[0] ? 0 : 1;
  const std::uint64_t differ = a.prefix[word] ^ b.prefix[word];
  if (differ != 0 && 8 * word + std::countl_zero(differ) / 8 < std::min(a.bytes, b.bytes))
    return a.prefix[word] < b.prefix[word] ? -1 : 1;
  return natural_compare_nocase(a.name, b.name);
}

// A big folder's keys are sorted in slices side by side, then merged in order; stable as a whole.
template <class Less>
void stable_sort_keys(std::vector<NameKey>& keys, Less less) {
  constexpr std::size_t SLICE_AT_LEAST = 1 << 16;
  const std::size_t slices =
      std::min<std::size_t>({keys.size() / SLICE_AT_LEAST, std::max(1u, std::thread::hardware_concurrency()), 8});
  if (slices < 2) return std::stable_sort(keys.begin(), keys.end(), less);
  std::vector<std::vector<NameKey>::iterator> bounds;
  for (std::size_t i = 0; i <= slices; ++i) bounds.push_back(keys.begin() + std::ptrdiff_t(keys.size() * i / slices));
  // Runs work(i) for i = 0, step, 2 step... while i + step / 2 is a slice, each on its own thread,
  // and waits for them all.
  const auto side_by_side = [&](std::size_t step, auto work) {
    std::vector<ScopedThread> workers;
    workers.reserve(slices);
    for (std::size_t i = 0; i + step / 2 < slices; i += step) workers.emplace_back([&work, i] { work(i); });
  };
  side_by_side(1, [&](std::size_t i) { std::stable_sort(bounds[i], bounds[i + 1], less); });
  for (std::size_t width = 1; width < slices; width *= 2)
    side_by_side(2 * width, [&, width](std::size_t i) {
      std::inplace_merge(bounds[i], bounds[i + width], bounds[std::min(i + 2 * width, slices)], less);
    });
}

// The indices of `rows` (a listing's or a tab's) in sorted order, the ".." row first.
template <class Rows>
std::vector<std::uint32_t> sorted_order(const Rows& rows, SortColumn column, SortOrder order,
                                        const FolderSizeLookup& folder_size) {
  // A ".." row may come first or, from a fresh listing that did not shift every row for it, last.
  const bool parent_last = rows.size() > 1 && rows.back().is_parent && !rows.front().is_parent;
  const std::size_t first = !rows.empty() && rows.front().is_parent ? 1 : 0;
  const std::size_t end = rows.size() - (parent_last ? 1 : 0);
  std::vector<std::uint32_t> order_of;
  order_of.reserve(rows.size());
  if (first == 1) order_of.push_back(0);
  if (parent_last) order_of.push_back(static_cast<std::uint32_t>(end));
  const std::size_t sorted_from = order_of.size();
  order_of.resize(sorted_from + end - first);
  const auto sorted = order_of.begin() + static_cast<std::ptrdiff_t>(sorted_from);
  if (column == SortColumn::Name) {
    std::vector<NameKey> keys(end - first);
    for (std::size_t i = first; i < end; ++i) keys[i - first] = name_key(rows[i], static_cast<std::uint32_t>(i));
    stable_sort_keys(keys, [order](const NameKey& a, const NameKey& b) {
      if (a.is_dir != b.is_dir) return a.is_dir;
      const int c = name_key_compare(a, b);
      return order == SortOrder::Asc ? c < 0 : c > 0;
    });
    std::transform(keys.begin(), keys.end(), sorted, [](const NameKey& k) { return k.index; });
  } else {
    std::iota(sorted, order_of.end(), static_cast<std::uint32_t>(first));
    std::stable_sort(sorted, order_of.end(), [&](std::uint32_t i, std::uint32_t j) {
      return entry_order(rows[i], rows[j], column, order, folder_size);
    });
  }
  return order_of;
}

}  // namespace

void sort_listing(std::vector<PaneEntry>& rows, SortColumn column, SortOrder order) {
  // Rows are large; sorting indices and moving each row once is much cheaper.
  const std::vector<std::uint32_t> order_of = sorted_order(rows, column, order, nullptr);
  std::vector<PaneEntry> sorted;
  sorted.reserve(rows.size());
  for (const std::uint32_t i : order_of) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

void sort_entries(PaneRows& rows, SortColumn column, SortOrder order, const FolderSizeLookup& folder_size) {
  rows.reorder(sorted_order(rows, column, order, folder_size));
}

namespace {

// Fewer rows sort within a frame on the UI thread.
constexpr std::size_t SORTED_AT_ONCE = 50'000;
constexpr auto SORT_CHECK = std::chrono::milliseconds(16);

// The rows shown in `order`, the cursor and the quick filter's rows following the rows they
// were on, so neither a long list is filtered again nor the cursor's row lost.
void install_order(TabState& tab, const std::vector<std::uint32_t>& order) {
  const bool filter_kept = tab.filter_index && tab.filter_index->rows_version == tab.rows_version;
  std::vector<bool> shown;
  if (filter_kept) {
    shown.resize(order.size());
    for (const std::size_t i : tab.filter_index->rows) shown[i] = true;
  }
  const auto cursor_at = std::ranges::find(order, static_cast<std::uint32_t>(tab.cursor));
  if (cursor_at != order.end()) tab.cursor = static_cast<std::size_t>(cursor_at - order.begin());
  tab.entries.reorder(order);
  std::optional<FilterIndex> index = std::move(tab.filter_index);
  rows_changed(tab);
  if (filter_kept) {
    index->rows.clear();
    for (std::size_t i = 0; i < order.size(); ++i)
      if (shown[order[i]]) index->rows.push_back(i);
    index->rows_version = tab.rows_version;
    tab.filter_index = std::move(index);
  }
  tab.scroll_to_cursor = true;
}

}  // namespace

void sort_again(TabState& tab) {
  tab.sorting.reset();
  if (tab.loading) return;
  if (tab.entries.size() < SORTED_AT_ONCE)
    return install_order(tab, sorted_order(tab.entries, tab.sort_column, tab.sort_order, nullptr));
  auto [sender, receiver] = channel<RowOrder>();
  tab.sorting = std::make_shared<Receiver<RowOrder>>(std::move(receiver));
  spawn_detached([sender, rows = tab.entries.snapshot(), version = tab.rows_version, column = tab.sort_column,
                  order = tab.sort_order] {
    // A failure sends nothing: the rows are then sorted where they are shown.
    try {
      sender.send({version, sorted_order(rows, column, order, nullptr)});
    } catch (...) {
    }
  });
}

ListingStep take_sorted_rows(TabState& tab) {
  ListingStep step;
  if (!tab.sorting) return step;
  Received<RowOrder> got = tab.sorting->try_recv();
  if (got.status == RecvStatus::Empty) {
    step.check_after = SORT_CHECK;
    return step;
  }
  tab.sorting.reset();
  if (got.has_value() && got.value->rows_version != tab.rows_version) return step;
  step.redraw = true;
  if (got.has_value()) install_order(tab, got.value->order);
  else install_order(tab, sorted_order(tab.entries, tab.sort_column, tab.sort_order, nullptr));
  return step;
}

}  // namespace bl
