// Owns: watching the folders the panes show, the change map the watcher thread fills, and
// the debounced change test. Does not: list folders or decide when an unwatched one is polled.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "pane/drives.h"

namespace bl {

using WatchTime = std::chrono::steady_clock::time_point;

// Settled once this long passed without a further change...
inline constexpr std::chrono::milliseconds CHANGE_QUIET_TIME{400};
// ...or once a burst has gone on this long.
inline constexpr std::chrono::milliseconds CHANGE_BURST_LIMIT{2000};
// Look asked for by the watcher thread after it records a change of a folder itself.
inline constexpr std::chrono::milliseconds CHANGE_CHECK_DELAY{450};
// Look asked for after a change of entries: they are put in place at once, not re-listed.
inline constexpr std::chrono::milliseconds ENTRY_CHECK_DELAY{5};
// Past this many changed entries of one folder not yet taken, the folder is re-listed instead.
inline constexpr std::size_t MAX_CHANGED_ENTRIES = 100'000;

struct ChangeTimes {
  WatchTime first;
  WatchTime last;
};

// Written by the watcher thread, read and emptied on the UI thread; locked only briefly.
struct ChangeMap {
  std::mutex mutex;
  // Folders that changed themselves (or whose events were lost): re-listed once settled.
  std::unordered_map<std::string, ChangeTimes> entries;  // by watch_key
  std::vector<std::string> ended;  // folders whose watch the system ended (deleted, unmounted)
  // Names of the entries that changed in a folder, by the folder's watch_key, in report order.
  std::unordered_map<std::string, std::vector<std::string>> names;
};

// Asks the UI for a logic step without a frame after the delay; callable from any thread. A
// change is only drawn once a listing or a stat shows what it changed (most show nothing: a
// copy's temporary sibling, a file written again with the same row).
using CheckAfter = std::function<void(std::chrono::milliseconds)>;

// Non-recursive watch requests, answered synchronously (inotify, or a fake in tests).
struct FolderWatcher {
  std::function<Status(const std::string& folder)> watch;
  std::function<void(const std::string& folder)> unwatch;
};

struct DirWatch {
  std::optional<FolderWatcher> watcher;  // none: nothing is ever watched
  CheckAfter check_after;
  std::vector<std::string> watched;
  std::vector<std::string> watch_failed;  // not tried again while still shown
  std::shared_ptr<ChangeMap> changes = std::make_shared<ChangeMap>();
};

// The path normalised by components (invalid UTF-8 replaced), trailing "/" removed; case is
// kept on this case-sensitive system. "/" gives "".
std::string watch_key(std::string_view path);

// Records one watcher report at `now`: each path as a changed entry of its parent folder and as
// a changed folder itself; then asks for a look ENTRY_CHECK_DELAY later (CHANGE_CHECK_DELAY
// when only folders changed themselves).
void dir_watch_handler(ChangeMap& changes, const CheckAfter& check_after, const std::vector<std::string>& paths,
                       WatchTime now);

// Records that the watches of `folders` ended: each counts as changed (its pane lists it again)
// and sync_watches watches it afresh.
void dir_watch_ended(ChangeMap& changes, const CheckAfter& check_after, const std::vector<std::string>& folders,
                     WatchTime now);

// A watch over inotify feeding `changes` of the result; without inotify, one with no watcher.
DirWatch create_dir_watch(CheckAfter check_after);

// True once the folder's burst has settled (the entry is then forgotten); while it settles,
// false and a look asked for in CHANGE_QUIET_TIME.
bool dir_changed(DirWatch& watch, std::string_view folder, WatchTime now);

// Points the watcher at exactly the shown local folders (left first); call every frame. A folder
// whose watch ended is watched again, or counts as failed when it cannot be.
void sync_watches(DirWatch& watch, const std::optional<std::string>& left, const std::optional<std::string>& right);

struct FolderChanges {
  bool left = false;  // re-list the whole folder
  bool right = false;
  // Entries that changed since the last frame, to be put in place; none while a re-listing is due.
  std::vector<std::string> left_names;
  std::vector<std::string> right_names;
};

// The change test of both panes' active local folders; one folder shown twice is tested once.
FolderChanges folder_changes(DirWatch& watch, const std::optional<std::string>& left,
                             const std::optional<std::string>& right, WatchTime now);

// Drops what was recorded for a folder before a pane came to show it.
void forget_changes(DirWatch& watch, std::string_view folder);

bool is_watched(const DirWatch& watch, std::string_view folder);

// Changes of the folder arrive by the watcher; anything else must be polled (no watch, or a
// network drive whose other clients' changes are never reported).
bool watcher_trusted(const DirWatch& watch, std::string_view folder, const std::vector<DriveInfo>& drives);

}  // namespace bl
