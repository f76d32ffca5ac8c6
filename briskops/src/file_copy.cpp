#include "file_copy.h"

#include "briskops/job.h"
#include "core/os_error.h"
#include "names.h"
#include "platform/atomic_file.h"
#include "platform/leftovers.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace bl {

namespace {
constexpr std::size_t RW_BUFFER = 1024 * 1024;
// One copy_file_range call: small enough that a cancel is seen within a few milliseconds.
constexpr std::size_t KERNEL_BLOCK = 8 * 1024 * 1024;
constexpr off_t READ_AHEAD = 128 * 1024;

Status errno_failure() { return fail(os_error_text(errno)); }

// A failure of a call on the copy's side: the row then names the target, as cp does.
Status target_failure(CopyState& state) {
  state.target_refused = true;
  return errno_failure();
}

// Creates a fresh sibling of `dst` with `create` (false with errno set on failure), lets `fill`
// complete it, then puts it in place, or leaves it for the caller where `left_at` takes its
// name. The sibling never outlives a failure.
template <class Create, class Fill>
Status replace_via_sibling(const AtPath& dst, TargetName target, CopyState& state, Create create, Fill fill,
                           std::string* left_at = nullptr) {
  AtPath temp{dst.dir, {}};
  for (int attempt = 0;; ++attempt) {
    temp.name = listed_sibling_name(dst.dir, dst.name, STAGED_SIBLING, TempKind::File);
    if (create(temp)) break;
    if (errno != EEXIST || attempt == 64) return target_failure(state);
  }
  Status filled = fill(temp);
  if (filled && left_at) {
    *left_at = std::move(temp.name);
    return filled;
  }
  if (filled) {
    if (const int error = put_in_place(temp, dst, target); error != 0) {
      state.name_taken = error == EEXIST && target == TargetName::Free;
      state.target_refused = true;
      filled = fail(os_error_text(error));
    }
  }
  if (!filled) ::unlinkat(temp.dir, temp.name.c_str(), 0);
  return filled;
}

bool refused_by_file_system(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM ||
         error == ETXTBSY;
}

bool stop_asked(CopyState& state) {
  if (!state.cancelled || !state.cancelled()) return false;
  state.was_cancelled = true;
  return true;
}

Status cancelled_failure() { return fail(os_error_text(ECANCELED)); }


bool same_times(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Before a copy that takes the place of an older file, or whose source is to be removed, gets its
// name: its data is on the disk (a failing disk reports it here, while the older file or the
// source is still the good copy). A new name with nothing under it loses nothing and is not
// waited for. A source to be removed, looked at on the descriptor that was read, is still what it
// was when opened: an append or a rewrite meanwhile means the copy is not the file.
Status ready_to_name(int in, int out, const struct stat& opened, TargetName target, CopyState& state) {
  if (state.after == AfterCopy::KeepSource && target == TargetName::Free) return {};
  if (::fsync(out) != 0) return target_failure(state);
  if (state.after == AfterCopy::KeepSource) return {};
  struct stat now{};
  if (::fstat(in, &now) != 0) return errno_failure();
  if (now.st_size != opened.st_size || !same_times(now.st_mtim, opened.st_mtim) ||
      !same_times(now.st_ctim, opened.st_ctim))
    return fail(ops_tr(CHANGED_WHILE_MOVED));
  return {};
}

// The name of a copy that replaced a file, or whose source is to be removed, is on the disk
// before the item counts as done: a disk lost right after cannot bring the older file back. A
// move's copy whose name may not be there is taken back, the source being the good copy.
Status name_on_disk(const AtPath& dst, TargetName target, CopyState& state) {
  if (state.after == AfterCopy::KeepSource && target == TargetName::Free) return {};
  if (::fsync(dst.dir) == 0) return {};
  const Status failed = target_failure(state);
  if (state.after == AfterCopy::RemoveSource) ::unlinkat(dst.dir, dst.name.c_str(), 0);
  return failed;
}

Status write_all_at(int out, const char* data, std::size_t size, off_t at, CopyState& state) {
  for (std::size_t put = 0; put < size;) {
    const ssize_t n = ::pwrite(out, data + put, size - put, at + static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return target_failure(state);
    put += static_cast<std::size_t>(n);
  }
  return {};
}

// Bytes [from, to) of `in` into the same place of `out`, by the kernel while it accepts the
// pair, else through the buffer; the cancel is asked before every block.
Status copy_range(int in, int out, off_t from, off_t to, bool& by_kernel, CopyState& state) {
  while (from < to) {
    if (stop_asked(state)) return cancelled_failure();
    const auto want = static_cast<std::size_t>(to - from);
    if (by_kernel) {
      off_t in_at = from, out_at = from;
      const ssize_t n = ::copy_file_range(in, &in_at, out, &out_at, std::min(want, KERNEL_BLOCK), 0);
      if (n > 0) {
        from += n;
        continue;
      }
      if (n == 0) return {};  // the file shrank meanwhile
      if (errno == EINTR) continue;
      if (!refused_by_file_system(errno)) return target_failure(state);
      by_kernel = false;
    }
    if (state.buffer.size() < RW_BUFFER) state.buffer.resize(RW_BUFFER);
    const ssize_t got = ::pread(in, state.buffer.data(), std::min(want, state.buffer.size()), from);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (auto put = write_all_at(out, state.buffer.data(), static_cast<std::size_t>(got), from, state); !put)
      return put;
    from += got;
  }
  return {};
}

// A file whose size says nothing (as in /proc): read to its end.
Status copy_by_reading(int in, int out, CopyState& state) {
  if (state.buffer.size() < RW_BUFFER) state.buffer.resize(RW_BUFFER);
  for (off_t at = 0;;) {
    if (stop_asked(state)) return cancelled_failure();
    const ssize_t got = ::read(in, state.buffer.data(), state.buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno_failure();
    }
    if (auto put = write_all_at(out, state.buffer.data(), static_cast<std::size_t>(got), at, state); !put) return put;
    at += got;
  }
}

// The size the file had when opened, its data segments only: holes are skipped and the
// length set at the end, so a sparse file stays sparse. A file with a block for every byte
// has no holes to look for, as most small files.
Status copy_data(int in, int out, const struct stat& st, CopyState& state) {
  if (st.st_size == 0) return copy_by_reading(in, out, state);
  bool by_kernel = true;
  if (st.st_blocks * 512 >= st.st_size) return copy_range(in, out, 0, st.st_size, by_kernel, state);
  for (off_t at = 0; at < st.st_size;) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole is left
    off_t hole = data < 0 ? st.st_size : ::lseek(in, data, SEEK_HOLE);
    if (data < 0) data = at;  // no hole support: all of it is data
    if (hole < 0) hole = st.st_size;
    hole = std::min(hole, st.st_size);
    if (auto copied = copy_range(in, out, data, hole, by_kernel, state); !copied) return copied;
    at = hole;
  }
  if (::ftruncate(out, st.st_size) != 0) return target_failure(state);
  return {};
}

// `st`'s owner given to the copy (by `chown`, 0 or the errno) where this process may: root
// gives any, the source's own user its group where it belongs to it, as cp -p does silently.
template <class Chown>
Status keep_owner(const struct stat& st, CopyState& state, Chown chown) {
  const uid_t self = ::geteuid();
  if ((self != 0 && st.st_uid != self) || (st.st_uid == self && st.st_gid == ::getegid())) return {};
  const int error = chown(self == 0 ? st.st_uid : static_cast<uid_t>(-1), st.st_gid);
  if (error == 0 || self != 0) return {};
  if (!holds_no_modes(error)) {
    errno = error;
    return target_failure(state);
  }
  state.modes_not_kept = true;
  return {};
}

Status keep_metadata(int out, const struct stat& st, CopyState& state) {
  const auto chown = [out](uid_t uid, gid_t gid) { return ::fchown(out, uid, gid) == 0 ? 0 : errno; };
  if (auto owned = keep_owner(st, state, chown); !owned) return owned;  // before the mode: it clears set-id bits
  if (::fchmod(out, st.st_mode & 0777) != 0) {
    if (!holds_no_modes(errno)) return target_failure(state);
    state.modes_not_kept = true;
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (::futimens(out, times) != 0) return target_failure(state);
  return {};
}

// The content, permission bits, owner and modification time of `in` into `out`; a clone first.
Status fill_from(int in, int out, const struct stat& st, int folder, CopyState& state) {
  bool cloned = false;
  if (state.no_clone_device != st.st_dev || state.no_clone_folder != folder) {
    cloned = ::ioctl(out, FICLONE, in) == 0;
    if (!cloned && refused_by_file_system(errno)) {
      state.no_clone_device = st.st_dev;
      state.no_clone_folder = folder;
    }
  }
  if (!cloned) {
    if (auto copied = copy_data(in, out, st, state); !copied) return copied;
  }
  return keep_metadata(out, st, state);
}

// A free target name gets an unnamed file in its folder, linked in only once complete: nothing
// to clean up after a failure or a crash, and a name taken meanwhile is refused, not replaced.
// Nothing when the file system has no unnamed files, or /proc is missing to name one.
std::optional<Status> copy_as_unnamed(int in, const struct stat& st, const AtPath& dst, CopyState& state) {
  static const bool proc_fd = ::access("/proc/self/fd", X_OK) == 0;
  if (!proc_fd) return std::nullopt;
  Fd out(::openat(dst.dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
  if (out.fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    return target_failure(state);
  }
  if (auto filled = fill_from(in, out.fd, st, dst.dir, state); !filled) {
    if (state.was_cancelled) state.discarded = std::move(out);
    return filled;
  }
  if (auto ready = ready_to_name(in, out.fd, st, TargetName::Free, state); !ready) return ready;
  const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
  if (::linkat(AT_FDCWD, self.c_str(), dst.dir, dst.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    state.name_taken = errno == EEXIST;
    return target_failure(state);
  }
  if (out.reset() != 0) {
    const Status failed = target_failure(state);
    ::unlinkat(dst.dir, dst.name.c_str(), 0);
    return failed;
  }
  return Status{};
}

enum class Follow { Links, Never };

// With `left_at`, the copy stays in its sibling, neither synced nor checked: the caller does both.
Status copy_file(const AtPath& src, const AtPath& dst, Follow follow, TargetName target, CopyState& state,
                 std::string* left_at = nullptr) {
  // Non-blocking so that a FIFO cannot hold the worker; it is refused below.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow == Follow::Never ? O_NOFOLLOW : 0);
  Fd in(::openat(src.dir, src.name.c_str(), flags));
  if (in.fd < 0) return errno_failure();
  struct stat st{};
  if (::fstat(in.fd, &st) != 0) return errno_failure();
  if (!S_ISREG(st.st_mode)) return fail(ops_tr(NOT_REGULAR));
  state.copied = st;
  // A file within the kernel's first read-ahead gains nothing from the hint.
  if (st.st_size > READ_AHEAD) ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (target == TargetName::Free && !left_at) {
    if (auto copied = copy_as_unnamed(in.fd, st, dst, state)) return *copied;
  }
  Fd out;
  const auto create = [&](const AtPath& temp) {
    out.fd = ::openat(temp.dir, temp.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return out.fd >= 0;
  };
  const auto fill = [&](const AtPath&) -> Status {
    if (auto filled = fill_from(in.fd, out.fd, st, dst.dir, state); !filled) return filled;
    if (!left_at) {
      if (auto ready = ready_to_name(in.fd, out.fd, st, target, state); !ready) return ready;
    }
    if (out.reset() != 0) return target_failure(state);
    return {};
  };
  Status copied = replace_via_sibling(dst, target, state, create, fill, left_at);
  if (state.was_cancelled) state.discarded = std::move(out);  // its name is gone already
  return copied;
}

Status copy_link(const AtPath& src, const AtPath& dst, TargetName target, CopyState& state) {
  struct stat st{};
  if (::fstatat(src.dir, src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno_failure();
  state.copied = st;
  std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(src.dir, src.name.c_str(), link.data(), link.size());
    if (n < 0) return errno_failure();
    if (static_cast<std::size_t>(n) < link.size()) {
      link.resize(static_cast<std::size_t>(n));
      break;
    }
    link.resize(link.size() * 2);  // the link grew meanwhile
  }
  const auto create = [&](const AtPath& temp) { return ::symlinkat(link.c_str(), temp.dir, temp.name.c_str()) == 0; };
  const auto fill = [&](const AtPath& temp) -> Status {
    const auto chown = [&temp](uid_t uid, gid_t gid) {
      return ::fchownat(temp.dir, temp.name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    };
    if (auto owned = keep_owner(st, state, chown); !owned) return owned;
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (::utimensat(temp.dir, temp.name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return target_failure(state);
    return {};
  };
  return replace_via_sibling(dst, target, state, create, fill);
}
}  // namespace

Result<std::string> copy_to_sibling(const AtPath& src, const AtPath& dst, SourceKind kind, CopyState& state) {
  state.was_cancelled = state.name_taken = state.target_refused = false;
  if (kind != SourceKind::Regular && kind != SourceKind::Followed) return fail(ops_tr(NOT_REGULAR));
  std::string sibling;
  const Follow follow = kind == SourceKind::Followed ? Follow::Links : Follow::Never;
  if (auto copied = copy_file(src, dst, follow, TargetName::Taken, state, &sibling); !copied)
    return fail(std::move(copied.error()));
  return sibling;
}

int Fd::reset() {
  const int rc = fd >= 0 ? ::close(fd) : 0;
  fd = -1;
  return rc;
}

int put_in_place(const AtPath& from, const AtPath& to, TargetName target) {
  const char* old_name = from.name.c_str();
  const char* new_name = to.name.c_str();
  if (target == TargetName::Taken) return ::renameat(from.dir, old_name, to.dir, new_name) == 0 ? 0 : errno;
  if (::renameat2(from.dir, old_name, to.dir, new_name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // No exclusive rename here: a hard link refuses a taken name too.
  if (::linkat(from.dir, old_name, to.dir, new_name, 0) == 0) {
    ::unlinkat(from.dir, old_name, 0);
    return 0;
  }
  if (errno == EEXIST || errno == EXDEV || errno == ENOENT) return errno;
  // Nor hard links (FAT, exFAT): claim the name by an exclusive create, then replace our claim.
  const int claim = ::openat(to.dir, new_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (claim < 0) return errno;
  ::close(claim);
  if (::renameat(from.dir, old_name, to.dir, new_name) == 0) return 0;
  const int error = errno;
  ::unlinkat(to.dir, new_name, 0);
  return error;
}

Result<CopiedKind> copy_entry(const AtPath& src, const AtPath& dst, TargetName target, SourceKind kind,
                              CopyState& state) {
  state.was_cancelled = false;
  state.name_taken = false;
  state.target_refused = false;
  if (kind == SourceKind::Special) return fail(ops_tr(NOT_REGULAR));
  if (kind == SourceKind::Link) {
    if (auto copied = copy_link(src, dst, target, state); !copied) return fail(std::move(copied.error()));
    if (auto named = name_on_disk(dst, target, state); !named) return fail(std::move(named.error()));
    return CopiedKind::Link;
  }
  const Follow follow = kind == SourceKind::Followed ? Follow::Links : Follow::Never;
  if (auto copied = copy_file(src, dst, follow, target, state); !copied) return fail(std::move(copied.error()));
  if (auto named = name_on_disk(dst, target, state); !named) return fail(std::move(named.error()));
  return CopiedKind::File;
}

}  // namespace bl
