// What acts on a finished compare: hashing both sides, copying the chosen files across and
// writing side-cars, none of which ever writes outside the two compared roots.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <map>
#include <variant>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/overload.h"
#include "core/take_waiting.h"
#include "core/text.h"
#include "core/thread.h"
#include "core/thrown.h"
#include "platform/atomic_file.h"
#include "platform/leftovers.h"
#include "platform/local_fs.h"
#include "platform/walker.h"
#include "tools/compare.h"

namespace bl {

namespace {

// Sole owner of one descriptor, closed when the object dies; -1 means it holds none. A move leaves
// -1 behind, so no descriptor is closed twice.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // Swapping hands the old descriptor to the expiring right-hand side, which closes it at the end
  // of the statement. The walk in open_parent relies on this to release each folder as it steps
  // into the next.
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Keeps a root such as "/" from giving "//a": "/" and "a" give "/a", "/data" and "a" give
// "/data/a". start_compare_hashing and apply_digests must build their paths the same way, since
// digests are matched back by this exact string.
std::string joined(const std::string& root, const std::string& rel) {
  return root.ends_with('/') ? root + rel : root + "/" + rel;
}

Status os_fail(int error) { return fail(os_error_text(error)); }

// The folder holding `rel` below `root`, reached one component at a time from the root's
// descriptor; a component that is a link stops the walk instead of being followed.
Result<OwnedFd> open_parent(const std::string& root, std::string_view rel, bool create) {
  OwnedFd folder(open_folder(root));
  if (folder.get() < 0) return fail(os_error_text(errno));
  // Only the components before a slash are opened; the last one is left to the caller. For
  // "a/b/c.txt" this opens "a", then "b" inside it, and returns the descriptor of "b". A name
  // without a slash returns the root itself.
  for (std::size_t slash = rel.find('/'); slash != std::string_view::npos; slash = rel.find('/')) {
    const std::string part(rel.substr(0, slash));
    rel.remove_prefix(slash + 1);
    if (part.empty()) continue;
    int next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is no failure: another program may have made the folder since the openat above. The
      // second openat then decides, and with O_NOFOLLOW it still refuses a link that took the
      // name.
      if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error_text(errno));
      next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      // The openat error alone does not say plainly that a link is in the way, so the name is
      // looked at once more to give that case its own message.
      struct stat st {};
      if (::fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return fail(fmt::format(fmt::runtime(tr("\"{}\" is a link: nothing is written through it",
                                                 "\"{}\" est un lien : rien n'est ecrit au travers")),
                                display_text(part)));
      return fail(os_error_text(errno));
    }
    // From here on names resolve against the new descriptor, so renaming or replacing a folder
    // higher up cannot redirect the rest of the walk.
    folder = OwnedFd(next);
  }
  return folder;
}

std::string last_component(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

// Copies from the current offset of `from` to its end, in the kernel where the two files allow it
// and through a buffer otherwise.
Status copy_content(int from, int to) {
  bool plain = false;
  for (;;) {
    if (!plain) {
      // Null offsets make the call use and advance both files' own positions, so each round goes
      // on where the last one stopped. One call moves at most 1 GiB and may move less; only 0
      // means the end of the source.
      const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      // The four errors let through mean that this pair of files cannot be copied this way;
      // others, such as a full disk, are real failures and end the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return os_fail(errno);
      plain = true;  // nothing was copied yet on these errors
    }
    std::vector<char> buffer(SHA256_BLOCK);
    for (;;) {
      const ssize_t got = ::read(from, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return os_fail(errno);
      if (got == 0) return {};
      // A write may take only part of what it is given: with 100 bytes read and 60 written, the
      // next round writes the 40 left, starting at byte 60.
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return os_fail(errno);
        done += put;
      }
    }
  }
}

const Text CHANGED_SINCE_COMPARE{"changed since the compare", "modifie depuis la comparaison"};

Status changed_since_compare() { return fail(tr(CHANGED_SINCE_COMPARE)); }

bool same_time(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The file at `name` is still the one looked at before the copy, unwritten since: another
// program's save during a long copy must not be replaced.
bool still_the_file(int folder, const std::string& name, const struct stat& before) {
  struct stat now {};
  // Device and inode catch a different file renamed onto the name, size and times a write into the
  // same file. The change time is there because a program can set the modification time back, but
  // not that one.
  return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == before.st_dev &&
         now.st_ino == before.st_ino && now.st_size == before.st_size && same_time(now.st_mtim, before.st_mtim) &&
         same_time(now.st_ctim, before.st_ctim);
}

// Under `folder`: content into the temporary sibling, then the rename; the temporary never stays.
// `seen` is what the compare saw under the name: the name is written only while it still holds
// that, looked at before the copy and again just before the rename, and a new file never
// replaces one that appeared meanwhile. A copy that replaces a file is on the disk before it
// does (a failing disk reports it while the older file is still there), and its name after.
Status write_through_sibling(int folder, const std::string& name, int source, const struct stat& st,
                             const std::optional<FileStamp>& seen, const std::function<void()>& before_naming) {
  // Only a file is ever replaced: a link, fifo or folder that holds the name now stays.
  struct stat held {};
  // `held` is kept whole, not just as a stamp: still_the_file later needs its inode and exact
  // times, which a FileStamp does not carry.
  const bool taken = ::fstatat(folder, name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0;
  if (taken && !S_ISREG(held.st_mode))
    return fail(fmt::format(fmt::runtime(tr("\"{}\" is not a regular file: it is left as it is",
                                             "\"{}\" n'est pas un fichier ordinaire : il est laisse tel quel")),
                            display_text(name)));
  // Refuses three cases: a name the compare saw empty is now taken, a file it saw is gone, or the
  // file there has another size, time or kind.
  if (taken != seen.has_value() || (taken && file_stamp(held) != *seen)) return changed_since_compare();
  // A destination the user may not write stays as it is, as a plain copy onto it would.
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    return os_fail(errno);
  // A taken name is never removed, whoever holds it: another fresh name is tried.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = listed_sibling_name(folder, name, SYNCED_SIBLING, TempKind::File);
    // O_EXCL makes the call fail on an existing name rather than open it, so the temporary is
    // known to be newly made here. Mode 0600 keeps the content from other users until the source's
    // mode is set below.
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt == 64)) return os_fail(errno);
  }
  // The steps sit in a lambda so that every failing return passes through the one cleanup after
  // it, by which time `out` has closed the descriptor.
  Status done = [&]() -> Status {
    OwnedFd out(fd);
    if (Status copied = copy_content(source, out.get()); !copied) return copied;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // A disk that keeps no modes (FAT) still takes the bytes.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0 && !holds_no_modes(errno)) return os_fail(errno);
    // Set after the content, since each write would move the modification time again. With the
    // source's time kept, the next scan by size and date finds both sides the same.
    if (::futimens(out.get(), times) != 0) return os_fail(errno);
    if (before_naming) before_naming();
    // `seen` chooses between replacing and creating. Only a replacement can lose older content, so
    // only it pays for the two fsync calls and the second look at the destination.
    if (seen) {
      if (::fsync(out.get()) != 0) return os_fail(errno);
      if (!still_the_file(folder, name, held)) return changed_since_compare();
      if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) return os_fail(errno);
      // The new name is on the disk before the file counts as synced: else a disk lost right
      // after brings the older file back.
      return ::fsync(folder) == 0 ? Status{} : os_fail(errno);
    }
    // Renaming without replacing leaves the check to the rename itself: a file that appeared after
    // the first look gives EEXIST and is kept.
    const int error = rename_file_no_replace_at(folder, temp, name);
    if (error == EEXIST) return changed_since_compare();
    return error == 0 ? Status{} : os_fail(error);
  }();
  // When only the folder's fsync failed, the rename has already happened: the temporary name no
  // longer leads to the copy, and the new file stays under its real name.
  if (!done) ::unlinkat(folder, temp.c_str(), 0);
  return done;
}

}  // namespace

// Both paths of a pair go into one flat list; results come back to their entries by path in
// apply_digests, so their order does not matter. Without any pair of files it returns before
// touching the state, and older digests stay.
void start_compare_hashing(CompareState& state) {
  if (state.scanning) return;
  std::vector<std::string> paths;
  for (const CompareEntry& e : state.entries)
    if (e.left && e.right && e.left->kind == StampKind::File && e.right->kind == StampKind::File) {
      paths.push_back(joined(state.left_root, e.rel_path));
      paths.push_back(joined(state.right_root, e.rel_path));
    }
  if (paths.empty()) return;
  // Every entry is cleared, not just those about to be hashed, so that digests of an earlier run
  // never stand beside new ones. Until the results arrive, sha256_verdict shows these rows as
  // being hashed.
  for (CompareEntry& e : state.entries) {
    e.left_digest.reset();
    e.right_digest.reset();
    e.left_unreadable = e.right_unreadable = false;
  }
  state.hashing = true;
  state.hash_files_done = 0;
  state.hash_files_total = paths.size();
  state.hash_bytes_done = 0;
  state.hash_bytes_total = 0;
  auto [sender, receiver] = channel<ChecksumEvent>();
  receiver.wake_on_send(state.wake);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The thread owns its sender and paths and shares only the cancel flag, so the window's state
  // may go away while it still runs.
  spawn_detached([sender = std::move(sender), paths = std::move(paths), cancel]() mutable {
    run_checksums(std::move(sender), std::move(paths), std::move(cancel));
  });
  state.hash_events = HashJob{std::move(receiver), std::move(cancel)};
}

void cancel_compare_hashing(CompareState& state) {
  // The flag must be set before the job is dropped, as the job holds this side's only handle on
  // it. With the receiver gone, late results are never applied.
  if (state.hash_events) state.hash_events->cancel->store(true);
  state.hash_events.reset();
  state.hashing = false;
}

std::optional<SyncPair> next_sync_copy(SyncCursor& cursor, const std::string& left_root,
                                       const std::string& right_root) {
  while (cursor.next < cursor.entries.size()) {
    // The cursor moves on before the entry is judged, so skipped entries are not seen again and
    // the next call resumes after the returned one. The span must stay valid between calls: the
    // entries may not be changed meanwhile.
    const CompareEntry& e = cursor.entries[cursor.next++];
    // Asked again here, whatever set the action, so an entry with a name conflict yields no pair.
    // An action of None passes this test but matches neither direction below, and the loop goes
    // on.
    if (!sync_offered(e, e.action)) continue;
    // The target is the stamp of the side being written: the right one when copying left to right.
    // If that side had no file it is empty, which write_through_sibling takes as "the name must
    // still be free".
    if (e.action == SyncAction::LeftToRight) return SyncPair{left_root, right_root, e.rel_path, e.right};
    if (e.action == SyncAction::RightToLeft) return SyncPair{right_root, left_root, e.rel_path, e.left};
  }
  return std::nullopt;
}

Status copy_within_roots(const SyncPair& pair, const std::function<void()>& before_naming) {
  const std::string name = last_component(pair.rel_path);
  auto from_folder = open_parent(pair.root, pair.rel_path, false);
  if (!from_folder) return fail(std::move(from_folder.error()));
  // O_NONBLOCK matters if a fifo has taken the name since the compare: a plain open would wait for
  // a writer. The open returns at once and the regular-file test below refuses it.
  OwnedFd source(::openat(from_folder->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) return os_fail(errno);
  struct stat st {};
  // Asks the open descriptor, not the name, so the type, mode and times belong to the very file
  // whose bytes are copied.
  if (::fstat(source.get(), &st) != 0) return os_fail(errno);
  if (!S_ISREG(st.st_mode)) return fail(tr("not a regular file", "pas un fichier ordinaire"));
  // Opened only once the source has proved readable and regular, so a pair that fails on its
  // source leaves no new empty folders at the destination.
  auto to_folder = open_parent(pair.dest_root, pair.rel_path, true);
  if (!to_folder) return fail(std::move(to_folder.error()));
  return write_through_sibling(to_folder->get(), name, source.get(), st, pair.target, before_naming);
}

void copy_pairs_worker(std::vector<SyncPair> pairs, Sender<SyncEvent> sender, const std::atomic<bool>& cancel) {
  std::uint64_t copied = 0, failed = 0;
  for (const SyncPair& pair : pairs) {
    if (cancel.load()) break;
    Status done;
    // An exception counts as the failure of this one pair; the pairs after it are still tried and
    // Finished is still sent.
    try {
      done = copy_within_roots(pair);
    } catch (...) {
      done = fail(thrown_text());
    }
    if (done) {
      // `copied` counts successes only. With three pairs of which the second fails, the events are
      // Progress 1 of 3, Error, Progress 2 of 3, then Finished with 2 copied and 1 failed.
      sender.send({SyncEvent::Progress{++copied, pairs.size()}});
    } else {
      ++failed;
      sender.send({SyncEvent::Error{joined(pair.root, pair.rel_path), done.error()}});
    }
  }
  // Pairs skipped by a cancel are in neither count, so the two may add up to less than the number
  // of pairs.
  sender.send({SyncEvent::Finished{copied, failed}});
}

void start_compare_sync(CompareState& state) {
  std::vector<SyncPair> pairs;
  // The pairs are copied out of the entries before the thread starts, so the list may be rescanned
  // or changed while the sync runs.
  SyncCursor cursor{state.entries};
  while (auto pair = next_sync_copy(cursor, state.left_root, state.right_root)) pairs.push_back(std::move(*pair));
  if (pairs.empty()) return;
  state.syncing = true;
  state.sync_copied = 0;
  state.sync_total = pairs.size();
  state.sync_errors.clear();
  auto [sender, receiver] = channel<SyncEvent>();
  receiver.wake_on_send(state.wake);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  spawn_detached([pairs = std::move(pairs), sender = std::move(sender), cancel]() mutable {
    copy_pairs_worker(std::move(pairs), std::move(sender), *cancel);
  });
  state.sync_events = SyncJob{std::move(receiver), std::move(cancel)};
}

std::uint64_t write_sidecars(std::span<const SidecarItem> items, const std::atomic<bool>& cancel) {
  std::uint64_t count = 0;
  for (const SidecarItem& item : items) {
    if (cancel.load()) break;
    auto folder = open_parent(item.root, item.rel_path, false);
    // A side-car that cannot be written is left out of the count and the rest go on. Folders are
    // not created here: one that has vanished since the hashing is a failure.
    if (folder && write_sha256_sidecar_at(folder->get(), last_component(item.rel_path), item.digest)) ++count;
  }
  return count;
}

void start_compare_sidecars(CompareState& state) {
  std::vector<SidecarItem> items;
  for (const CompareEntry& e : state.entries) {
    // Each side is taken by itself, so one entry gives up to two items, and a side that could not
    // be read gives none.
    if (e.left_digest) items.push_back({state.left_root, e.rel_path, *e.left_digest});
    if (e.right_digest) items.push_back({state.right_root, e.rel_path, *e.right_digest});
  }
  if (items.empty()) {
    state.sidecars_written = 0;
    return;
  }
  auto [sender, receiver] = channel<SidecarEvent>();
  receiver.wake_on_send(state.wake);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  spawn_detached([items = std::move(items), sender = std::move(sender), cancel]() mutable {
    std::uint64_t written = 0;
    // Whatever is thrown stops here so that Done still goes out and the window sees the job end.
    try {
      written = write_sidecars(items, *cancel);
    } catch (...) {
    }
    sender.send({SidecarEvent::Done{written}});
  });
  state.sidecar_events = SidecarJob{std::move(receiver), std::move(cancel)};
}

namespace {

// True when the sync finished, so a rescan is due.
bool drain_sync(CompareState& state) {
  if (!state.sync_events) return false;
  bool finished = false;
  const bool gone = take_waiting(state.sync_events->receiver, [&](auto& event) { std::visit(Overload{
          [&](SyncEvent::Progress& p) {
            state.sync_copied = p.copied;
            state.sync_total = p.total;
          },
          [&](SyncEvent::Error& e) { state.sync_errors.emplace_back(std::move(e.path), std::move(e.text)); },
          [&](SyncEvent::Finished&) { finished = true; },
      }, event.value); });
  if (finished || gone) {
    // A worker that went away without sending Finished still counts as finished while `syncing` is
    // set: it may have copied files, so the rescan is needed all the same.
    finished = finished || state.syncing;
    state.sync_events.reset();
    state.syncing = false;
  }
  return finished;
}

// Three outcomes for each side: a path with a digest takes it, a path without one is marked
// unreadable, and a path missing from the results gets neither digest nor mark.
void apply_digests(CompareState& state, std::vector<ChecksumResult>& results) {
  std::map<std::string, std::optional<Sha256Digest>> by_path;
  for (ChecksumResult& r : results) by_path[std::move(r.path)] = r.digest;
  const auto look = [&](const std::string& root, const std::string& rel, bool& unreadable) {
    const auto found = by_path.find(joined(root, rel));
    unreadable = found != by_path.end() && !found->second;
    return found == by_path.end() ? std::nullopt : found->second;
  };
  for (CompareEntry& e : state.entries) {
    e.left_digest = look(state.left_root, e.rel_path, e.left_unreadable);
    e.right_digest = look(state.right_root, e.rel_path, e.right_unreadable);
  }
}

void drain_hashing(CompareState& state) {
  if (!state.hash_events) return;
  const bool gone = take_waiting(state.hash_events->receiver, [&](auto& event) { std::visit(Overload{
                                     [&](ChecksumEvent::Progress& p) {
                                       state.hash_files_done = p.files_done;
                                       state.hash_files_total = p.files_total;
                                       state.hash_bytes_done = p.bytes_done;
                                       state.hash_bytes_total = p.bytes_total;
                                     },
                                     [&](ChecksumEvent::Done& d) {
                                       // Done ends the hashing for the window, while the receiver
                                       // may stay until the worker's end is gone. The test on
                                       // `gone` below also clears the flag for a worker that ended
                                       // without Done.
                                       state.hashing = false;
                                       apply_digests(state, d.results);
                                     },
                                 }, event.value); });
  if (gone) {
    state.hash_events.reset();
    state.hashing = false;
  }
}

void drain_sidecars(CompareState& state) {
  if (!state.sidecar_events) return;
  bool done = false;
  const bool gone = take_waiting(state.sidecar_events->receiver, [&](auto& event) { std::visit([&](SidecarEvent::Done& d) {
    state.sidecars_written = d.written;
    done = true;
  }, event.value); });
  // If the worker went without a Done, `sidecars_written` keeps its earlier value.
  if (done || gone) state.sidecar_events.reset();
}

}  // namespace

bool drain_compare_events(CompareState& state) {
  // The order matters. Waiting events are applied first, to the entries they were made for; only
  // then may a rescan empty the list. Hashing comes last, so that after a rescan begun here it
  // finds nothing to hash and waits for that scan to complete.
  const bool hash_due = drain_compare_scan(state);
  const bool rescan_due = drain_sync(state);
  drain_hashing(state);
  drain_sidecars(state);
  if (rescan_due) rescan_compare(state, RescanChoices::KeepUnchanged);
  if (hash_due) start_compare_hashing(state);
  return state.scanning || state.syncing || state.hashing || state.sidecar_events;
}

// Must agree with the `identical` flag of sha256_verdict for two-sided files. A missing digest or
// an unreadable side is not identical, so such a row stays visible.
bool entry_identical(const CompareEntry& entry, CompareCriterion criterion) {
  if (!entry.left || !entry.right || entry.name_conflict || entry.left->kind != StampKind::File ||
      entry.right->kind != StampKind::File)
    return false;
  if (criterion == CompareCriterion::SizeAndDate) return entry.status == CompareStatus::Same;
  return !entry.left_unreadable && !entry.right_unreadable && entry.left_digest && entry.right_digest &&
         *entry.left_digest == *entry.right_digest;
}

// Both stamps must be present, since the sizes are read at the end. Unreadable is tested first:
// such a side has no digest and would otherwise show as still being hashed.
CompareVerdict sha256_verdict(const CompareEntry& entry) {
  using enum CompareTone;
  if (entry.left_unreadable || entry.right_unreadable) return {tr("(unreadable)", "(illisible)"), {}, Warning};
  if (!entry.left_digest || !entry.right_digest) return {tr("(hashing...)", "(hachage...)"), {}, Weak};
  // Twelve hex digits are for display only; the comparison below uses the whole digests.
  const std::string left = digest_hex(*entry.left_digest).substr(0, 12);
  if (*entry.left_digest == *entry.right_digest) return {tr("identical", "identique"), left, Weak, true};
  const std::string both = left + " != " + digest_hex(*entry.right_digest).substr(0, 12);
  // Equal sizes get the stronger tone because the size gives no hint of the difference: 500 and
  // 500 bytes is a Failure, 500 and 700 a Warning.
  if (entry.left->size == entry.right->size)
    return {tr("same size, different content", "meme taille, contenu autre"), both, Failure};
  return {tr("different content", "contenu different"), both, Warning};
}

}  // namespace bl
