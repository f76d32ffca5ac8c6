// Owns: the folder-size cache of the panes: sizes of local folders computed on worker
// threads, at most MAX_FOLDER_SIZE_WORKERS at once, kept for the life of the process.
// Does not: draw, refresh a known size, or cross into other disks (a mount point below the
// folder counts 0, as in the disk usage scan).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/channel.h"
#include "core/repaint_gate.h"

namespace bl {

inline constexpr unsigned MAX_FOLDER_SIZE_WORKERS = 3;

struct FolderSizeResult {
  std::string path;  // the cache's key
  std::uint64_t size = 0;
};

// Computes one folder's total; runs on a worker thread. Tests put slow fakes here.
using FolderSizer = std::function<std::uint64_t(const std::string& path)>;

// UI thread only, except the count, which workers lower after sending.
struct FolderSizeCache {
  // `repaint` is asked for by every worker once its result is sent; any thread.
  explicit FolderSizeCache(std::function<void()> repaint = nullptr, FolderSizer compute = nullptr);

  Sender<FolderSizeResult> sender;
  Receiver<FolderSizeResult> receiver;
  // By path_key; present without a size while a worker computes it.
  std::unordered_map<std::string, std::optional<std::uint64_t>> sizes;
  std::shared_ptr<std::atomic<unsigned>> in_flight;
  FolderSizer compute;  // compute_folder_size unless given
  // Raised when a size arrives or a request finds no free slot: what the panes sort by moved.
  std::uint64_t version = 0;
  RepaintGate repaint;

 private:
  using Ends = std::pair<Sender<FolderSizeResult>, Receiver<FolderSizeResult>>;
  FolderSizeCache(Ends ends, std::function<void()> repaint, FolderSizer compute);
};

inline FolderSizeCache new_folder_size_cache(std::function<void()> repaint = nullptr) {
  return FolderSizeCache(std::move(repaint));
}

// The known size; none while computing, and on a miss, when a worker slot is free, the path
// is stored as computing and a worker started. With every slot taken nothing is stored: a
// later frame asks again.
std::optional<std::uint64_t> request_folder_size(FolderSizeCache& cache, const std::string& path);

// Stores every waiting result under its path.
void drain_folder_sizes(FolderSizeCache& cache);

// The logical sizes of the files and links below `path` summed, links not followed, folders
// of other devices not entered; 0 when it cannot be listed or is itself the root of another
// device than its parent's (a mount point), unreadable entries skipped.
std::uint64_t compute_folder_size(const std::string& path);

}  // namespace bl
