// Owns: the Recycle Bin (the freedesktop.org Trash): moving a path into it, listing its
// items with their former folders and deletion times, restoring one item.
// Does not: ask the user anything, or delete anything permanently.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bl {

// One item inside the Recycle Bin.
struct RecycleBinEntry {
  std::string id;               // the item's info file: <trash folder>/info/<NAME>.trashinfo
  std::string name;             // last component of the path it was deleted from
  std::string original_parent;  // the folder it was deleted from
  std::int64_t time_deleted = 0;  // seconds since 1970-01-01 UTC

  bool operator==(const RecycleBinEntry&) const = default;
};

enum class TrashErrorKind {
  Unspecified,       // `detail` describes it
  Os,                // `code` is the errno, `path` what it concerns (may be empty)
  Root,              // the path has no parent folder
  WorkingFolder,     // a relative path, and the working folder cannot be read (`code`)
  ParentUnresolved,  // `path` is the parent folder that cannot be resolved (`code`)
  TargetExists,      // `path` is the restore target that is taken
};

struct TrashError {
  TrashErrorKind kind = TrashErrorKind::Unspecified;
  int code = 0;
  std::string path;
  std::string detail;
};

template <class T>
using TrashResult = std::expected<T, TrashError>;

// "Recycle Bin operation failed: " and the failure's kind and fields; English only.
std::string trash_error_text(const TrashError& error);

// Moves one path (a relative one is taken against the working folder) into the trash of
// its file system: the home trash for the home file system, else the mount's own trash.
// Refuses roots, paths inside a trash folder, and mounts without a usable trash. Gives the
// item it made, as list_trash lists it.
TrashResult<RecycleBinEntry> move_to_trash(std::string_view path);

// Every item of every trash folder in use, ordered by trash folder then info file name.
TrashResult<std::vector<RecycleBinEntry>> list_trash();

// Puts one item back at original_parent/name. Refuses a taken target; a former folder
// that is gone is an error and is not recreated.
TrashResult<void> restore_from_trash(const RecycleBinEntry& entry);

// The three operations as a table, so that workers can run against a fake Recycle Bin.
struct RecycleBin {
  std::function<TrashResult<RecycleBinEntry>(std::string_view path)> move_to;
  std::function<TrashResult<std::vector<RecycleBinEntry>>()> list;
  std::function<TrashResult<void>(const RecycleBinEntry& entry)> restore;
};

RecycleBin system_recycle_bin();

}  // namespace bl
