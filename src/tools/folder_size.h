// Owns: the folder-size cache of the panes: sizes of local folders computed on worker
// threads, at most MAX_FOLDER_SIZE_WORKERS at once, kept until a change is seen in the folder.
// Does not: draw, watch folders (the caller says what changed), or cross into other disks (a mount point below the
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
#include "core/format.h"
#include "core/repaint_gate.h"

namespace bl {

inline constexpr unsigned MAX_FOLDER_SIZE_WORKERS = 3;

struct FolderSizeResult {
  std::string path;  // the cache's key
  FolderSize size;
  std::uint64_t job = 0;  // which worker: a result of one started before a change is dropped
};

// Computes one folder's total; runs on a worker thread. Tests put slow fakes here.
using FolderSizer = std::function<FolderSize(const std::string& path)>;

// UI thread only, except the count, which workers lower after sending.
struct FolderSizeCache {
  // `repaint` is asked for by every worker once its result is sent; any thread.
  explicit FolderSizeCache(std::function<void()> repaint = nullptr, FolderSizer compute = nullptr);

  Sender<FolderSizeResult> sender;
  Receiver<FolderSizeResult> receiver;
  // By path_key; present without a size while a worker computes it.
  std::unordered_map<std::string, std::optional<FolderSize>> sizes;
  std::unordered_map<std::string, std::uint64_t> jobs;  // the worker whose result a key awaits
  std::uint64_t last_job = 0;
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
std::optional<FolderSize> request_folder_size(FolderSizeCache& cache, const std::string& path);

// The size known for `path`, asking nothing.
std::optional<FolderSize> known_folder_size(const FolderSizeCache& cache, const std::string& path);

// Stores every waiting result under its path, but those of workers started before the path's
// size was forgotten.
void drain_folder_sizes(FolderSizeCache& cache);

enum class ForgetBelow : std::uint8_t { No, Yes };
// A change seen in `folder` (its watch, Refresh): its size and those of every folder holding
// it are dropped, and with ForgetBelow::Yes those of the folders below it too; each is computed
// again when next asked for.
void forget_folder_size(FolderSizeCache& cache, const std::string& folder, ForgetBelow below = ForgetBelow::No);
// Every size dropped (an operation ended: it may have written anywhere).
void forget_all_folder_sizes(FolderSizeCache& cache);

// The logical sizes of the files and links below `path` summed, links not followed, folders
// of other devices not entered; 0 when it is itself the root of another device than its
// parent's (a mount point). Incomplete when it, or anything below it, cannot be read.
FolderSize compute_folder_size(const std::string& path);

}  // namespace bl
