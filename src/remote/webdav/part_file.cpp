/*
 * Collects a file's bytes in a temporary sibling and renames it over the target once they are
 * complete. An open descriptor means the sibling still needs cleaning up: create() sets it,
 * write() needs it, and a move or commit() takes it away, leaving the destructor nothing to do.
 */
#include "remote/webdav/part_file.h"

#include "core/os_error.h"
#include "core/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

namespace bl {
namespace {

// Room left in a 255-byte name for the dot, the suffix and its number.
constexpr std::size_t kNameRoom = 200;

}  // namespace

PartFile::PartFile(int fd, std::string path, std::string target)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}

PartFile::PartFile(PartFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), target_(std::move(other.target_)) {}

PartFile::~PartFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

Result<PartFile> PartFile::create(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  // Sharing the target's folder matters because rename() cannot cross file systems.
  const std::string folder = has_parent(target) ? parent_path(target) : ".";
  const std::string name = file_name(target).substr(0, kNameRoom);
  for (;;) {
    const std::string path =
        join_path(folder, fmt::format(".{}.{}-{}.part", name, ::getpid(), counter.fetch_add(1)));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return PartFile(fd, path, target);
    // A taken name only moves on to the next counter value.
    if (errno != EEXIST) return fail(os_error_text(errno));
  }
}

Status PartFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(os_error_text(n < 0 ? errno : EIO));
    // After a short write, say 4096 of 10000 bytes, the loop goes on with the remaining 5904.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status PartFile::commit() {
  const int fd = std::exchange(fd_, -1);
  Status status;
  if (::close(fd) != 0) status = fail(os_error_text(errno));
  if (status && ::rename(path_.c_str(), target_.c_str()) != 0) status = fail(os_error_text(errno));
  // With fd_ already -1 the destructor skips its unlink, so a failed close or rename removes the
  // sibling here.
  if (!status) ::unlink(path_.c_str());
  return status;
}

}  // namespace bl
