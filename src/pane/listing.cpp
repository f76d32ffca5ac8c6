#include "core/format.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/unicode.h"
#include "pane/listing_order.h"
#include "pane/location.h"
#include "platform/local_fs.h"
#include "remote/remote.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace bl {

namespace {

PaneEntry parent_row(std::shared_ptr<const std::string> folder) {
  PaneEntry row;
  row.name = "..";
  row.folder = std::move(folder);
  row.is_dir = true;
  row.is_parent = true;
  return row;
}

PaneEntry listed_row(const std::shared_ptr<const std::string>& folder, std::string_view name, std::uint64_t size,
                     std::optional<std::int64_t> modified, bool is_dir) {
  PaneEntry row;
  row.name = name;
  row.folder = folder;
  if (!is_dir) {
    row.extension = extension_of(name);
    row.size = size;
  }
  row.modified = modified;
  row.is_dir = is_dir;
  return row;
}

std::string_view folder_of(const PaneEntry& row) { return row.folder ? std::string_view(*row.folder) : std::string_view(); }

}  // namespace

const std::string& put_entry_path(std::string& out, const PaneEntry& row) {
  const std::string_view folder = folder_of(row);
  if (row.is_parent) return out = parent_path(folder);
  out.assign(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += row.name;
  return out;
}

std::string entry_path(const PaneEntry& row) {
  std::string out;
  put_entry_path(out, row);
  return out;
}

bool same_entry(const PaneEntry& a, const PaneEntry& b) {
  return a.is_parent == b.is_parent && a.name == b.name && (a.folder == b.folder || same_path(folder_of(a), folder_of(b)));
}

ListingTotals listing_totals(const PaneRows& rows) {
  ListingTotals totals;
  for (const PaneEntry& row : rows) {
    if (row.is_parent) continue;
    ++totals.items;
    (row.is_dir ? totals.folder_bytes : totals.file_bytes) += row.size;
  }
  return totals;
}

namespace {

// The rows of one listing share their folder: it is compared once, then the names.
bool same_rows(const PaneRows& a, const PaneRows& b) {
  if (a.size() != b.size()) return false;
  if (!a.empty() && !same_entry(a.front(), b.front())) return false;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PaneEntry& x, const PaneEntry& y) {
    return x.is_dir == y.is_dir && x.size == y.size && x.modified == y.modified && x.is_parent == y.is_parent &&
           x.name == y.name;
  });
}

// Rows in the system's order put in the tab's, ".." first: moved into that order, so that a pass
// over a tab's rows reads them one after another in memory.
SortedRows in_tab_order(const TabState& tab, ListingResult listed, bool with_parent) {
  if (!listed) return fail(std::move(listed.error()));
  if (with_parent) listed->push_back(parent_row(std::make_shared<const std::string>(tab.path)));  // sorted first
  sort_listing(*listed, tab.sort_column, tab.sort_order);
  return PaneRows(std::move(*listed));
}

// The steps every kind of location shares once its rows are known in display order: "..", the
// unchanged check, selection and cursor. `location_text` is what the path bar shows. Answers the
// rows let go (the old ones, or the new ones when the old are kept), for the caller to free.
PaneRows install_rows(TabState& tab, SortedRows result, bool with_parent, ListingInstall install,
                      std::string location_text) {
  std::optional<PaneEntry> cursor_row;
  if (tab.cursor < tab.entries.size()) cursor_row = tab.entries[tab.cursor];

  std::optional<std::string> error;
  PaneRows rows;
  if (result) rows = std::move(*result);
  else error = std::move(result.error());
  if (!result && with_parent) rows.push_back(parent_row(std::make_shared<const std::string>(tab.path)));
  tab.loading = false;
  // A listing asked meanwhile may be for a change these rows predate: its focus waits.
  const std::optional<std::string> focus =
      tab.listing_asked ? std::nullopt : std::exchange(tab.focus_on_listing, std::nullopt);

  if (install == ListingInstall::KeepIfUnchanged && error == tab.error && same_rows(rows, tab.entries)) {
    if (focus) focus_entry(tab, *focus);
    return rows;
  }

  PaneRows let_go = std::exchange(tab.entries, std::move(rows));
  rows_changed(tab);
  tab.totals = listing_totals(tab.entries);
  tab.error = std::move(error);
  if (!tab.selection.empty()) {
    // Kept on the same paths, with the sizes the new rows give.
    std::unordered_set<std::string> selected;
    std::string path;
    for (std::size_t i = 0; i < let_go.size(); ++i)
      if (tab.selection.contains(let_go, i)) selected.insert(put_entry_path(path, let_go[i]));
    tab.selection.clear();
    for (std::size_t i = 0; i < tab.entries.size(); ++i)
      if (selected.contains(put_entry_path(path, tab.entries[i]))) tab.selection.insert(tab.entries, i);
  }

  const auto found = !cursor_row ? tab.entries.end()
                                 : std::find_if(tab.entries.begin(), tab.entries.end(), [&](const PaneEntry& row) {
                                     return same_entry(row, *cursor_row);
                                   });
  const bool cursor_kept = found != tab.entries.end();
  if (cursor_kept) tab.cursor = static_cast<std::size_t>(found - tab.entries.begin());
  else tab.cursor = tab.entries.empty() ? 0 : std::min(tab.cursor, tab.entries.size() - 1);
  // A background refresh keeps what the user may be typing; any other listing shows where the tab is.
  if (!cursor_kept || install == ListingInstall::Replace) tab.path_text = std::move(location_text);
  if (focus) focus_entry(tab, *focus);
  return let_go;
}

ListingResult remote_rows(const std::string& folder, const Result<std::vector<RemoteEntry>>& listed) {
  if (!listed) return fail(listed.error());
  const std::vector<RemoteEntry>& entries = *listed;
  std::vector<PaneEntry> rows;
  rows.reserve(entries.size());
  const auto shared = std::make_shared<const std::string>(folder);
  for (const RemoteEntry& entry : entries) {
    // A name that is not one plain component would make a row point outside the folder.
    if (!is_plain_remote_name(entry.name)) continue;
    rows.push_back(listed_row(shared, entry.name, entry.size, entry.modified, entry.is_dir));
  }
  return rows;
}

// The rows of the archive folder at `folder`, unsorted, without "..".
std::vector<PaneEntry> archive_rows(const ArchiveView& view, const std::string& folder) {
  const ArchiveIndex& index = view.entries;
  const std::optional<std::uint32_t> shown = find_folder(index, archive_inner_path(view.root, folder));
  std::set<std::string_view> folders;
  std::vector<std::uint32_t> files;
  if (shown) {
    for (std::size_t at = *shown + 1; at < index.folders.size(); ++at)
      if (index.folders[at].parent == *shown) folders.insert(name_text(index, index.folders[at].name));
    for (std::size_t at = 0; at < index.records.size(); ++at)
      if (index.records[at].folder == *shown && !index.records[at].is_dir) files.push_back(static_cast<std::uint32_t>(at));
  }

  std::vector<PaneEntry> rows;
  rows.reserve(folders.size() + files.size());
  const auto shared = std::make_shared<const std::string>(folder);
  // Only plain names: an empty, "." or ".." component would stand for another folder.
  for (const std::string_view name : folders)
    if (is_plain_name(name)) rows.push_back(listed_row(shared, name, 0, std::nullopt, true));
  for (const std::uint32_t at : files) {
    const ArchiveIndex::Record& file = index.records[at];
    const std::string_view name = name_text(index, file.name);
    if (!is_plain_name(name)) continue;
    rows.push_back(listed_row(shared, name, file.size, modified_time(file), false));
    rows.back().archive_record = at;
  }
  return rows;
}

std::string archive_location_text(const ArchiveView& view, const std::string& path) {
  return display_line(file_name(view.archive_path)) + ":/" + display_line(archive_inner_path(view.root, path));
}

// Rows a worker sorted, sorted again only when the tab's order changed meanwhile.
PaneRows install_sorted(TabState& tab, SortedListing& listing, bool with_parent, ListingInstall install,
                        std::string location_text) {
  if (listing.rows && (listing.column != tab.sort_column || listing.order != tab.sort_order))
    sort_entries(*listing.rows, tab.sort_column, tab.sort_order, nullptr);
  return install_rows(tab, std::move(listing.rows), with_parent, install, std::move(location_text));
}

}  // namespace

void list_archive_folder(TabState& tab, const ArchiveView& view) {
  tab.listing_asked = false;  // built here from memory: nothing else is on its way
  // ".." heads the root's rows too: there it leaves the archive.
  const bool with_parent = has_parent(tab.path);
  install_rows(tab, in_tab_order(tab, archive_rows(view, tab.path), with_parent), with_parent, ListingInstall::Replace,
               archive_location_text(view, tab.path));
}

namespace {

// The row of an entry of `folder` as fstatat found it.
PaneEntry stat_row(const std::shared_ptr<const std::string>& folder, std::string_view name, const struct stat& st) {
  PaneEntry row = listed_row(folder, name, static_cast<std::uint64_t>(st.st_size),
                             filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), S_ISDIR(st.st_mode));
  row.is_symlink = S_ISLNK(st.st_mode);
  row.hidden = name.front() == '.';
  return row;
}

// Whether the entry `name` (ending in a NUL) of the folder open as `fd` can be read.
bool stat_at(int fd, std::string_view name, struct stat& st) {
  return ::fstatat(fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

namespace {

// Directory records read per system call: a million entries in a few hundred calls.
constexpr std::size_t DENTS_BUFFER = 1 << 20;
// Bytes of a folder's own size per entry, at the least, on the common file systems (ext4 and
// tmpfs use more): rows reserved from it are rarely too few.
constexpr std::size_t FOLDER_BYTES_PER_ENTRY = 24;
// Entries stat'ed by one thread at the least: a smaller share costs more to hand out than it saves.
constexpr std::size_t STATS_PER_THREAD = 2048;
constexpr std::size_t MAX_STAT_THREADS = 4;
// Entries a thread takes at a time.
constexpr std::size_t STATS_PER_BLOCK = 1024;

}  // namespace

namespace {

// A file renamed to another case on a disk that folds case still answers under its old
// spelling: where the changed names hold two spellings of one name, only the one the folder
// lists keeps a row.
void drop_old_spellings(const std::string& folder, std::vector<EntryUpdate>& updates) {
  std::unordered_map<std::string, std::size_t> spellings;
  for (const EntryUpdate& update : updates)
    if (update.row) ++spellings[lower_text(update.name)];
  if (std::ranges::none_of(spellings, [](const auto& count) { return count.second > 1; })) return;
  const std::vector<std::string> listed = folder_names(folder);
  for (EntryUpdate& update : updates)
    if (update.row && spellings[lower_text(update.name)] > 1 && !std::ranges::binary_search(listed, update.name))
      update.row.reset();
}

}  // namespace

ListingResult list_local_dir(const std::string& folder, bool show_hidden) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  // The names first, each ending in a NUL in one buffer; then their rows.
  std::string names;
  std::vector<std::uint32_t> starts;
  struct stat folder_st {};
  if (::fstat(fd, &folder_st) == 0 && folder_st.st_size > 0) {
    names.reserve(static_cast<std::size_t>(folder_st.st_size));
    starts.reserve(static_cast<std::size_t>(folder_st.st_size) / FOLDER_BYTES_PER_ENTRY);
  }
  const auto buffer = std::make_unique_for_overwrite<char[]>(DENTS_BUFFER);
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.get(), DENTS_BUFFER);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // an error part way keeps what was read, as readdir would
    for (ssize_t at = 0; at < got;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += d->d_reclen;
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      if (name.front() == '.' && !show_hidden) continue;
      starts.push_back(static_cast<std::uint32_t>(names.size()));
      names.append(name.data(), name.size() + 1);
    }
  }
  // Each row stat'ed in its place; a big folder's by helpers side by side, since the system
  // calls are most of a listing's time. Each takes the next block when it gets to it, so a helper
  // the system runs late (every core busy) leaves its part to the others instead of holding up
  // the listing; and the rows get their folder afterwards, on one thread, as a shared count
  // raised from every core at once would bounce between them.
  std::vector<PaneEntry> rows(starts.size());
  std::vector<unsigned char> stated(starts.size());
  std::atomic<std::size_t> next_block{0};
  const auto stat_blocks = [&] {
    for (;;) {
      const std::size_t from = next_block.fetch_add(STATS_PER_BLOCK, std::memory_order_relaxed);
      if (from >= rows.size()) return;
      for (std::size_t i = from; i < std::min(from + STATS_PER_BLOCK, rows.size()); ++i) {
        const std::string_view name(names.data() + starts[i]);
        if (struct stat st {}; stat_at(fd, name, st)) {
          rows[i] = stat_row(nullptr, name, st);
          stated[i] = 1;
        }
      }
    }
  };
  const std::size_t helpers_wanted = std::clamp<std::size_t>(rows.size() / STATS_PER_THREAD, 1, MAX_STAT_THREADS) - 1;
  {
    std::vector<ScopedThread> helpers;
    for (std::size_t helper = 0; helper < helpers_wanted; ++helper) helpers.emplace_back(stat_blocks);
    stat_blocks();
  }
  ::close(fd);
  // Entries gone before they were stat'ed have no row.
  const auto shared = std::make_shared<const std::string>(folder);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!stated[i]) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    rows[kept++].folder = shared;
  }
  rows.resize(kept);
  return rows;
}

std::optional<FolderStamp> folder_stamp(const std::string& folder) {
  struct statx sx {};
  if (::statx(AT_FDCWD, folder.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME | STATX_CTIME, &sx) != 0) return std::nullopt;
  if ((sx.stx_mask & (STATX_MTIME | STATX_CTIME)) != (STATX_MTIME | STATX_CTIME)) return std::nullopt;
  const auto ns = [](const statx_timestamp& t) { return t.tv_sec * 1'000'000'000 + t.tv_nsec; };
  return FolderStamp{ns(sx.stx_mtime), ns(sx.stx_ctime)};
}

Result<std::vector<EntryUpdate>> stat_entries(const std::string& folder, std::vector<std::string> names,
                                              bool show_hidden) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<EntryUpdate> updates;
  updates.reserve(names.size());
  const auto shared = std::make_shared<const std::string>(folder);
  for (std::string& name : names) {
    if (!is_plain_name(name)) continue;
    std::optional<PaneEntry> row;
    struct stat st {};
    if ((show_hidden || name.front() != '.') && stat_at(fd, name, st)) row = stat_row(shared, name, st);
    updates.push_back({std::move(name), std::move(row)});
  }
  ::close(fd);
  drop_old_spellings(folder, updates);
  return updates;
}

void apply_remote_listing(TabState& tab, const RemoteLocation& location, Result<std::vector<RemoteEntry>> listed,
                          ListingInstall install) {
  const bool with_parent = !same_path(tab.path, location.root);
  install_rows(tab, in_tab_order(tab, remote_rows(tab.path, listed), with_parent), with_parent, install,
               remote_url(location, tab.path));
}

SortedRows sorted_local_listing(const std::string& folder, bool show_hidden, SortColumn column, SortOrder order) {
  ListingResult listed = list_local_dir(folder, show_hidden);
  if (!listed) return fail(std::move(listed.error()));
  if (has_parent(folder))  // sort_listing puts it first
    listed->push_back(parent_row(listed->empty() ? std::make_shared<const std::string>(folder) : listed->front().folder));
  // Moved into display order here, so the UI thread's passes over them read memory in order.
  sort_listing(*listed, column, order);
  return PaneRows(std::move(*listed));
}

void apply_sorted_listing(TabState& tab, SortedListing listing, ListingInstall install) {
  PaneRows let_go = install_sorted(tab, listing, has_parent(tab.path), install, display_line(tab.path));
  // Freeing a million rows takes longer than a frame: the worker that listed them does it.
  if (listing.spent) listing.spent->send(std::move(let_go));
}

void list_again(TabState& tab, ShownMeanwhile meanwhile) {
  if (meanwhile == ShownMeanwhile::Loading) {
    // Replaced, not cleared: a million rows' buffers would stay with the tab otherwise.
    tab.entries = PaneRows();
    rows_changed(tab);
    tab.totals = {};
    tab.error.reset();
    tab.selection.clear();
    tab.cursor = 0;
    tab.loading = true;
    tab.path_text = display_line(tab.path);
  }
  location_of(tab).list_again(tab);
}

OpenedArchive read_opened_archive(const std::string& archive_path, const std::string& root, SortColumn column,
                                  SortOrder order) {
  Result<ArchiveIndex> entries = read_archive_directory(archive_path);
  if (!entries) {
    SortedRows none = fail(entries.error());
    return {std::move(entries), {std::move(none), column, order}};
  }
  ArchiveView view{archive_path, root, std::move(*entries)};
  std::vector<PaneEntry> rows = archive_rows(view, root);
  // ".." heads the root's rows too: there it leaves the archive (sort_listing puts it first).
  if (has_parent(root)) rows.push_back(parent_row(std::make_shared<const std::string>(root)));
  sort_listing(rows, column, order);
  return {std::move(view.entries), {PaneRows(std::move(rows)), column, order}};
}

void enter_archive(TabState& tab, std::string archive_path, std::string root) {
  tab.opening.reset();  // one left unread when the tab went up out of another archive
  auto before = std::make_unique<TabState>(std::move(tab));
  tab = TabState{};
  tab.sort_column = before->sort_column;
  tab.sort_order = before->sort_order;
  tab.pinned = before->pinned;
  tab.rows_version = before->rows_version;
  rows_changed(tab);
  tab.path = root;
  ArchiveView view{std::move(archive_path), std::move(root), {}};
  tab.path_text = archive_location_text(view, tab.path);
  tab.location = std::move(view);
  tab.loading = true;
  tab.scroll_to_cursor = true;
  tab.opening = std::make_shared<ArchiveOpening>(std::make_shared<const ArchiveRead>(), std::move(before));
}

std::optional<Status> install_opened_archive(TabState& tab, OpenedArchive opened) {
  if (!tab.opening) return std::nullopt;
  const std::shared_ptr<ArchiveOpening> opening = std::move(tab.opening);
  tab.opening.reset();
  ArchiveView* view = std::get_if<ArchiveView>(&tab.location);
  // Left meanwhile (up from its root): what was read goes nowhere.
  if (!view || !path_within(tab.path, view->root)) return std::nullopt;
  if (!opened.entries) {
    const std::uint64_t version = tab.rows_version;
    tab = std::move(*opening->before);
    tab.rows_version = version;
    rows_changed(tab);
    tab.listing_asked = true;  // it may have changed while the archive was being read
    tab.scroll_to_cursor = true;
    return fail(std::move(opened.entries.error()));
  }
  view->entries = std::move(*opened.entries);
  if (same_path(tab.path, view->root)) {
    install_sorted(tab, opened.root, has_parent(tab.path), ListingInstall::Replace, archive_location_text(*view, tab.path));
  } else {
    list_archive_folder(tab, *view);  // moved below the root while it loaded
  }
  return Status{};
}

std::string archive_inner_path(std::string_view root, std::string_view path) {
  std::string out;
  for (const std::string_view part : components_below(path, root)) {
    if (!is_plain_name(part)) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

namespace {

bool passes_filter(const PaneEntry& row, const std::string& needle) {
  return needle.empty() || row.is_parent || lower_text_contains(row.name, needle);
}

}  // namespace

bool shown_by_filter(const TabState& tab, std::size_t row) {
  return row < tab.entries.size() && passes_filter(tab.entries[row], lower_text(tab.filter));
}

std::vector<std::size_t> visible_entries(const TabState& tab) {
  const std::string needle = lower_text(tab.filter);
  const std::size_t count = tab.entries.size();
  // A big folder is looked through in slices side by side: a key of the filter on a million
  // rows would hold the frame for a fifth of a second.
  constexpr std::size_t SLICE_AT_LEAST = 1 << 16;
  const std::size_t slices =
      std::clamp<std::size_t>(count / SLICE_AT_LEAST, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::vector<std::vector<std::size_t>> found(slices);
  const auto look = [&](std::size_t slice) {
    for (std::size_t i = count * slice / slices; i < count * (slice + 1) / slices; ++i)
      if (passes_filter(tab.entries[i], needle)) found[slice].push_back(i);
  };
  {
    std::vector<ScopedThread> workers;
    workers.reserve(slices);
    for (std::size_t slice = 1; slice < slices; ++slice) workers.emplace_back([&look, slice] { look(slice); });
    look(0);
  }
  std::vector<std::size_t> out;
  // Room for rows coming in later, which the quick filter's index takes in place.
  out.reserve(count + count / 32);
  for (const std::vector<std::size_t>& part : found) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::vector<std::size_t>& filtered_entries(TabState& tab) {
  std::optional<FilterIndex>& index = tab.filter_index;
  const bool same_rows = index && index->rows_version == tab.rows_version && index->row_count == tab.entries.size();
  if (same_rows && index->filter == tab.filter) return index->rows;
  const std::string needle = lower_text(tab.filter);
  // Text typed on narrows only when the folded text grows: bytes that complete a character can
  // fold to something else ("\xE2\x84" then KELVIN SIGN, folding to "k").
  if (same_rows && needle.starts_with(lower_text(index->filter))) {
    std::erase_if(index->rows, [&](std::size_t i) { return !passes_filter(tab.entries[i], needle); });
  } else {
    index = FilterIndex{.rows_version = tab.rows_version, .row_count = tab.entries.size(), .rows = visible_entries(tab)};
  }
  index->filter = tab.filter;
  return index->rows;
}

void rows_changed(TabState& tab) {
  ++tab.rows_version;
  tab.filter_index.reset();
}

}  // namespace bl
