#include "platform/local_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/os_error.h"

namespace bl {

namespace {

bool flag_unknown(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The file system makes no hard links (EPERM is what FUSE gives for a missing link call).
bool links_unknown(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

// On a disk that folds case, "c.txt" renamed to "C.txt" finds its new name taken by itself:
// the same folder, the names equal but for ASCII case, and no entry named exactly the new name.
bool case_change_of_itself(const std::string& from, const std::string& to) {
  const std::size_t from_slash = from.rfind('/'), to_slash = to.rfind('/');
  const std::string_view from_folder = std::string_view(from).substr(0, from_slash == std::string::npos ? 0 : from_slash);
  const std::string_view to_folder = std::string_view(to).substr(0, to_slash == std::string::npos ? 0 : to_slash);
  const std::string from_name = from.substr(from_slash + 1), to_name = to.substr(to_slash + 1);
  if (from_folder != to_folder || from_name == to_name || ::strcasecmp(from_name.c_str(), to_name.c_str()) != 0)
    return false;
  const std::vector<std::string> names = folder_names(to_slash == std::string::npos ? "." : to.substr(0, to_slash + 1));
  return !std::ranges::binary_search(names, to_name);
}

Status errno_status(int result) {
  if (result != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

std::optional<std::string> real_path(const std::string& path) {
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
  std::ranges::sort(names);
  return names;
}

int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST && case_change_of_itself(from, to))
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (!flag_unknown(errno)) return errno;
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) return errno;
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
  if (::lstat(to.c_str(), &taken) == 0 && !case_change_of_itself(from, to)) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  ::close(fd);
  return {};
}

Status remove_empty_folder(const std::string& path) { return errno_status(::rmdir(path.c_str())); }
Status remove_file(const std::string& path) { return errno_status(::unlink(path.c_str())); }

}  // namespace bl
