/*
 * Reports changes in watched folders from one inotify descriptor, read by a detached thread.
 * Callers add and remove folders in a table keyed by watch descriptor; the thread decodes each
 * read against that table under the same mutex, then calls the handler. The watcher and the thread
 * share ownership of the state, and an eventfd tells the thread to end.
 */
#include "platform/inotify_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/paths.h"
#include "core/thread.h"

namespace bl {

struct InotifyShared {
  int inotify_fd = -1;
  int stop_fd = -1;
  InotifyHandler handler;
  std::mutex mutex;  // guards table, finished
  WatchTable table;
  bool finished = false;
  std::condition_variable finished_cv;

  // Runs when the last owner lets go, the watcher or the reader thread, so neither descriptor
  // closes while the thread still uses it.
  ~InotifyShared() {
    if (inotify_fd >= 0) close(inotify_fd);
    if (stop_fd >= 0) close(stop_fd);
  }
};

namespace {

// Changes of content, names and metadata; opening and reading are left out.
constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

void reader_loop(const std::shared_ptr<InotifyShared>& shared) {
  alignas(inotify_event) std::array<std::byte, 64 * 1024> buffer;
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{shared->inotify_fd, POLLIN, 0}, pollfd{shared->stop_fd, POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the inotify descriptor, so a stop wins over events still queued.
    if (fds[1].revents != 0) return;
    const ssize_t got = read(shared->inotify_fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    InotifyBatch batch;
    {
      std::lock_guard lock(shared->mutex);
      batch = decode_inotify_events(std::span(buffer.data(), static_cast<std::size_t>(got)), shared->table);
      for (int wd : batch.ended_watches) shared->table.erase(wd);
    }
    // Called with the mutex released, so the handler may itself call inotify_watch or
    // inotify_unwatch.
    if (!batch.changed.empty() || !batch.ended.empty()) shared->handler(batch);
  }
}

}  // namespace

InotifyWatcher::~InotifyWatcher() {
  if (!shared) return;
  const std::uint64_t one = 1;
  if (write(shared->stop_fd, &one, sizeof one) != sizeof one) return;  // cannot stop: leave it running
  std::unique_lock lock(shared->mutex);
  // Waits for a handler call in progress to return; on the reader thread itself this would wait
  // forever.
  shared->finished_cv.wait(lock, [&] { return shared->finished; });
}

Result<std::unique_ptr<InotifyWatcher>> start_inotify_watcher(InotifyHandler handler) {
  auto shared = std::make_shared<InotifyShared>();
  shared->handler = std::move(handler);
  // Non-blocking, so a read that finds nothing gives EAGAIN and the loop goes back to poll, where
  // a stop is seen.
  shared->inotify_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (shared->inotify_fd < 0) return fail(std::string("inotify: ") + std::strerror(errno));
  shared->stop_fd = eventfd(0, EFD_CLOEXEC);
  if (shared->stop_fd < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
  spawn_detached([shared] {
    reader_loop(shared);
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    shared->finished_cv.notify_all();
  });
  auto watcher = std::make_unique<InotifyWatcher>();
  watcher->shared = std::move(shared);
  return watcher;
}

Status inotify_watch(InotifyWatcher& watcher, const std::string& folder) {
  auto& shared = *watcher.shared;
  // Held across the kernel call and the table entry, so the reader cannot decode an event of the
  // new watch before its folder is listed.
  std::lock_guard lock(shared.mutex);
  const int wd = inotify_add_watch(shared.inotify_fd, folder.c_str(), WATCH_MASK);
  if (wd < 0) return fail(folder + ": " + std::strerror(errno));
  // The kernel gives the same descriptor for a folder already watched, so a second text joins the
  // first; the same text added twice takes two unwatches.
  shared.table[wd].push_back(folder);
  return {};
}

void inotify_unwatch(InotifyWatcher& watcher, const std::string& folder) {
  auto& shared = *watcher.shared;
  std::lock_guard lock(shared.mutex);
  for (auto it = shared.table.begin(); it != shared.table.end(); ++it) {
    auto& folders = it->second;
    const auto found = std::find(folders.begin(), folders.end(), folder);
    if (found == folders.end()) continue;
    folders.erase(found);
    if (folders.empty()) {
      // The kernel answers with an IN_IGNORED record; by the time it is decoded the descriptor has
      // left the table, so no ended folder is reported.
      inotify_rm_watch(shared.inotify_fd, it->first);
      shared.table.erase(it);
    }
    return;
  }
}

InotifyBatch decode_inotify_events(std::span<const std::byte> bytes, const WatchTable& table) {
  InotifyBatch batch;
  std::size_t pos = 0;
  while (pos + sizeof(inotify_event) <= bytes.size()) {
    inotify_event event;
    std::memcpy(&event, bytes.data() + pos, sizeof event);
    const char* name = reinterpret_cast<const char*>(bytes.data() + pos + sizeof event);
    const std::size_t name_room = std::min<std::size_t>(event.len, bytes.size() - pos - sizeof event);
    pos += sizeof event + event.len;
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost: every watched folder may have changed.
      for (const auto& [wd, folders] : table) batch.changed.insert(batch.changed.end(), folders.begin(), folders.end());
      continue;
    }
    const auto found = table.find(event.wd);
    if (found == table.end()) continue;
    if (event.mask & IN_IGNORED) {
      batch.ended_watches.push_back(event.wd);
      batch.ended.insert(batch.ended.end(), found->second.begin(), found->second.end());
      continue;
    }
    // The kernel pads names with NULs: "a.txt" in a record with len 16 gives five characters. With
    // len 0 the entry is empty and the folder itself is reported.
    const std::string entry(name, strnlen(name, name_room));
    for (const auto& folder : found->second) batch.changed.push_back(entry.empty() ? folder : join_path(folder, entry));
  }
  return batch;
}

}  // namespace bl
