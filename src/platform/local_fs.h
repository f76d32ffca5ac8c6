// Owns: the local file-system calls made for the user outside the jobs: the is-folder check,
// what undo looks at, the changes that must never replace what is already there (a new
// folder, a new empty file, a rename) and the removals undo makes. Only paths of the local
// disk come here, never a remote or archive pseudo-path.
// Does not: copy, move across file systems or delete items (the copy engine and the trash do).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace bl {

// Whether `path` names a folder, a link to one included; false for an empty path.
bool is_folder(const std::string& path);

// What the checks before a change ask of an item.
struct ItemInfo {
  bool is_folder = false;
  std::uint64_t size = 0;
};
// Links::Follow: what a symbolic link names (a dangling link is no item); NoFollow: the link.
enum class Links { Follow, NoFollow };
std::optional<ItemInfo> item_info(const std::string& path, Links links);

// The absolute path with every link, "." and ".." resolved; none (errno set) when some part
// is missing or cannot be read.
std::optional<std::string> real_path(const std::string& path);

// The names in `folder`, without "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> folder_names(const std::string& folder);

// Whether `path` finds `item` itself under another spelling of its name, as a disk that folds
// case does: the same folder, the two names equal under the case fold (lower_text), and no entry
// named exactly `path` listed there. Asks the disk only when the names fold alike.
bool other_spelling_of(const std::string& path, const std::string& item);

// 0, or the errno of renaming `from` to `to` without ever replacing `to` (EEXIST when the
// name is taken). Where the file system lacks RENAME_NOREPLACE a file goes by hard link and
// unlink; a folder, or a file where there are no hard links either (exFAT through FUSE), is
// renamed after checking that the name is free (or names the same item: a change of case).
int rename_no_replace(const std::string& from, const std::string& to);

// The same for a file `from` of the open folder `folder` taking the name `to` in that folder.
int rename_file_no_replace_at(int folder, const std::string& from, const std::string& to);

// rename_no_replace with its failure as the system's text.
Status rename_no_replace_status(const std::string& from, const std::string& to);

Status create_folder(const std::string& path);

// Never opens, truncates or replaces an existing entry, a link included.
Status create_empty_file(const std::string& path);

// Removes an empty folder; a folder that holds anything stays.
Status remove_empty_folder(const std::string& path);
// Removes a file or link (never what a link names).
Status remove_file(const std::string& path);

}  // namespace bl
