// Owns: one inotify instance, its table of watched folders and its reader thread.
// Does not: watch recursively, debounce, or decide what a change means.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace bl {

// The decoding of one read() of struct inotify_event records.
struct InotifyBatch {
  std::vector<std::string> changed;
  std::vector<int> ended_watches;    // removed by the kernel (folder gone, unmounted)
  std::vector<std::string> ended;    // the folder texts of those watches, no longer watched
};

// Called on the reader thread with what one read brought: the changed paths (a folder's entry
// as folder/name, the folder itself when it changed, every watched folder after a queue
// overflow; read-only access is never reported) and the folders whose watch ended.
using InotifyHandler = std::function<void(const InotifyBatch& batch)>;

struct InotifyShared;

// Stops the reader thread on destruction; the handler is not called after that.
struct InotifyWatcher {
  std::shared_ptr<InotifyShared> shared;
  InotifyWatcher() = default;
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;
  ~InotifyWatcher();
};

Result<std::unique_ptr<InotifyWatcher>> start_inotify_watcher(InotifyHandler handler);

// Watches the folder itself and its direct entries. Two texts naming the same folder share
// one kernel watch, kept until both are unwatched.
Status inotify_watch(InotifyWatcher& watcher, const std::string& folder);
void inotify_unwatch(InotifyWatcher& watcher, const std::string& folder);

// The folder texts behind each watch descriptor.
using WatchTable = std::map<int, std::vector<std::string>>;

// Decodes one read() of struct inotify_event records.
InotifyBatch decode_inotify_events(std::span<const std::byte> bytes, const WatchTable& table);

}  // namespace bl
