/*
 * Turns the watcher's reports into an answer for each pane: list the folder again, or update just
 * these entries. The watcher callback records changes in the shared ChangeMap and asks for a look
 * through check_after; folder_changes later empties the map for the shown folders. sync_watches
 * keeps the set of watches in step with the panes and renews those that ended. Map access goes
 * through the map's mutex, which the helpers take themselves, so they must not be called with it
 * held.
 */
#include "pane/dir_watch.h"

#include <algorithm>
#include <utility>

#include "core/paths.h"
#include "platform/inotify_watch.h"

namespace bl {

namespace {

// A clock that reads earlier than a recorded instant counts as no time passed.
WatchTime::duration since(WatchTime then, WatchTime now) { return now > then ? now - then : WatchTime::duration{}; }

bool contains_folder(const std::vector<std::string>& folders, std::string_view folder) {
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return same_path(f, folder); });
}

}  // namespace

// An absolute path puts "/" before each part after the root, a relative one only between parts:
// "/home/u/" becomes "/home/u", while "a/b" stays "a/b".
std::string watch_key(std::string_view path) {
  const std::string text = display_text(path);
  const auto parts = path_components(text);
  const bool absolute = !parts.empty() && parts.front() == "/";
  std::string key;
  for (std::size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
    if (absolute || !key.empty()) key += '/';
    key += parts[i];
  }
  return key;
}

// A path is recorded in both roles because a report does not say whether it names a shown folder
// or something inside one. Keys that match no shown folder are dropped by folder_changes.
void dir_watch_handler(ChangeMap& changes, const CheckAfter& check_after, const std::vector<std::string>& paths,
                       WatchTime now) {
  std::vector<std::pair<std::string, std::string>> entries;  // folder key, entry name
  std::vector<std::string> folders;
  entries.reserve(paths.size());
  folders.reserve(paths.size());
  for (const auto& path : paths) {
    if (has_parent(path)) entries.emplace_back(watch_key(parent_path(path)), file_name(path));
    folders.push_back(watch_key(path));
  }
  const auto changed = [&](std::string key) {
    // A repeated change moves only `last`; `first` stays, so dir_changed can measure the whole
    // burst.
    const auto [entry, inserted] = changes.entries.try_emplace(std::move(key), ChangeTimes{now, now});
    if (!inserted) entry->second.last = now;
  };
  {
    std::lock_guard lock(changes.mutex);
    for (auto& key : folders) changed(std::move(key));
    for (auto& [key, name] : entries) {
      std::vector<std::string>& names = changes.names[key];
      names.push_back(std::move(name));
      // So many at once: listing the folder again costs less than stat'ing each.
      if (names.size() > MAX_CHANGED_ENTRIES) {
        // The erase destroys the list `names` refers to, and `key` is moved from only afterwards.
        // Later names in this batch may start a new list, which take_names discards while the
        // folder's entry is pending.
        changes.names.erase(key);
        changed(std::move(key));
      }
    }
  }
  if (check_after) check_after(entries.empty() ? CHANGE_CHECK_DELAY : ENTRY_CHECK_DELAY);
}

void dir_watch_ended(ChangeMap& changes, const CheckAfter& check_after, const std::vector<std::string>& folders,
                     WatchTime now) {
  {
    // This lock must end before dir_watch_handler, which takes the same non-recursive mutex.
    std::lock_guard lock(changes.mutex);
    changes.ended.insert(changes.ended.end(), folders.begin(), folders.end());
  }
  dir_watch_handler(changes, check_after, folders, now);
}

DirWatch create_dir_watch(CheckAfter check_after) {
  DirWatch watch;
  watch.check_after = check_after;
  // The callback shares ownership of the map and does not refer to `watch`, so it stays valid once
  // `watch` is returned.
  auto started = start_inotify_watcher([changes = watch.changes, check_after](const InotifyBatch& batch) {
    const WatchTime now = std::chrono::steady_clock::now();
    if (!batch.changed.empty()) dir_watch_handler(*changes, check_after, batch.changed, now);
    if (!batch.ended.empty()) dir_watch_ended(*changes, check_after, batch.ended, now);
  });
  if (!started) return watch;
  std::shared_ptr<InotifyWatcher> inotify = std::move(*started);
  watch.watcher = FolderWatcher{
      [inotify](const std::string& folder) { return inotify_watch(*inotify, folder); },
      [inotify](const std::string& folder) { inotify_unwatch(*inotify, folder); },
  };
  return watch;
}

// Changes at 0 and 300 ms settle at 700 ms (400 quiet); changes every 100 ms without pause give
// true at 2000 ms, and the next one starts a new burst.
bool dir_changed(DirWatch& watch, std::string_view folder, WatchTime now) {
  const std::string key = watch_key(folder);
  {
    std::lock_guard lock(watch.changes->mutex);
    const auto found = watch.changes->entries.find(key);
    if (found == watch.changes->entries.end()) return false;
    const ChangeTimes times = found->second;
    if (since(times.last, now) >= CHANGE_QUIET_TIME || since(times.first, now) >= CHANGE_BURST_LIMIT) {
      watch.changes->entries.erase(found);
      return true;
    }
  }
  if (watch.check_after) watch.check_after(CHANGE_QUIET_TIME);
  return false;
}

void sync_watches(DirWatch& watch, const std::optional<std::string>& left, const std::optional<std::string>& right) {
  if (!watch.watcher) return;
  std::vector<std::string> ended;
  {
    std::lock_guard lock(watch.changes->mutex);
    ended = std::exchange(watch.changes->ended, {});
  }
  // Ended watches leave the list without an unwatch call; if they stayed, the last loop would take
  // them as still watched and skip them.
  std::erase_if(watch.watched, [&](const std::string& folder) { return contains_folder(ended, folder); });
  std::vector<std::string> wanted;
  for (const auto* folder : {&left, &right})
    if (*folder && !contains_folder(wanted, **folder)) wanted.push_back(**folder);
  std::erase_if(watch.watched, [&](const std::string& folder) {
    if (contains_folder(wanted, folder)) return false;
    watch.watcher->unwatch(folder);
    return true;
  });
  // A failed folder is forgotten once no pane shows it, so showing it again makes a new attempt.
  std::erase_if(watch.watch_failed, [&](const std::string& folder) { return !contains_folder(wanted, folder); });
  for (auto& folder : wanted) {
    if (contains_folder(watch.watched, folder) || contains_folder(watch.watch_failed, folder)) continue;
    auto& into = watch.watcher->watch(folder) ? watch.watched : watch.watch_failed;
    into.push_back(std::move(folder));
  }
}

namespace {

// The changed entries of a shown folder; dropped while the folder itself waits to be re-listed.
std::vector<std::string> take_names(ChangeMap& changes, const std::string& key, bool relisted) {
  const auto found = changes.names.find(key);
  if (found == changes.names.end()) return {};
  std::vector<std::string> names = std::move(found->second);
  changes.names.erase(found);
  // Names are removed from the map even when not returned, as the coming listing covers them.
  // `relisted` is needed too, since dir_changed has already erased the entry when it returned
  // true.
  if (relisted || changes.entries.contains(key)) return {};
  return names;
}

}  // namespace

FolderChanges folder_changes(DirWatch& watch, const std::optional<std::string>& left,
                             const std::optional<std::string>& right, WatchTime now) {
  FolderChanges out;
  out.left = left && dir_changed(watch, *left, now);
  const bool same = left && right && same_path(*left, *right);
  // A second test of the same folder would find the entry already erased and report no change for
  // the right pane.
  if (right) out.right = same ? out.left : dir_changed(watch, *right, now);
  // Keys of folders not shown now are never read: a folder shown later starts afresh
  // (forget_changes), so they are dropped rather than left to pile up during long copies.
  const std::string left_key = left ? watch_key(*left) : std::string();
  const std::string right_key = right ? watch_key(*right) : std::string();
  // A missing pane has the empty key, which is also the key of "/"; the checks on `left` and
  // `right` keep it from matching the root folder.
  const auto shown = [&](const std::string& key) { return (left && key == left_key) || (right && key == right_key); };
  std::lock_guard lock(watch.changes->mutex);
  if (left) out.left_names = take_names(*watch.changes, left_key, out.left);
  if (same) out.right_names = out.left_names;
  else if (right) out.right_names = take_names(*watch.changes, right_key, out.right);
  std::erase_if(watch.changes->entries, [&](const auto& entry) { return !shown(entry.first); });
  std::erase_if(watch.changes->names, [&](const auto& entry) { return !shown(entry.first); });
  return out;
}

// `ended` is left alone, so sync_watches can still renew a watch that ended.
void forget_changes(DirWatch& watch, std::string_view folder) {
  const std::string key = watch_key(folder);
  std::lock_guard lock(watch.changes->mutex);
  watch.changes->entries.erase(key);
  watch.changes->names.erase(key);
}

bool is_watched(const DirWatch& watch, std::string_view folder) { return contains_folder(watch.watched, folder); }

bool watcher_trusted(const DirWatch& watch, std::string_view folder, const std::vector<DriveInfo>& drives) {
  return is_watched(watch, folder) && !on_network_drive(folder, drives);
}

}  // namespace bl
