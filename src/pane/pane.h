// Owns: panes and tabs, listing and sorting of local, archive and remote folders, the
// background re-listing of active folders, navigation and history, cursor and selection.
// Does not: draw anything, watch folders, list drives, or act on the App record.
#pragma once
#include "archive/archive.h"
#include "config/config.h"
#include "core/channel.h"
#include "core/format.h"
#include "core/repaint_gate.h"
#include "core/result.h"
#include "pane/rows.h"
#include "remote/remote_location.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace bl {

// The row's full path: its folder joined with its name; for the ".." row, the folder's parent.
std::string entry_path(const PaneEntry& row);
// The same written into `out`, whose buffer a loop over many rows reuses.
const std::string& put_entry_path(std::string& out, const PaneEntry& row);
// Whether two rows stand for the same path.
bool same_entry(const PaneEntry& a, const PaneEntry& b);

// What a listing holds, summed once when it is installed rather than on every frame drawn.
struct ListingTotals {
  std::size_t items = 0;         // every row but ".."
  std::uint64_t file_bytes = 0;  // the sizes of the files among them
  std::uint64_t folder_bytes = 0;  // the folders' own sizes
};
ListingTotals listing_totals(const PaneRows& rows);

// The selected rows of a tab, a bit per row held (by the row's slot, which stays while the rows
// are sorted again or others come and go), with their count and summed sizes kept as rows come
// and go, so nothing walks the rows to show them. Never holds a ".." row. Selecting or clearing
// every row costs a bit per row, not a path.
class Selection {
 public:
  bool contains(const PaneRows& rows, std::size_t at) const { return has_slot(rows.slot_of(at)); }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::uint64_t bytes() const { return bytes_; }  // a selected folder adds its own size too
  void insert(const PaneRows& rows, std::size_t at);  // a ".." row is ignored
  // Every row but "..": `bytes` is what their sizes sum to.
  void insert_all(const PaneRows& rows, std::uint64_t bytes);
  bool erase(const PaneRows& rows, std::size_t at);
  void clear();

 private:
  bool has_slot(std::uint32_t slot) const { return slot / 64 < bits_.size() && (bits_[slot / 64] >> (slot % 64) & 1); }
  std::vector<std::uint64_t> bits_;  // by slot
  std::size_t count_ = 0;
  std::uint64_t bytes_ = 0;
};

// The quick filter's rows, kept until the rows or the filter text change.
struct FilterIndex {
  std::string filter = {};
  std::uint64_t rows_version = 0;
  std::size_t row_count = 0;
  std::vector<std::size_t> rows;  // indices into the tab's entries, in row order
};

// A tab on a folder of the local disk: the tab's path is that folder.
struct LocalFolder {};
// Where a tab is. Only a local folder's path is a path of the local disk; a remote or archive
// tab's path is a pseudo-path below its root, which no system call may see.
using TabLocation = std::variant<LocalFolder, RemoteLocation, ArchiveView>;

using ListingResult = Result<std::vector<PaneEntry>>;
// Rows in display order.
using SortedRows = Result<PaneRows>;

// A listing put in display order by the worker that made it (".." first when the folder has a
// parent), with the order it was sorted in.
// A folder's own change and modification times, in nanoseconds: they move whenever an entry
// is made, removed or renamed in it.
struct FolderStamp {
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};
// None when the folder cannot be read or its file system keeps no such times.
std::optional<FolderStamp> folder_stamp(const std::string& folder);

struct SortedListing {
  SortedRows rows;
  SortColumn column = SortColumn::Name;
  SortOrder order = SortOrder::Asc;
  std::optional<Sender<PaneRows>> spent = std::nullopt;  // takes the rows the install lets go
  std::optional<std::string> instead = std::nullopt;  // the fallback listed, the folder asked being no folder
  std::optional<FolderStamp> stamp = std::nullopt;  // the folder's, read before it was listed
  bool unchanged = false;                          // the stamp had not moved: nothing was listed
  std::chrono::nanoseconds took{0};                // the processor time reading and sorting it took
};

// What a worker hands back from entering an archive: its whole directory, and its root's rows.
struct OpenedArchive {
  Result<ArchiveIndex> entries;
  SortedListing root;
};

// The read of an archive's directory that a tab entering it waits for, shared with the tabs
// opened from it meanwhile: the read is no longer wanted once the last of them lets it go.
struct ArchiveRead {};

struct TabState;
// An archive being entered: its directory is read on a worker while the tab shows the loading
// state. `before` is the tab as it was, which comes back when the archive cannot be read.
struct ArchiveOpening {
  std::shared_ptr<const ArchiveRead> read;
  std::unique_ptr<TabState> before;
};

// A new order of a tab's rows, sorted on a worker from their snapshot at `rows_version`.
struct RowOrder {
  std::uint64_t rows_version = 0;
  std::vector<std::uint32_t> order;  // as PaneRows::reorder takes it
};

struct TabState {
  std::string path;
  PaneRows entries;  // display order; the ".." row, when present, first
  ListingTotals totals;            // of `entries`, set with them
  std::string filter;
  std::vector<std::string> back;     // newest last
  std::vector<std::string> forward;  // newest last
  std::string path_text;             // the path bar's editable text
  std::optional<std::string> error;  // the last listing failure
  TabLocation location;
  Selection selection;
  std::uint64_t rows_version = 0;  // raised whenever `entries` change or are reordered
  std::optional<FilterIndex> filter_index;
  // The rows' version and the folder sizes' version the last sort by folder sizes saw.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> size_sorted_at;
  std::size_t cursor = 0;                     // index into `entries`
  SortColumn sort_column = SortColumn::Name;
  SortOrder sort_order = SortOrder::Asc;
  bool filter_active = false;
  bool scroll_to_cursor = false;
  bool pinned = false;
  bool loading = false;  // no rows yet: the folder's listing runs on a worker
  // list_again's request: the folder may have changed, and the frame lists it while it is shown.
  bool listing_asked = false;
  std::optional<std::string> focus_on_listing;  // focus_entry asked while rows were on their way
  // Listed instead when `path` turns out to be no folder (a saved folder gone since, a start file).
  std::optional<std::string> fallback;
  std::shared_ptr<ArchiveOpening> opening;  // the archive entered, while its directory is read
  // The rows put in the tab's order again on a worker (sort_again); shared by a copy of the tab.
  std::shared_ptr<Receiver<RowOrder>> sorting;
};

struct Pane {
  std::vector<TabState> tabs;  // never empty
  std::size_t active = 0;      // always a valid index
};

// ---- model ----
const TabState& active_tab(const Pane& pane);
TabState& active_tab_mut(Pane& pane);
// The tab's remote location; none for the other kinds. What a tab may do
// where it is, its location's interface answers (pane/location.h).
const RemoteLocation* remote_of(const TabState& tab);


// A tab on `path` with the defaults, loading until a worker's rows arrive. Whether hidden
// files show is the application's setting, read by the listing worker when it starts.
TabState new_tab_state(std::string path);
// A tab at the root of a new connection, loading until its listing arrives.
TabState new_remote_tab(RemoteLocation location);
Pane new_pane(std::string path);
// Appends a tab on the active tab's location (its remote or archive part too), opened beside it
// by that location, and makes it active.
void new_tab(Pane& pane);
std::string tab_title(const TabState& tab);  // its location's title

// ---- listing and sorting ----
// How installing a listing treats one equal to what the tab shows.
enum class ListingInstall { Replace, KeepIfUnchanged };

// Answers a folder's size when it is known; an empty lookup knows none.
using FolderSizeLookup = std::function<std::optional<FolderSize>(const std::string& path)>;

// The folder's rows unsorted, without "..", in the system's order; dot names only with
// `show_hidden`. Entries that vanish while being read are left out.
ListingResult list_local_dir(const std::string& folder, bool show_hidden);
// Installs the server's entries of a remote tab's folder (`location` is the tab's), listed
// elsewhere (a worker); names that are not one plain component are left out.
void apply_remote_listing(TabState& tab, const RemoteLocation& location, Result<std::vector<RemoteEntry>> listed,
                          ListingInstall install);
// What a tab shows until the rows of list_again arrive: the rows it had, cursor and selection
// kept until the new ones are swapped in; or, when it arrives at a folder, no rows and the
// loading state (the path bar shows the folder).
enum class ShownMeanwhile { OldRows, Loading };
// The one way a tab is listed, whatever its kind: its location carries it out. A local or
// remote folder is asked for (`listing_asked`), which the frame takes up on a worker while the
// tab is shown; an archive's folder is built at once from the directory already read.
void list_again(TabState& tab, ShownMeanwhile meanwhile = ShownMeanwhile::OldRows);
// An archive tab's folder built from the archive's directory read when it was opened.
void list_archive_folder(TabState& tab, const ArchiveView& view);
// The components of `path` below `root` joined with "/"; empty for the root or outside it.
std::string archive_inner_path(std::string_view root, std::string_view path);

// Whether `a` sorts before `b`: folders first, then by column; Desc reverses the column order.
bool entry_order(const PaneEntry& a, const PaneEntry& b, SortColumn column, SortOrder order,
                 const FolderSizeLookup& folder_size);
// Stable sort by entry_order; a ".." row, first or last, goes first.
// The rows keep their places: only the order they show in changes.
void sort_entries(PaneRows& rows, SortColumn column, SortOrder order, const FolderSizeLookup& folder_size);
// The rows held put in the tab's sort order again, nothing listed: cursor and selection stay on
// their rows, and the cursor's row is scrolled to. A big folder is sorted on a worker, its rows
// shown as they were until take_sorted_rows installs the order; a tab loading has no rows yet
// (its listing comes sorted).
void sort_again(TabState& tab);
// Installs the order a worker sorted when it has come and the rows are still those it sorted;
// rows changed meanwhile were put in order by what changed them. `redraw` when the order moved
// in, `check_after` while it is on its way.
struct ListingStep;
ListingStep take_sorted_rows(TabState& tab);
// The indices of the rows the quick filter lets through, in row order.
std::vector<std::size_t> visible_entries(const TabState& tab);
// Whether the row exists and the quick filter lets it through.
bool shown_by_filter(const TabState& tab, std::size_t row);
// The same, kept in the tab's filter index while the rows and the filter text stay; a longer
// filter text looks only through the rows the shorter one let through.
const std::vector<std::size_t>& filtered_entries(TabState& tab);
// Marks the rows as changed (new, or put in another order): indices kept on them are dropped.
void rows_changed(TabState& tab);

// ---- background re-listing of a pane's active local folder ----
using ListingClock = std::chrono::steady_clock;

// The local listing in display order, ".." first when the folder has a parent: a worker's job.
SortedRows sorted_local_listing(const std::string& folder, bool show_hidden, SortColumn column, SortOrder order);
// Installs rows a worker sorted; sorts again only when the tab's order changed meanwhile.
void apply_sorted_listing(TabState& tab, SortedListing listing, ListingInstall install);

// Lists and sorts `folder` and sends the result once; a gone receiver drops it. When `folder`
// is no folder (gone, a file, not to be asked) and a `fallback` is given, that is listed instead.
// `spent`, when given, goes with the result. With `unless_stamp`, a folder whose stamp still
// equals it is not listed: the reply says it is unchanged.
void listing_worker(Sender<SortedListing> reply, std::string folder, bool show_hidden, SortColumn column,
                    SortOrder order, std::optional<Sender<PaneRows>> spent = std::nullopt,
                    std::optional<std::string> fallback = std::nullopt,
                    std::optional<FolderStamp> unless_stamp = std::nullopt);

// ---- entries changed on disk, put in place without listing the folder again ----
// One entry as it is now: its row, or none when it is gone (or hidden while hidden rows are off).
struct EntryUpdate {
  std::string name;
  std::optional<PaneEntry> row;
};
// Each named entry of the folder stat'ed once (repeated names count once): a worker's job.
Result<std::vector<EntryUpdate>> stat_entries(const std::string& folder, std::vector<std::string> names,
                                              bool show_hidden);
// Puts each entry in its sorted place (or takes it out), keeping cursor, selection, the
// quick filter's rows and the scroll as a re-listing would; an entry that did not change costs
// nothing. True when the rows changed. The tab must show the folder the entries are of.
bool apply_entry_updates(TabState& tab, std::vector<EntryUpdate> updates);

// Per pane: the request in flight and the last listing of the active folder.
struct BackgroundListing {
  std::optional<Receiver<SortedListing>> reply;
  std::string requested;
  std::optional<std::string> last_path;
  ListingClock::time_point last_at{};
  std::optional<FolderStamp> listed_stamp;  // of `last_path` when its rows were last listed
  std::optional<std::chrono::nanoseconds> listing_took;  // what its last listing cost (processor time)
  // Entries the watcher reported changed in `last_path`, waiting to be stat'ed.
  std::vector<std::string> changed_names;
  std::optional<Receiver<Result<std::vector<EntryUpdate>>>> updates;  // their rows, on their way
  ListingClock::time_point updates_at{};
  bool requested_fallback = false;  // the request in flight may list its tab's fallback instead
  // Such a request whose tab was left before it came back: it still tells where that tab is.
  std::optional<Receiver<SortedListing>> left_behind;
  std::string left_behind_for;
  // The folder asked and the fallback listed instead, for a tab no longer shown: settle_fallback
  // moves that tab there.
  std::optional<std::pair<std::string, std::string>> fell_back;
  // The watcher saw the folder change: it is listed again once the window shows.
  bool changed_on_disk = false;
};

// Watcher: the folder's change notifications are trusted, so it is re-listed only on a
// change. Polling: unwatched or network folders are also re-listed every 30 seconds.
enum class ChangeSource { Watcher, Polling };

struct ListingStep {
  bool folder_changed = false;  // the active folder differs from the last listed one
  bool started = false;
  bool redraw = false;  // a reply changed what the tab shows
  // When to look again: a logic step without a frame, since a look mostly finds nothing new.
  std::optional<ListingClock::duration> check_after;
};

// One frame for one pane: installs an arrived reply when the tab still shows that folder,
// then starts a request when `changed` is set, the tab is loading or its listing asked, or, with Polling,
// when 30 s have passed; that poll lists a folder whose last listing was quick (so a file
// growing in it shows its size), and otherwise nothing while the folder's stamp stays. A
// changed flag for a folder just navigated to counts for nothing (the caller clears it and
// drops the watcher's record when `folder_changed`).
ListingStep background_listing_step(BackgroundListing& state, TabState& active, bool show_hidden,
                                    bool changed, ChangeSource source, ListingClock::time_point now);

// After background_listing_step: a tab of the pane that was left before its listing found its
// folder gone is moved to the fallback that listing showed, so it is saved where it really is.
void settle_fallback(BackgroundListing& state, Pane& pane);
// `tab` is about to leave its folder before a listing found out whether it is there (a saved
// folder, left for the start path): a worker finds out, so that settle_fallback mends the
// history. Nothing when the tab has no fallback or another such answer is on its way.
void check_folder_left(BackgroundListing& state, const TabState& tab);

// ---- entering an archive ----
// A worker's job: the archive's whole directory and the rows of its root at `root`, sorted so.
OpenedArchive read_opened_archive(const std::string& archive_path, const std::string& root, SortColumn column,
                                  SortOrder order);
// The tab enters the archive at `root` with empty histories, no filter and no selection, and
// shows the loading state until install_opened_archive installs the read its `opening` waits for.
void enter_archive(TabState& tab, std::string archive_path, std::string root);
// Once the read has come: the archive's root is listed, or, when it could not be read, the tab
// is back as it was (its folder listed again) and the failure is answered. Nothing for a tab
// that waits for no read or has left the archive meanwhile.
std::optional<Status> install_opened_archive(TabState& tab, OpenedArchive opened);

// After background_listing_step: takes the entries the watcher reported changed in the shown
// folder, stat's them on a worker (one at a time per pane, `wake` called when it is done) and
// puts the rows it sends in place. Held while a listing of the whole folder is on its way, and
// dropped when that listing was started after them. Answers when to look again, and `redraw`
// only when the rows changed: a file written in place reports each write, and a hidden one (a
// copy's temporary sibling) or one whose row stays the same shows nothing new.
ListingStep entry_update_step(BackgroundListing& state, TabState& active, std::vector<std::string> names,
                              bool show_hidden, ListingClock::time_point now, const std::function<void()>& wake);

// ---- navigation and history ----
void navigate_to(TabState& tab, const std::string& path);
// A folder of the local disk (a typed path found there, a favourite, a drive): a browsed archive
// is left for it; a server's tab stays below its root, as navigate_to keeps it.
void go_to_disk_folder(TabState& tab, const std::string& folder);
void go_back(TabState& tab);
void go_forward(TabState& tab);
void go_parent(TabState& tab);

// ---- selection and cursor ----
void select_all(TabState& tab);
void clear_selection(TabState& tab);
// The selected rows the quick filter shows, in row order: a row the user cannot see is never
// acted on, though it stays selected.
std::vector<std::string> selected_paths(const TabState& tab);
// The selection in row order, else the cursor row unless it is ".." or hidden, else nothing.
std::vector<std::string> operation_targets(const TabState& tab);
// The rows of operation_targets, as indices into the tab's entries.
std::vector<std::size_t> operation_target_rows(const TabState& tab);
// The cursor's row, unless it is past the end or the quick filter hides it.
const PaneEntry* cursor_entry(const TabState& tab);
// The archive record of the file row at `path`. Entries of one name list as rows of one path:
// of these, an operation target's (the cursor's when it is one), else the cursor's, else the
// first. None when no archive file row is there.
std::optional<std::size_t> archive_row_record(const TabState& tab, std::string_view path);
// The rows found by path, many paths at a time: each row is keyed by its name once, then a
// name's rows have their whole paths compared. ".." is never found. Holds on to `rows`.
class RowsByPath {
 public:
  explicit RowsByPath(const PaneRows& rows);
  std::optional<std::size_t> index(std::string_view path) const;  // in display order
  const PaneEntry* find(std::string_view path) const;

 private:
  const PaneRows* rows_;
  std::unordered_multimap<std::string_view, std::size_t> by_name_;
};
// The rows of `paths` as downloads, in row order, each once.
std::vector<DownloadSource> collect_copy_targets(const PaneRows& rows,
                                               const std::vector<std::string>& paths,
                                               const RemoteLocation& location);
// Moves over the rows the quick filter shows (all of them without a filter), clamped to the
// first and last; from a hidden row a step down lands on the next shown row, up on the one before.
void move_cursor(TabState& tab, std::int64_t delta);
// Toggles the cursor's row when it is shown and not "..", then moves down one shown row.
void toggle_select(TabState& tab);
// Cursor and selection on the row of `path`; while the tab's rows are on their way (loading or
// its listing asked), done once they arrive.
void focus_entry(TabState& tab, std::string_view path);

}  // namespace bl
