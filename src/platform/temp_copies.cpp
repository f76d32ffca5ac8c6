/*
 * Creates files and folders under a private per-user root and appends to files there. Each
 * creating or appending function picks the root, checks the name, makes missing folders, and then
 * checks the folder through an open descriptor before putting anything in it. A PrivateFile owns
 * the descriptor of a created file; closing it records the file's device and inode, which discard
 * compares with whatever the path names by then.
 */
#include "platform/temp_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/os_error.h"
#include "core/paths.h"

namespace bl {

namespace {

std::unexpected<std::string> path_error(const std::string& path, int error) {
  return fail(path + ": " + os_error_text(error));
}

// The folder itself (never a link to one), this user's, and writable by nobody else.
Result<int> open_private_folder(const std::string& folder, bool narrow) {
  // O_NOFOLLOW covers only the last component of the path; links in earlier components are still
  // followed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return path_error(folder, errno);
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return fail(folder + ": not a private folder of this user");
  }
  // Mode 0755 passes unchanged without narrow, since only write bits count there, but is set to
  // 0700 with it. Mode 0775 fails without narrow and is also set to 0700 with it.
  const bool shared = narrow ? (st.st_mode & 077) != 0 : (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (shared && (!narrow || ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    return fail(folder + ": not a private folder of this user");
  }
  // The caller owns this descriptor and has to close it.
  return fd;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO stands for it; retrying instead could loop
    // forever.
    if (n <= 0) return fail(os_error_text(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<std::string> private_temp_root(const UserFolders& folders) {
  if (folders.runtime) return join_path(*folders.runtime, "brisklane");
  if (folders.cache) return join_path(join_path(*folders.cache, "brisklane"), "tmp");
  return std::nullopt;
}

// The source is left with -1, so only one of the two objects closes the descriptor.
PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), closed_identity_(other.closed_identity_) {}

PrivateFile::~PrivateFile() {
  if (fd_ >= 0) ::close(fd_);
}

// A second call finds no descriptor and succeeds without doing anything.
Status PrivateFile::close() {
  if (fd_ < 0) return {};
  struct stat own{};
  // The identity has to be read while the descriptor is still open. If fstat fails, none is
  // recorded and discard leaves the file in place.
  if (::fstat(fd_, &own) == 0) closed_identity_ = {own.st_dev, own.st_ino};
  // The member becomes -1 even when close fails, so the destructor cannot close a number that may
  // by then belong to another file.
  if (::close(std::exchange(fd_, -1)) != 0) return path_error(path_, errno);
  return {};
}

void PrivateFile::discard() {
  if (fd_ >= 0) (void)close();
  struct stat named{};
  // lstat looks at the name itself, so a link now standing there does not match, even one that
  // points to this file.
  if (closed_identity_ && ::lstat(path_.c_str(), &named) == 0 &&
      *closed_identity_ == std::pair<dev_t, ino_t>(named.st_dev, named.st_ino))
    ::unlink(path_.c_str());
}

Result<PrivateFile> create_private_file(const UserFolders& folders, std::string_view sub, std::string_view name) {
  const std::optional<std::string> root = private_temp_root(folders);
  if (!root) return fail("no folder for temporary copies (neither XDG_RUNTIME_DIR nor a cache folder)");
  if (!is_plain_name(sub) || !is_plain_name(name)) return fail("invalid name: " + display_text(name));
  const std::string folder = join_path(*root, sub);
  if (auto made = create_private_folders(folder); !made) return fail(made.error());
  // The root may stay readable by others here, because the file goes into the subfolder, which is
  // narrowed to 0700 below.
  auto root_fd = open_private_folder(*root, false);
  if (!root_fd) return fail(root_fd.error());
  ::close(*root_fd);
  auto folder_fd = open_private_folder(folder, true);
  if (!folder_fd) return fail(folder_fd.error());

  const std::string path = join_path(folder, name);
  const std::string entry(name);
  // A link or an earlier copy under the name goes; a folder there makes the creation fail.
  if (::unlinkat(*folder_fd, entry.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) {
    const int error = errno;
    ::close(*folder_fd);
    return path_error(path, error);
  }
  // Opening relative to the checked descriptor puts the file in the folder that was checked, even
  // if its path names another one by now.
  const int fd = ::openat(*folder_fd, entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Saved first, because the close below may change errno.
  const int error = errno;
  ::close(*folder_fd);
  if (fd < 0) return path_error(path, error);
  return PrivateFile(fd, path);
}

Result<std::string> new_private_folder(const UserFolders& folders, std::string_view prefix) {
  const std::optional<std::string> root = private_temp_root(folders);
  if (!root) return fail("no folder for temporary copies (neither XDG_RUNTIME_DIR nor a cache folder)");
  if (!is_plain_name(prefix)) return fail("invalid name: " + display_text(prefix));
  if (auto made = create_private_folders(*root); !made) return fail(made.error());
  auto root_fd = open_private_folder(*root, false);
  if (!root_fd) return fail(root_fd.error());
  ::close(*root_fd);
  std::string folder = join_path(*root, std::string(prefix) + "XXXXXX");
  // mkdtemp writes the chosen letters over the six X's in the string itself, so folder then holds
  // the real path and its last component is returned.
  if (::mkdtemp(folder.data()) == nullptr) return path_error(folder, errno);
  return file_name(folder);
}

Status append_private_file(const UserFolders& folders, std::string_view name, std::string_view bytes) {
  const std::optional<std::string> root = private_temp_root(folders);
  if (!root) return fail("no private temporary folder (neither XDG_RUNTIME_DIR nor a cache folder)");
  if (!is_plain_name(name)) return fail("invalid name: " + display_text(name));
  if (auto made = create_private_folders(*root); !made) return fail(made.error());
  // The file lies directly in the root, so here the root itself is narrowed to 0700.
  auto root_fd = open_private_folder(*root, true);
  if (!root_fd) return fail(root_fd.error());
  const std::string entry(name);
  // O_APPEND moves each write to the current end of the file, so earlier content is kept even when
  // another process appends too.
  const int fd = ::openat(*root_fd, entry.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int error = errno;
  ::close(*root_fd);
  if (fd < 0) return path_error(join_path(*root, name), error);
  // When a write fails midway, the bytes already appended stay in the file.
  const Status written = write_all(fd, bytes);
  ::close(fd);
  return written;
}

}  // namespace bl
