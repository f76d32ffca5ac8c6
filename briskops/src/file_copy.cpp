#include "file_copy.h"

#include "briskops/job.h"
#include "core/os_error.h"
#include "core/paths.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>

namespace bl {

namespace {
constexpr std::size_t RW_BUFFER = 1024 * 1024;

const Text NOT_REGULAR{"Not a regular file", "Pas un fichier ordinaire"};

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  // The close result matters for a written file: a deferred write error shows here.
  int reset() {
    const int rc = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return rc;
  }
};

Status errno_failure() { return fail(os_error_text(errno)); }

std::string sibling_name(const std::string& dst) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand engine{std::random_device{}()};
  std::string name = ".brisklane-";
  for (int i = 0; i < 12; ++i) name.push_back(alphabet[engine() % (sizeof alphabet - 1)]);
  return join_path(parent_path(dst), name + ".tmp");
}

// Creates a fresh sibling with `create` (false with errno set on failure), lets `fill` complete
// it, then renames it over `dst`. The sibling never outlives a failure.
template <class Create, class Fill>
Status replace_via_sibling(const std::string& dst, Create create, Fill fill) {
  std::string temp;
  for (int attempt = 0;; ++attempt) {
    temp = sibling_name(dst);
    if (create(temp)) break;
    if (errno != EEXIST || attempt == 64) return errno_failure();
  }
  Status filled = fill();
  if (filled && ::rename(temp.c_str(), dst.c_str()) != 0) filled = errno_failure();
  if (!filled) ::unlink(temp.c_str());
  return filled;
}

bool refused_by_file_system(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM ||
         error == ETXTBSY;
}

// The kernel's copy: false when the file system offers none for this pair before anything was
// copied, so the caller falls back to read/write.
bool copy_in_kernel(int in, int out, const struct stat& st, const std::string& folder, CopyState& state,
                    Status& status) {
  if (state.no_clone_device != st.st_dev || state.no_clone_folder != folder) {
    if (::ioctl(out, FICLONE, in) == 0) return true;
    if (refused_by_file_system(errno)) {
      state.no_clone_device = st.st_dev;
      state.no_clone_folder = folder;
    }
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
      if (copied >= size) return true;  // the size seen at opening is what gets copied
      continue;
    }
    if (n == 0) return copied > 0;  // nothing at once: the file may lie about its size
    if (errno == EINTR) continue;
    if (copied == 0 && refused_by_file_system(errno)) return false;
    status = errno_failure();
    return true;
  }
}

Status copy_by_reading(int in, int out, std::vector<char>& buffer) {  // to the end of the file
  if (buffer.size() < RW_BUFFER) buffer.resize(RW_BUFFER);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(out, buffer.data() + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno_failure();
      put += n;
    }
  }
}

// The content, permission bits and modification time of `in` into `out`.
Status fill_from(int in, int out, const struct stat& st, const std::string& folder, CopyState& state) {
  Status status;
  if (!copy_in_kernel(in, out, st, folder, state, status)) status = copy_by_reading(in, out, state.buffer);
  if (!status) return status;
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (::fchmod(out, st.st_mode & 0777) != 0 || ::futimens(out, times) != 0) return errno_failure();
  return {};
}

// A free target name gets an unnamed file in its folder, linked in only once complete: nothing
// to clean up after a failure or a crash, and a name taken meanwhile is refused, not replaced.
// Nothing when the file system has no unnamed files, or /proc is missing to name one.
std::optional<Status> copy_as_unnamed(int in, const struct stat& st, const std::string& folder, const std::string& dst,
                                      CopyState& state) {
  static const bool proc_fd = ::access("/proc/self/fd", X_OK) == 0;
  if (!proc_fd) return std::nullopt;
  Fd out(::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
  if (out.fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    return errno_failure();
  }
  if (auto filled = fill_from(in, out.fd, st, folder, state); !filled) return filled;
  const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno_failure();
  if (out.reset() != 0) {
    const Status failed = errno_failure();
    ::unlink(dst.c_str());
    return failed;
  }
  return Status{};
}

enum class Follow { Links, Never };

Status copy_file(const std::string& src, const std::string& dst, Follow follow, TargetName target, CopyState& state) {
  // Non-blocking so that a FIFO cannot hold the worker; it is refused below.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow == Follow::Never ? O_NOFOLLOW : 0);
  Fd in(::open(src.c_str(), flags));
  if (in.fd < 0) return errno_failure();
  struct stat st{};
  if (::fstat(in.fd, &st) != 0) return errno_failure();
  if (!S_ISREG(st.st_mode)) return fail(ops_tr(NOT_REGULAR));
  const std::string folder = parent_path(dst);
  if (target == TargetName::Free) {
    if (auto copied = copy_as_unnamed(in.fd, st, folder, dst, state)) return *copied;
  }
  Fd out;
  const auto create = [&](const std::string& temp) {
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return out.fd >= 0;
  };
  const auto fill = [&]() -> Status {
    if (auto filled = fill_from(in.fd, out.fd, st, folder, state); !filled) return filled;
    if (out.reset() != 0) return errno_failure();
    return {};
  };
  return replace_via_sibling(dst, create, fill);
}

Status copy_link(const std::string& src, const std::string& dst) {
  struct stat st{};
  if (::lstat(src.c_str(), &st) != 0) return errno_failure();
  std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlink(src.c_str(), target.data(), target.size());
    if (n < 0) return errno_failure();
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);  // the link grew meanwhile
  }
  std::string made;
  const auto create = [&](const std::string& temp) {
    made = temp;
    return ::symlink(target.c_str(), temp.c_str()) == 0;
  };
  const auto fill = [&]() -> Status {
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::utimensat(AT_FDCWD, made.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno_failure();
    return {};
  };
  return replace_via_sibling(dst, create, fill);
}
}  // namespace

Result<CopiedKind> copy_entry(const std::string& src, const std::string& dst, TargetName target, SourceKind kind,
                              CopyState& state) {
  if (kind == SourceKind::Special) return fail(ops_tr(NOT_REGULAR));
  if (kind == SourceKind::Link) {
    if (auto copied = copy_link(src, dst); !copied) return fail(std::move(copied.error()));
    return CopiedKind::Link;
  }
  const Follow follow = kind == SourceKind::Followed ? Follow::Links : Follow::Never;
  if (auto copied = copy_file(src, dst, follow, target, state); !copied) return fail(std::move(copied.error()));
  return CopiedKind::File;
}

}  // namespace bl
