// Owns: reading a whole file and replacing a whole file so that a crash or a full disk never
// leaves it truncated. Does not: create folders or resolve links (a link is replaced itself).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/result.h"

namespace bl {

// The name of a temporary sibling of the file `name`: a dot, the name, then `tag`, leaving room
// for `reserved` more bytes the caller appends (random letters). A long name is cut at a
// character boundary so that the whole fits NAME_MAX. Every temporary sibling of the program
// (safe writes, downloads, syncs) is named here.
std::string temp_sibling_name(std::string_view name, std::string_view tag = {}, std::size_t reserved = 0);
// A fresh name on each call: temp_sibling_name(name, tag), this process's id and a dash, twelve
// random letters and digits, then `suffix`, the whole within NAME_MAX. For siblings made with
// O_EXCL, tried again on EEXIST. The id tells whose a sibling is once its maker was killed.
std::string random_sibling_name(std::string_view name, std::string_view tag, std::string_view suffix = {});
// `count` random lower-case letters and digits.
std::string random_letters(std::size_t count);

// The tag and suffix of each kind of temporary sibling start-up may remove.
struct SiblingShape {
  std::string_view tag;
  std::string_view suffix;
};
inline constexpr SiblingShape STAGED_SIBLING{".brisklane-", ".tmp"};  // a copy, restore or extraction
inline constexpr SiblingShape SYNCED_SIBLING{".brisklane-tmp-", ""};  // a sync's copy
inline constexpr SiblingShape DOWNLOAD_SIBLING{".", ""};              // a download
// True when `name` is exactly a temporary sibling that process `pid` named: random_sibling_name
// in one of the shapes above, or a safe write's sibling whose prefix ends in ".brisklane-tmp-{pid}".
bool is_temp_sibling_of(std::string_view name, pid_t pid);
// What write_file_atomic appends to the sibling's prefix: a dot and six random letters.
inline constexpr std::size_t ATOMIC_SUFFIX_BYTES = 7;

// How a safe write failed. `SiblingRefused`: the folder would not take a new file (no right to
// create one there), though the target itself may be writable. `Failed`: any other step; the
// target then keeps its previous content.
enum class AtomicFailure : std::uint8_t { SiblingRefused, Failed };
struct AtomicWriteError {
  AtomicFailure kind = AtomicFailure::Failed;
  std::string text;
};
using AtomicWrite = std::expected<void, AtomicWriteError>;

// Writes `content` to a temporary sibling, syncs it, gives it `mode` and renames it over
// `path`. On failure `path` keeps its previous content and the sibling is removed. The sibling
// is `sibling_prefix` (default temp_sibling_name of the file's name), a dot and six random
// letters, created exclusively; one whose prefix names its maker is listed for start-up first.
AtomicWrite try_write_file_atomic(const std::string& path, std::string_view content, mode_t mode = 0600,
                                  std::string_view sibling_prefix = {});
// The same, with the failure as its text.
Status write_file_atomic(const std::string& path, std::string_view content, mode_t mode = 0600,
                         std::string_view sibling_prefix = {});

// Removes the temporary siblings that a write_file_atomic of `path` left when the process was
// killed mid-write: regular files of this user named as that function names them, nothing else.
void remove_stale_siblings(const std::string& path);

// Writes all of `content` to `fd`, going on after a signal; a short write is a failure.
Status write_all(int fd, std::string_view content);
// Makes a rename or a new entry in `folder` durable; a folder that cannot be synced changes nothing.
void sync_folder(const std::string& folder);

// The whole content of a regular file (a folder or another kind of object is a failure).
Result<std::string> read_whole_file(const std::string& path);
// The rest of an open file, read from where it stands.
Result<std::string> read_open_file(int fd);

}  // namespace bl
