// Owns: the folder compare and sync, their state and the rules of the compare window.
// Does not: draw (tools/ui) or link ImGui.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>

#include "briskops/checksum.h"
#include "core/channel.h"
#include "tools/cancel_flag.h"

namespace bl {

// What a compare walk found under a name. Only files are ever copied; a link or a fifo, socket
// or device is listed so that a sync never puts a file in its place.
enum class StampKind : std::uint8_t { File = 0, Link = 1, Other = 2 };

struct FileStamp {
  std::uint64_t size = 0;
  std::optional<std::uint64_t> modified;  // 100-nanosecond ticks since 1601-01-01 UTC
  StampKind kind = StampKind::File;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of an lstat.
FileStamp file_stamp(const struct stat& st);

enum class CompareStatus : std::uint8_t { LeftOnly = 0, RightOnly = 1, Same = 2, Different = 3 };
enum class CompareCriterion : std::uint8_t { SizeAndDate = 0, Sha256 = 1 };
enum class SyncAction : std::uint8_t { None = 0, LeftToRight = 1, RightToLeft = 2 };

struct CompareEntry {
  std::string rel_path;  // "/"-joined, the same below both roots
  std::optional<FileStamp> left;
  std::optional<FileStamp> right;  // at least one of the two is present
  CompareStatus status = CompareStatus::Same;
  std::optional<Sha256Digest> left_digest;
  std::optional<Sha256Digest> right_digest;
  bool left_unreadable = false;  // the last hash job could not read it
  bool right_unreadable = false;
  // The name a sync would write is taken on that side by an item the walk did not list under
  // it (a name differing only by case on a disk that folds case, a folder), or this entry is
  // the case twin of such a name: nothing is synced.
  bool name_conflict = false;
  SyncAction action = SyncAction::None;
};

// Times this far apart or more make two files of one size different (file systems that keep
// two-second times still compare equal).
inline constexpr std::uint64_t SAME_TIME_TICKS = 30'000'000;
inline constexpr std::uint64_t COMPARE_PROGRESS_EVERY = 100;

// The size-and-date verdict; at least one stamp present.
CompareStatus compare_status(const std::optional<FileStamp>& left, const std::optional<FileStamp>& right);
// What a sync does with a fresh entry: copy a one-sided file across, leave the others.
SyncAction default_action(CompareStatus status);
// Whether `action` may be chosen for the entry: its source is a file, and the name it writes
// holds nothing or a file, with no name conflict. Nothing is always offered.
bool sync_offered(const CompareEntry& entry, SyncAction action);
// default_action of the entry's status where sync_offered allows it, else None.
SyncAction initial_action(const CompareEntry& entry);
// Component by component, each by its bytes; a path sorts before the paths below it.
bool path_order_less(std::string_view a, std::string_view b);

// A regular file found by a compare walk.
struct CompareFile {
  std::string rel_path;
  FileStamp stamp;
};

struct CompareScanEvent {
  struct Progress {
    std::uint64_t files = 0;  // both trees together
  };
  struct Done {
    std::vector<CompareEntry> entries;  // in path order; empty when cancelled
  };
  std::variant<Progress, Done> value;
};

// The files recorded by both walks of one scan, which run at the same time.
struct CompareScanCounter {
  std::atomic<std::uint64_t> files{0};
  std::mutex sending;           // one Progress at a time, so their counts go out rising
  std::uint64_t announced = 0;  // under `sending`: the count of the last Progress
};

// Hands each regular file below `root` to `on_file` in the walker's order, which is path order
// (links neither recorded nor entered; unreadable folders and a missing root pass silently), and
// sends Progress each time the counter of both walks reaches a multiple of 100. Stops when
// `cancel` is set.
void scan_compare_tree(const std::string& root, const std::function<void(CompareFile&&)>& on_file,
                       const Sender<CompareScanEvent>& sender, CompareScanCounter& counter,
                       const std::atomic<bool>& cancel);
// Marks the one-sided files whose name, on the other side, leads to an item the scan did not
// list there (a disk that folds case finds "Photo.JPG" as "photo.jpg"), and the entries whose
// names differ from such a name only by case; their actions become None.
void mark_name_conflicts(std::vector<CompareEntry>& entries, const std::string& left_root,
                         const std::string& right_root);
// Puts entries merged from lists that were not both in path order right: sorted, one entry per
// path, the later stamp of a side winning. Entries already in order are left as they are.
void order_compare_entries(std::vector<CompareEntry>& entries);
// The scan thread's body: the left tree walked on a helper thread while this one walks the
// right tree and merges both as they come, then exactly one Done.
void compare_scan_worker(std::string left_root, std::string right_root, Sender<CompareScanEvent> sender,
                         CancelFlag cancel);

struct CompareScan {
  Receiver<CompareScanEvent> receiver;
  CancelFlag cancel;
};
// Spawns `compare_scan_worker` over copies of both roots; `wake` is called when it sends.
CompareScan start_compare_scan(const std::string& left_root, const std::string& right_root,
                               const std::function<void()>& wake = {});

struct SyncEvent {
  struct Progress {
    std::uint64_t copied = 0;
    std::uint64_t total = 0;
  };
  struct Error {
    std::string path;  // the source
    std::string text;
  };
  struct Finished {
    std::uint64_t copied = 0;
    std::uint64_t failed = 0;
  };
  std::variant<Progress, Error, Finished> value;
};

struct HashJob {
  Receiver<ChecksumEvent> receiver;
  CancelFlag cancel;
};
struct SyncJob {
  Receiver<SyncEvent> receiver;
  CancelFlag cancel;  // set when the window closes: the pairs not yet begun are left alone
};
struct SidecarEvent {
  struct Done {
    std::uint64_t written = 0;
  };
  std::variant<Done> value;  // once, at the end
};
struct SidecarJob {
  Receiver<SidecarEvent> receiver;
  CancelFlag cancel;
};

// The compare window's state; move-only (it holds the workers' receiving ends).
struct CompareState {
  std::optional<std::uint64_t> sidecars_written;
  std::optional<CompareScan> scan_events;
  std::optional<SyncJob> sync_events;
  std::optional<HashJob> hash_events;
  std::optional<SidecarJob> sidecar_events;  // side-cars being written
  std::string left_root;
  std::string right_root;
  std::vector<CompareEntry> entries;  // the last completed scan, in path order
  // The entries before a rescan after a sync: an entry the new scan finds unchanged keeps the
  // action chosen for it.
  std::vector<CompareEntry> kept_choices;
  std::vector<std::pair<std::string, std::string>> sync_errors;  // (source path, message)
  std::uint64_t files_scanned = 0;
  std::uint64_t sync_copied = 0;
  std::uint64_t sync_total = 0;
  std::uint64_t hash_files_done = 0;
  std::uint64_t hash_files_total = 0;
  std::uint64_t hash_bytes_done = 0;
  std::uint64_t hash_bytes_total = 0;
  bool scanning = true;
  bool syncing = false;
  bool show_identical = false;
  CompareCriterion criterion = CompareCriterion::SizeAndDate;
  bool hashing = false;
  bool window_focused = false;  // the window had the keyboard in the last frame: the keys are its own
  std::function<void()> wake;   // asks for a frame when any of its workers sends; any thread
};

// A compare of the two folders as given, its scan started.
CompareState open_compare_state(std::string left_root, std::string right_root, std::function<void()> wake = {});
enum class RescanChoices : std::uint8_t { Reset, KeepUnchanged };
// Scans both roots again from an empty list; the criterion, the visibility of identical rows
// and the last sync's outcome stay. A previous scan goes on unheard. KeepUnchanged: rows found
// again with the same stamps on both sides keep their chosen action (the rescan after a sync).
void rescan_compare(CompareState& state, RescanChoices choices = RescanChoices::Reset);
// The actions of `before` (in path order) given to the entries of `after` that are unchanged.
void keep_unchanged_actions(std::vector<CompareEntry>& after, const std::vector<CompareEntry>& before);
// Cancels a running scan; the entries keep the last completed scan.
void cancel_compare_scan(CompareState& state);
// Applies every waiting scan event. True when a scan completed under the SHA-256 criterion,
// so that hashing is due.
bool drain_compare_scan(CompareState& state);

// Hashes both files of every two-sided entry on a worker; nothing while scanning or when no
// entry has two sides.
void start_compare_hashing(CompareState& state);
void cancel_compare_hashing(CompareState& state);

struct SyncPair {
  std::string root;  // the source: root and relative path
  std::string dest_root;
  std::string rel_path;
  std::optional<FileStamp> target{};  // what the compare saw at the destination; none: nothing
  bool operator==(const SyncPair&) const = default;
};
struct SyncCursor {
  std::span<const CompareEntry> entries;
  std::size_t next = 0;
};
// The pair of the next entry with an action, or nothing at the end.
std::optional<SyncPair> next_sync_copy(SyncCursor& cursor, const std::string& left_root, const std::string& right_root);

// Copies one file without ever leaving the destination root: every folder is reached from the
// root's descriptor without following links and created when missing; the content goes to a
// temporary sibling that takes the real name once whole, with the source's times and mode.
// Only a destination still as the compare saw it is written: absent (and a name taken meanwhile
// is never replaced), or the same size and time, and still the same file just before the copy
// takes its place; otherwise "changed since the compare". `before_naming` runs between the copy
// and its naming (a test's stand-in for another program saving meanwhile).
Status copy_within_roots(const SyncPair& pair, const std::function<void()>& before_naming = {});
// The sync thread's body: every pair in order until `cancel` is set, then exactly one Finished.
void copy_pairs_worker(std::vector<SyncPair> pairs, Sender<SyncEvent> sender, const std::atomic<bool>& cancel);
// Apply: starts a sync of every entry with an action; nothing when there is none.
void start_compare_sync(CompareState& state);

// The sync, hash and side-car events that have arrived, then the rescan a finished sync asks
// for and the hashing a scan completed under SHA-256 asks for. True while the window should
// repaint.
bool drain_compare_events(CompareState& state);

// Writes, on a worker, the side-car of every file with a digest, beside it within its root;
// `sidecars_written` takes the count of successes when it is done (0 at once when no file has
// a digest).
void start_compare_sidecars(CompareState& state);
struct SidecarItem {
  std::string root;
  std::string rel_path;
  Sha256Digest digest;
};
// The side-car writer's body: the count written before the end or `cancel`.
std::uint64_t write_sidecars(std::span<const SidecarItem> items, const std::atomic<bool>& cancel);

// How a verdict or a status line is coloured by the window.
enum class CompareTone : std::uint8_t { Accent, Weak, Warning, Failure, Success };

// The Status and Fingerprint columns of one row.
struct CompareVerdict {
  std::string status;
  std::string fingerprint;
  CompareTone tone = CompareTone::Weak;
  bool identical = false;  // the row hides while identical rows are not shown
};
// The verdict of a two-sided entry under the SHA-256 criterion.
CompareVerdict sha256_verdict(const CompareEntry& entry);
// The verdict of any entry under `criterion`.
CompareVerdict compare_verdict(const CompareEntry& entry, CompareCriterion criterion);
// compare_verdict(...).identical without building any text: digests compared as bytes.
bool entry_identical(const CompareEntry& entry, CompareCriterion criterion);
bool compare_row_shown(const CompareEntry& entry, CompareCriterion criterion, bool show_identical);

// Entries whose action is not None, hidden rows included.
std::size_t selected_actions(std::span<const CompareEntry> entries);

// What the window reads of all the entries in a frame, gathered in one pass: with 200,000
// entries each further pass costs as much as the rest of the frame.
struct CompareTally {
  std::vector<std::size_t> shown;  // the rows shown, as indices of the entries
  std::size_t selected = 0;        // as selected_actions
  std::size_t hashed = 0;          // the entries with at least one digest
};
CompareTally compare_tally(const CompareState& state);

struct CompareStatusLine {
  std::string text;
  CompareTone tone = CompareTone::Weak;
};
// The last sync's failures, else the side-cars written, else the number of actions selected.
CompareStatusLine compare_status_line(const CompareState& state, std::size_t selected);

bool compare_can_rescan(const CompareState& state);
bool compare_can_apply(const CompareState& state, std::size_t selected);
bool compare_can_write_sidecars(const CompareState& state, std::size_t hashed);

// What the compare window asks for in one frame.
struct CompareRequests {
  bool close = false;
  bool cancel_scan = false;
  bool cancel_hashing = false;
  bool rescan = false;
  bool apply = false;
  bool write_sidecars = false;
};
// Carries out one frame's requests in their fixed order; `before` is the criterion noted before
// the window was drawn. True when the window closes: every running job has been told to stop
// and the caller drops the state.
bool take_compare_requests(CompareState& state, const CompareRequests& requests, CompareCriterion before);

}  // namespace bl
