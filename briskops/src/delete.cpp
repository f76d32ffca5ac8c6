#include "briskops/delete_restore.h"

#include "core/os_error.h"
#include "core/paths.h"
#include "names.h"
#include "platform/walker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace bl {

namespace {

// The name up to its last dot; a leading dot alone, and "..", keep the whole name.
std::string file_stem(const std::string& name) {
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// The Recycle Bin's listing by item, and by former folder and name: matching each of many
// deleted paths is a lookup, not a search of the listing.
class BinIndex {
 public:
  explicit BinIndex(const std::vector<RecycleBinEntry>& listing) {
    for (const RecycleBinEntry& item : listing) {
      if (!item.id.empty()) by_id_.emplace(item.id, &item);
      const auto [latest, added] = latest_.try_emplace(key(item.original_parent, item.name), &item);
      if (!added) latest->second = later(latest->second, &item);
    }
  }
  const RecycleBinEntry* made(const std::string& id) const {
    const auto it = id.empty() ? by_id_.end() : by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
  }
  // The latest-deleted item named `name` from `parent` (or from `other_parent` when given).
  const RecycleBinEntry* latest(const std::string& parent, const std::string& other_parent,
                                const std::string& name) const {
    const RecycleBinEntry* best = latest_named(parent, name);
    return other_parent.empty() ? best : later(best, latest_named(other_parent, name));
  }

 private:
  static std::string key(const std::string& parent, const std::string& name) {
    return path_key(parent) + '\0' + name;  // no name or path holds a NUL
  }
  const RecycleBinEntry* latest_named(const std::string& parent, const std::string& name) const {
    const auto it = latest_.find(key(parent, name));
    return it == latest_.end() ? nullptr : it->second;
  }
  // The later deletion; on equal times the one listed later (both point into one listing).
  static const RecycleBinEntry* later(const RecycleBinEntry* a, const RecycleBinEntry* b) {
    if (a == nullptr || b == nullptr) return a == nullptr ? b : a;
    if (a->time_deleted != b->time_deleted) return a->time_deleted > b->time_deleted ? a : b;
    return std::max(a, b);
  }
  std::unordered_map<std::string, const RecycleBinEntry*> by_id_;    // the first listed
  std::unordered_map<std::string, const RecycleBinEntry*> latest_;  // by former folder and name
};

void send_done(const Sender<ProgressMessage>& progress, const std::string& path, std::uint64_t done,
               std::uint64_t total) {
  send_progress(progress, ProgressMessage::Progress{path, done, total, 0, 0});
}

}  // namespace

Status delete_permanently(const std::string& path) {
  // "link/", "link/." and "link/./" would resolve through the link: only the components count.
  std::string plain = path.starts_with('/') ? "/" : "";
  for (const auto part : path_components(path)) plain = plain.empty() ? std::string(part) : join_path(plain, part);
  if (plain.empty()) plain = ".";
  const int error = remove_tree_at(AT_FDCWD, plain.c_str());
  if (error != 0) return fail(os_error_text(error));
  return {};
}

std::vector<TrashedEntry> match_trashed(const std::vector<Recycled>& recycled,
                                        const std::vector<RecycleBinEntry>& listing) {
  const BinIndex bin(listing);
  std::vector<TrashedEntry> out;
  for (const auto& [path, made] : recycled) {
    const auto name = final_name(path);
    if (!has_parent(path) || !name) continue;
    if (const RecycleBinEntry* same_item = bin.made(made.id)) {
      out.push_back({path, *same_item});
      continue;
    }
    // The bin records the resolved folder, the path may go through a link.
    const std::string parent = parent_path(path);
    const RecycleBinEntry* found = bin.latest(parent, made.original_parent, *name);
    if (found == nullptr) found = bin.latest(parent, made.original_parent, file_stem(*name));
    if (found != nullptr) out.push_back({path, *found});
  }
  return out;
}

void run_delete(Sender<ProgressMessage> progress, Receiver<JobControl> control, std::vector<std::string> paths,
                DeleteMode mode, const RecycleBin& bin) {
  const std::uint64_t total = paths.size();
  std::uint64_t done = 0;
  std::uint64_t errors = 0;
  bool permanent_for_all = mode == DeleteMode::Permanent;
  bool skip_all = false;
  std::vector<Recycled> recycled;
  const auto delete_for_good = [&](const std::string& path) {
    if (auto deleted = delete_permanently(path)) {
      send_done(progress, path, ++done, total);
    } else {
      ++errors;
      send_progress(progress, ProgressMessage::Error{path, deleted.error()});
    }
  };

  // What went to the Recycle Bin is reported even when the job ends early, so it can be undone.
  const auto report_recycled = [&] {
    if (recycled.empty()) return;
    // A failed listing costs only the undo information.
    if (const auto listing = bin.list())
      send_progress(progress, ProgressMessage::Trashed{match_trashed(recycled, *listing)});
  };
  const auto cancelled = [&] {
    report_recycled();
    send_progress(progress, ProgressMessage::Cancelled{});
  };

  send_progress(progress, ProgressMessage::Planned{total, 0});
  for (const auto& path : paths) {
    if (check_cancelled(control)) return cancelled();
    if (permanent_for_all) {
      delete_for_good(path);
      continue;
    }
    const auto moved = bin.move_to(path);
    if (moved) {
      recycled.push_back({path, *moved});
      send_done(progress, path, ++done, total);
      continue;
    }
    if (skip_all) continue;
    send_progress(progress, ProgressMessage::TrashFailed{path, trash_error_text(moved.error())});
    const auto choice = wait_trash_choice(control);
    if (!choice || *choice == TrashFailureChoice::Cancel) return cancelled();
    switch (*choice) {
      case TrashFailureChoice::DeletePermanentlyAll:
        permanent_for_all = true;
        [[fallthrough]];
      case TrashFailureChoice::DeletePermanently:
        delete_for_good(path);
        break;
      case TrashFailureChoice::SkipAll:
        skip_all = true;
        break;
      case TrashFailureChoice::Skip:
      case TrashFailureChoice::Cancel:
        break;
    }
  }
  report_recycled();
  send_progress(progress, ProgressMessage::Finished{done, errors});
}

Job start_delete_job(std::vector<std::string> paths, DeleteMode mode) {
  const Text title = mode == DeleteMode::Permanent ? Text{"Permanent deletion", "Suppression definitive"}
                                                   : Text{"Moving to Recycle Bin", "Mise a la corbeille"};
  return start_job(title, [paths = std::move(paths), mode](Sender<ProgressMessage> progress,
                                                            Receiver<JobControl> control) mutable {
    run_delete(std::move(progress), std::move(control), std::move(paths), mode, system_recycle_bin());
  });
}

}  // namespace bl
