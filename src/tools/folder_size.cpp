#include "tools/folder_size.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/thread.h"
#include "platform/walker.h"

namespace bl {

namespace {

struct FolderSizeJob {
  std::string path;
  std::uint64_t id = 0;
  Sender<FolderSizeResult> sender;
  std::shared_ptr<std::atomic<unsigned>> in_flight;
  FolderSizer compute;
  std::function<void()> repaint;
};

// One result sent, then the slot freed, then a frame asked for, however the sizing ends.
void folder_size_worker(FolderSizeJob job) {
  FolderSize size{0, false};  // out of memory part way: a folder that cannot be read whole
  try {
    size = job.compute(job.path);
  } catch (...) {
  }
  job.sender.send(FolderSizeResult{std::move(job.path), size, job.id});
  job.in_flight->fetch_sub(1);
  job.repaint();
}

}  // namespace

FolderSizeCache::FolderSizeCache(std::function<void()> repaint_sink, FolderSizer sizer)
    : FolderSizeCache(channel<FolderSizeResult>(), std::move(repaint_sink), std::move(sizer)) {}

FolderSizeCache::FolderSizeCache(Ends ends, std::function<void()> repaint_sink, FolderSizer sizer)
    : sender(std::move(ends.first)),
      receiver(std::move(ends.second)),
      in_flight(std::make_shared<std::atomic<unsigned>>(0)),
      compute(std::move(sizer)),
      repaint(std::move(repaint_sink)) {}

std::optional<FolderSize> request_folder_size(FolderSizeCache& cache, const std::string& path) {
  std::string key = path_key(path);
  if (const auto found = cache.sizes.find(key); found != cache.sizes.end()) return found->second;
  // Only this thread adds to the count, so the test and the increment cannot race past the limit.
  if (cache.in_flight->load() >= MAX_FOLDER_SIZE_WORKERS) {
    ++cache.version;  // asked again on a later frame
    return std::nullopt;
  }
  cache.sizes.emplace(key, std::nullopt);
  cache.jobs.insert_or_assign(key, ++cache.last_job);
  cache.in_flight->fetch_add(1);
  FolderSizeJob job{std::move(key), cache.last_job, cache.sender, cache.in_flight,
                    cache.compute ? cache.compute : FolderSizer(compute_folder_size), cache.repaint.for_worker()};
  spawn_detached([job = std::move(job)]() mutable { folder_size_worker(std::move(job)); });
  return std::nullopt;
}

std::optional<FolderSize> known_folder_size(const FolderSizeCache& cache, const std::string& path) {
  const auto found = cache.sizes.find(path_key(path));
  return found == cache.sizes.end() ? std::nullopt : found->second;
}

void drain_folder_sizes(FolderSizeCache& cache) {
  take_waiting(cache.receiver, [&](FolderSizeResult& result) {
    const auto awaited = cache.jobs.find(result.path);
    if (awaited == cache.jobs.end() || awaited->second != result.job) return;  // counted before a change
    cache.jobs.erase(awaited);
    cache.sizes.insert_or_assign(std::move(result.path), result.size);
    ++cache.version;
  });
}

void forget_folder_size(FolderSizeCache& cache, const std::string& folder, ForgetBelow below) {
  const std::string key = path_key(folder);
  const auto drop = [&](const std::string& path) {
    return path_within(key, path) || (below == ForgetBelow::Yes && path_within(path, key));
  };
  const std::size_t before = cache.sizes.size();
  std::erase_if(cache.sizes, [&](const auto& item) { return drop(item.first); });
  std::erase_if(cache.jobs, [&](const auto& item) { return drop(item.first); });
  if (cache.sizes.size() != before) ++cache.version;
}

void forget_all_folder_sizes(FolderSizeCache& cache) {
  if (cache.sizes.empty()) return;
  cache.sizes.clear();
  cache.jobs.clear();
  ++cache.version;
}

namespace {

// A folder on another device than the folder holding it is the root of another disk (a pane at
// "/" lists /proc and /sys): it is a leaf, as a mount point met inside a walk is.
bool roots_another_disk(const std::string& path) {
  const int fd = open_folder(path);
  if (fd < 0) return false;
  struct stat self {};
  struct stat parent {};
  const bool other = ::fstat(fd, &self) == 0 && ::fstatat(fd, "..", &parent, 0) == 0 && self.st_dev != parent.st_dev;
  ::close(fd);
  return other;
}

}  // namespace

FolderSize compute_folder_size(const std::string& path) {
  if (roots_another_disk(path)) return {};
  FolderSize total;
  WalkVisitor visit;
  // A folder's own entry adds nothing, a mount point's neither (the walk does not enter it).
  visit.entry = [&](const WalkEntry& e) {
    if (e.kind != EntryKind::Folder) total.bytes += static_cast<std::uint64_t>(e.st.st_size);
    return WalkAnswer::Continue;
  };
  // A folder met again through a bind mount is counted once already; anything else unread is missing.
  visit.error = [&](const WalkError& e) {
    if (e.what != WalkFailure::Loop) total.complete = false;
    return WalkAnswer::Continue;
  };
  if (!walk(path, visit)) total.complete = false;
  return total;
}

}  // namespace bl
