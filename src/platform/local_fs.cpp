/*
 * Wraps single POSIX calls on local paths so that a failure comes back as a value: an empty
 * result, an errno number or a Status with the system's text. The two no-replace renames step down
 * from renameat2 to hard link and unlink, then to a check and a plain rename, moving on only when
 * the error says a way is not supported. The path version also lets through a change of case of
 * the item itself, which it settles by listing the folder.
 */
#include "platform/local_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/unicode.h"

namespace bl {

namespace {

// These errors say that the call or its flag is not supported here; another one, such as EEXIST,
// is a real answer and must not lead to a fallback.
bool flag_unknown(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The file system makes no hard links (EPERM is what FUSE gives for a missing link call).
bool links_unknown(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// Reads errno, so the system call has to be the argument itself, with nothing run in between that
// could set errno.
Status errno_status(int result) {
  if (result != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

bool other_spelling_of(const std::string& path, const std::string& item) {
  if (path == item || !same_path(parent_path(path), parent_path(item))) return false;
  const std::string name = file_name(path);
  if (lower_text(name) != lower_text(file_name(item))) return false;
  // Relies on folder_names being sorted. With only "a.txt" listed, asking for "A.txt" gives true;
  // with both listed they are two items and the answer is false.
  return !std::ranges::binary_search(folder_names(parent_path(path)), name);
}

std::optional<std::string> real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which has to go back through free once
  // copied.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool is_folder(const std::string& path) {
  const std::optional<ItemInfo> info = path.empty() ? std::nullopt : item_info(path, Links::Follow);
  return info && info->is_folder;
}

std::optional<ItemInfo> item_info(const std::string& path, Links links) {
  struct stat st {};
  if ((links == Links::Follow ? ::stat : ::lstat)(path.c_str(), &st) != 0) return std::nullopt;
  return ItemInfo{S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  // other_spelling_of searches this list by halves, so the order is part of the contract.
  std::ranges::sort(names);
  return names;
}

int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // On a disk that folds case, "a.txt" to "A.txt" is refused because the target found is the
  // source itself. A plain rename loses nothing then.
  if (errno == EEXIST && other_spelling_of(to, from))
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (!flag_unknown(errno)) return errno;
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) return errno;
  // Folders cannot be hard linked, so they go straight to the check below.
  if (!S_ISDIR(source.st_mode)) {
    // A hard link refuses a taken name as the flag would.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (!links_unknown(errno)) return errno;
  }
  // Neither way is there (exFAT through FUSE): the name is checked, then taken. The gap between
  // the two is narrow, and a rename that never works would be worse.
  struct stat taken {};
  // lstat, not stat, so that a dangling link at `to` still counts as a taken name.
  if (::lstat(to.c_str(), &taken) == 0 && !other_spelling_of(to, from)) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Both names are looked up from the descriptor, so the folder may itself be renamed meanwhile.
// There is no exception for another spelling here: a taken name gives EEXIST.
int rename_file_no_replace_at(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!flag_unknown(errno)) return errno;
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    ::unlinkat(folder, from.c_str(), 0);
    return 0;
  }
  if (!links_unknown(errno)) return errno;
  struct stat taken {};
  if (::fstatat(folder, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

Status rename_no_replace_status(const std::string& from, const std::string& to) {
  if (const int error = rename_no_replace(from, to); error != 0) return fail(os_error_text(error));
  return {};
}

Status create_folder(const std::string& path) { return errno_status(::mkdir(path.c_str(), 0777)); }

Status create_empty_file(const std::string& path) {
  // O_CREAT with O_EXCL makes the test and the creation one step: of two callers making the same
  // name, one gets EEXIST.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  ::close(fd);
  return {};
}

Status remove_empty_folder(const std::string& path) { return errno_status(::rmdir(path.c_str())); }
Status remove_file(const std::string& path) { return errno_status(::unlink(path.c_str())); }

}  // namespace bl
