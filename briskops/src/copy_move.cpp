#include "briskops/copy_move.h"

#include "briskops/checksum.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/thread.h"
#include "core/unicode.h"
#include "file_copy.h"
#include "platform/local_fs.h"
#include "platform/walker.h"
#include "names.h"
#include "plan_folders.h"

#include <functional>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace bl {

namespace {
const Text COPY_TITLE{"Copy in progress", "Copie en cours"};
const Text MOVE_TITLE{"Move in progress", "Deplacement en cours"};
const Text VERIFYING{"Verifying: {}", "Verification : {}"};
const Text COULD_NOT_VERIFY{"Could not verify: {}", "Verification impossible : {}"};
const Text VERIFY_MISMATCH{
    "Verification failed: the SHA-256 checksum of the destination does not match the source's after copying.",
    "Verification echouee : l'empreinte SHA-256 de la destination ne correspond pas a celle de la source apres "
    "copie."};
const Text NOT_VERIFIED{"{} file(s) not verified: the verification was cancelled.",
                        "{} fichier(s) non verifie(s) : la verification a ete annulee."};
const Text SAME_FILE{"The source and the destination are the same file.",
                     "La source et la destination sont le meme fichier."};
const Text SOURCE_CHANGED{"The source changed during the move: it and its copy are both kept.",
                          "La source a change pendant le deplacement : elle et sa copie sont conservees."};
const Text MODES_NOT_KEPT{"The destination cannot hold Unix permissions or owners: they were not kept.",
                          "La destination ne peut pas garder les permissions ni les proprietaires Unix : ils n'ont "
                          "pas ete conserves."};

std::string filled(Text text, std::string_view value) { return fmt::format(fmt::runtime(ops_tr(text)), value); }

const Text INTO_ITSELF_COPY{"A folder cannot be copied into itself or into one of its subfolders.",
                           "Un dossier ne peut pas etre copie dans lui-meme ni dans un de ses sous-dossiers."};
const Text INTO_ITSELF_MOVE{"A folder cannot be moved into itself or into one of its subfolders.",
                           "Un dossier ne peut pas etre deplace dans lui-meme ni dans un de ses sous-dossiers."};
// A folder by the planning rule: a copy looks through links, a move takes a link as itself.
bool is_folder(const std::string& path, bool is_move) {
  struct stat st{};
  return (is_move ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) == 0 && S_ISDIR(st.st_mode);
}

// The path with every existing part resolved (links, "..", bind mounts seen as their path).
std::string resolved(const std::string& path) {
  if (std::optional<std::string> real = real_path(path)) return std::move(*real);
  if (!has_parent(path)) return path;
  return join_path(resolved(parent_path(path)), file_name(path));
}

// The first source folder that the destination lies in (itself or below), if any.
std::optional<std::string> source_holding(const CopyMoveRequest& request) {
  const std::string destination = resolved(request.destination);
  for (const auto& source : request.sources) {
    if (final_name(source) && is_folder(source, request.is_move) && path_within(destination, resolved(source)))
      return source;
  }
  return std::nullopt;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when writing `dst` would write the source itself: one entry, a hard link, or a link
// on either side leading to the other.
bool same_file(const AtPath& src, const AtPath& dst) {
  struct stat s{}, d{};
  const auto look = [](const AtPath& at, struct stat& st, int flags) {
    return ::fstatat(at.dir, at.name.c_str(), &st, flags) == 0;
  };
  if (look(src, s, 0) && look(dst, d, 0) && same_inode(s, d)) return true;
  return look(src, s, AT_SYMLINK_NOFOLLOW) && look(dst, d, AT_SYMLINK_NOFOLLOW) && same_inode(s, d);
}

// 0 when the folder was made now, FOLDER_THERE when one was there already, else the errno.
constexpr int FOLDER_THERE = -1;
int make_folder_at(const AtPath& at) {
  if (::mkdirat(at.dir, at.name.c_str(), 0777) == 0) return 0;
  const int error = errno;
  struct stat st{};
  if (error != EEXIST) return error;
  return ::fstatat(at.dir, at.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode) ? FOLDER_THERE : EEXIST;
}

// Creates the folder with every missing parent; true when the folder itself was made now. A
// loop, not a recursion: the missing parents may be any number of levels.
Result<bool> make_folders(Folders& folders, const std::string& path) {
  std::vector<std::string> missing{path};  // deepest first
  for (bool descending = false;;) {
    const std::string& folder = missing.back();
    auto at = folders.at(folder);
    const int error = at ? make_folder_at(*at) : 0;
    if (at && error == EEXIST) return fail(os_error_text(EEXIST));
    if (at && (error == 0 || error == FOLDER_THERE)) {
      missing.pop_back();
      if (missing.empty()) return error == 0;
      descending = true;
      continue;
    }
    if (descending || !has_parent(folder) || (at && error != ENOENT)) return fail(at ? os_error_text(error) : at.error());
    missing.push_back(parent_path(folder));
  }
}

// Removes, deepest first, the empty folders at and below `name` in `parent`; links never entered.
// A folder that still holds anything refuses its removal and stays, with its parents.
Status remove_emptied_at(int parent, const std::string& name, bool follow) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return {};  // not a folder by the rule: nothing to do
  Status status;
  bl::WalkVisitor visit;
  visit.leave = [](const bl::WalkEntry& e) { (void)::unlinkat(e.folder_fd, e.name.c_str(), AT_REMOVEDIR); };
  visit.error = [&](const bl::WalkError& e) {
    if (e.relative.empty()) status = fail(os_error_text(e.code));  // the folder's own listing failed
    return bl::WalkAnswer::Continue;
  };
  bl::WalkOptions options;
  options.details = bl::WalkDetails::Folders;
  options.cross_devices = bl::CrossDevices::Descend;
  if (const auto walked = bl::walk_at(fd, visit, options); !walked) status = fail(walked.error());
  ::close(fd);
  if (!status) return status;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST)
    return fail(os_error_text(errno));
  return {};
}

// The file's pages are flushed, then dropped from the cache, so that what is read next comes
// from the disk: a disk that lost the writes shows it here rather than a cached copy.
Status from_disk_next(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  if (synced) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (!synced) return fail(os_error_text(error));
  return {};
}

// Writes back at once whatever the folder's file system holds in its cache: one flush instead of
// one per file, after which each file's own flush is quick and still reports its own failure.
void write_back_all(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

enum class Resolution { Create, Replace, Skip, Cancel };

// How a file item's transfer ended; Waiting: it is in the group, to be named with it.
enum class Transfer { Done, Failed, NameTaken, Cancelled, Waiting };

// A copy whose name must be on the disk before it counts (one replacing a file, or a move's) is,
// when small, one of a group: the group's files are written, the file system flushed once for
// all, then each named, then each folder flushed once. A flush per file costs a small file far
// more than its copy.
constexpr std::uint64_t GROUPED_FILE = 1024 * 1024;
constexpr std::size_t GROUP_FILES = 1024;
constexpr std::uint64_t GROUP_BYTES = 64ull << 20;
constexpr std::size_t GROUP_FOLDERS = 128;  // each holds two descriptors until the group is named

// A folder's descriptor of its own, as the group outlives the plan's few open folders; the
// files of one folder share it.
using SharedFd = std::shared_ptr<const Fd>;
SharedFd duplicate(int fd) { return std::make_shared<const Fd>(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
// One flush of the file system holding `folder` for every file written there: 0, the errno, or
// EACH_FILE where each file is to be flushed by itself (a FUSE server keeps what a syncfs hands
// it in its own cache; a file system without syncfs).
constexpr int EACH_FILE = -1;
int flush_file_system(int folder) {
  struct statfs fs{};
  if (::fstatfs(folder, &fs) == 0 && fs.f_type == FUSE_SUPER_MAGIC) return EACH_FILE;
  if (::syncfs(folder) == 0) return 0;
  return errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ? EACH_FILE : errno;
}

int flush_file(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  return ::close(fd) == 0 || error != 0 ? error : errno;
}

FileId id_of(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 ? FileId{st.st_dev, st.st_ino} : FileId{};
}

// One copy of the group, waiting in its hidden sibling.
struct Waiting {
  std::uint32_t index = 0;
  std::string src, dst;
  std::uint32_t parent = NO_PARENT;
  SharedFd from_dir, to_dir;
  std::string from_name, to_name, sibling;
  TargetName target = TargetName::Free;
  struct stat copied{};
  std::string failure;  // the item failed: said in its turn
  bool target_refused = false;
  bool named = false;
  bool retry = false;  // its free name was taken meanwhile: it goes the usual way
};

// Small files are copied several at once: their time is system calls, which then overlap.
constexpr std::uint64_t SMALL_FILE = 64 * 1024;
constexpr std::size_t OVERLAP_THREADS = 4;
constexpr std::size_t OVERLAP_BATCH = 256;

// The name still holds the file that was copied, unchanged: another program's save (a new file
// renamed over the name) or a write since makes it another file, which must not be removed.
bool still_the_copied(const AtPath& from, SourceKind kind, const struct stat& copied) {
  struct stat now{};
  if (::fstatat(from.dir, from.name.c_str(), &now, kind == SourceKind::Followed ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  const auto same = [](const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  return same_inode(now, copied) && now.st_size == copied.st_size && same(now.st_mtim, copied.st_mtim) &&
         same(now.st_ctim, copied.st_ctim);
}

Transfer failed_transfer(const CopyState& state, std::string text, std::string& failure) {
  failure = std::move(text);
  if (state.was_cancelled) return Transfer::Cancelled;
  return state.name_taken ? Transfer::NameTaken : Transfer::Failed;
}

// The item copied from `src` to `dst`, as one worker's part of a job.
Transfer copy_item(CopyState& state, SourceKind kind, const AtPath& src, const AtPath& dst, TargetName target,
                   std::string& failure) {
  state.was_cancelled = state.name_taken = false;
  auto copied = copy_entry(src, dst, target, kind, state);
  if (!copied) return failed_transfer(state, std::move(copied.error()), failure);
  return Transfer::Done;
}

struct Worker {
  Sender<ProgressMessage> progress;
  Receiver<JobControl> control;
  const CopyMoveRequest& request;
  const CopyMoveHooks& hooks;
  const CopyMovePlan& plan;
  PlanPaths sources{plan, PlanSide::Source};  // for what is shown: the work goes by entry
  PlanPaths targets{plan, PlanSide::Target};
  PlanFolders source_folders{plan, PlanSide::Source};
  PlanFolders target_folders{plan, PlanSide::Target};
  std::uint64_t files_total = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t errors = 0;
  ConflictMemory conflicts{};
  std::vector<std::uint32_t> to_verify{};
  std::unordered_map<std::uint32_t, std::string> renamed{};  // the copies a Rename put elsewhere
  bool destination_made = false;
  // Target folders this job created, by entry: a name in them is free unless this job took it,
  // so it is not looked up; putting the copy in place still refuses a name taken meanwhile.
  std::vector<bool> fresh_folders = std::vector<bool>(plan.entries.size());
  std::vector<std::uint32_t> made_folders{};  // given their source's mode and time at the end
  Folders folders{};  // the destination's
  CopyState copying{};
  std::vector<Waiting> group{};
  std::uint64_t group_bytes = 0;
  std::size_t group_folders = 0;
  bool grouping = true;  // off for an item taken out of a group
  // The helpers' own folders and state, kept from batch to batch: in a deep chain a batch is
  // one file, and folders opened anew for each would be reopened from the root every time.
  struct Helper {
    explicit Helper(const CopyMovePlan& plan) : sources(plan, PlanSide::Source), targets(plan, PlanSide::Target) {}
    PlanFolders sources;
    PlanFolders targets;
    CopyState state{};
  };
  std::vector<std::unique_ptr<Helper>> helpers{};
  bool modes_noted = false;

  // Said once per job: a target that keeps no modes took the files without them.
  void note_modes(const CopyState& state) {
    if (!state.modes_not_kept || std::exchange(modes_noted, true)) return;
    send_progress(progress, ProgressMessage::Note{ops_tr(MODES_NOT_KEPT)});
  }

  void error(const std::string& path, std::string message) {
    ++errors;
    send_progress(progress, ProgressMessage::Error{path, std::move(message)});
  }

  void progress_after(const std::string& label) {
    send_progress(progress, ProgressMessage::Progress{label, files_done, files_total, bytes_done, bytes_total});
  }

  static bool look(const AtPath& at, struct stat& st, int flags) {
    return ::fstatat(at.dir, at.name.c_str(), &st, flags) == 0;
  }

  bool in_fresh_folder(const PlannedEntry& entry) const {
    return entry.parent != NO_PARENT && fresh_folders[entry.parent];
  }

  // Settles the item's target; `dst` and `to` may change through Rename. `trust_fresh` is false
  // once a free name was found taken: the name is then looked at.
  Resolution resolve(const std::string& src, std::string& dst, const AtPath& from, AtPath& to, bool trust_fresh) {
    if (trust_fresh) return Resolution::Create;
    for (;;) {
      struct stat entry{};
      if (!look(to, entry, AT_SYMLINK_NOFOLLOW)) return Resolution::Create;  // nothing under that name
      // What is said of this item comes after what the waiting copies say.
      if (same_file(from, to)) {
        if (!flush_group()) return Resolution::Cancel;
        error(src, ops_tr(SAME_FILE));
        return Resolution::Skip;
      }
      if (!look(to, entry, 0)) return Resolution::Replace;  // a dangling link counts as absent
      ConflictOutcome answer = settle_conflict(conflicts, [&]() -> std::optional<ConflictChoice> {
        if (!flush_group()) return ConflictChoice{ConflictAction::Cancel, {}};
        send_progress(progress, ProgressMessage::Conflict{dst});
        return wait_conflict_choice(control);
      });
      switch (answer.verdict) {
        case ConflictVerdict::Replace: return Resolution::Replace;
        case ConflictVerdict::Cancel: return Resolution::Cancel;
        case ConflictVerdict::Skip:
          if (!answer.error.empty()) error(src, std::move(answer.error));
          return Resolution::Skip;
        case ConflictVerdict::Rename:
          dst = join_path(parent_path(dst), answer.new_name);
          to.name = answer.new_name;
          break;  // the new target is looked at again
      }
    }
  }

  Status remove_source(const std::string& src, const AtPath& from, SourceKind kind, const struct stat& copied) {
    if (hooks.before_removal) hooks.before_removal(src);
    if (!still_the_copied(from, kind, copied)) return fail(ops_tr(SOURCE_CHANGED));
    if (hooks.remove_source) return hooks.remove_source(src);
    if (::unlinkat(from.dir, from.name.c_str(), 0) != 0) return fail(os_error_text(errno));
    return {};
  }

  Transfer transfer(std::uint32_t index, const std::string& src, const std::string& dst, const AtPath& from,
                    const AtPath& to, TargetName target, std::string& failure) {
    const PlannedEntry& entry = plan.entries[index];
    if (request.is_move) {
      copying.was_cancelled = copying.name_taken = false;
      const int moved = put_in_place(from, to, target);
      if (moved == 0) return Transfer::Done;
      if (moved == EEXIST && target == TargetName::Free) return Transfer::NameTaken;
      if (moved != EXDEV) return failed_transfer(copying, os_error_text(moved), failure);
    }
    if (groupable(entry, target)) return wait_in_group(index, src, dst, from, to, target);
    if (!flush_group()) return Transfer::Cancelled;
    const Transfer copied = copy_item(copying, entry.kind, from, to, target, failure);
    note_modes(copying);
    if (copied != Transfer::Done) return copied;
    if (request.is_move) {
      if (auto removed = remove_source(src, from, entry.kind, copying.copied); !removed)
        return failed_transfer(copying, std::move(removed.error()), failure);
    } else if (request.verify && entry.kind != SourceKind::Link) {
      to_verify.push_back(index);
      if (to.name != entry.name) renamed.emplace(index, dst);
    }
    return Transfer::Done;
  }

  bool groupable(const PlannedEntry& entry, TargetName target) const {
    return grouping && (request.is_move || target == TargetName::Taken) && entry.size <= GROUPED_FILE &&
           (entry.kind == SourceKind::Regular || entry.kind == SourceKind::Followed);
  }

  Transfer wait_in_group(std::uint32_t index, const std::string& src, const std::string& dst, const AtPath& from,
                         const AtPath& to, TargetName target) {
    Waiting waiting;
    waiting.index = index;
    waiting.src = src;
    waiting.dst = dst;
    waiting.parent = plan.entries[index].parent;
    const bool beside_last = !group.empty() && waiting.parent != NO_PARENT && group.back().parent == waiting.parent;
    waiting.from_dir = beside_last ? group.back().from_dir : duplicate(from.dir);
    waiting.to_dir = beside_last ? group.back().to_dir : duplicate(to.dir);
    if (!beside_last) ++group_folders;
    waiting.from_name = from.name;
    waiting.to_name = to.name;
    waiting.target = target;
    if (waiting.from_dir->fd < 0 || waiting.to_dir->fd < 0) {
      waiting.failure = os_error_text(errno);
    } else if (auto sibling = copy_to_sibling(from, to, plan.entries[index].kind, copying)) {
      waiting.sibling = std::move(*sibling);
      waiting.copied = copying.copied;
    } else {
      if (copying.was_cancelled) return Transfer::Cancelled;
      waiting.failure = std::move(sibling.error());
      waiting.target_refused = copying.target_refused;
    }
    note_modes(copying);
    group_bytes += plan.entries[index].size;
    group.push_back(std::move(waiting));
    if (group.size() < GROUP_FILES && group_bytes < GROUP_BYTES && group_folders < GROUP_FOLDERS)
      return Transfer::Waiting;
    return flush_group() ? Transfer::Waiting : Transfer::Cancelled;
  }

  // The group's copies on the disk and named, their sources removed for a move, each reported in
  // its turn; false when the job was cancelled (in an item taken out of the group).
  bool flush_group() {
    if (group.empty()) return true;
    std::vector<Waiting> waiting = std::exchange(group, {});
    group_bytes = 0;
    group_folders = 0;
    const auto failed = [](Waiting& w, int error) {
      w.failure = os_error_text(error);
      w.target_refused = true;
      ::unlinkat(w.to_dir->fd, w.sibling.c_str(), 0);
    };
    // One flush of each file system for all: its error is each file's, whose older file stays.
    std::vector<std::pair<dev_t, int>> flushed;
    for (Waiting& w : waiting) {
      if (!w.failure.empty()) continue;
      const dev_t dev = id_of(w.to_dir->fd).dev;
      auto done = std::ranges::find(flushed, dev, &std::pair<dev_t, int>::first);
      if (done == flushed.end()) done = flushed.emplace(flushed.end(), dev, flush_file_system(w.to_dir->fd));
      const int error = done->second == EACH_FILE ? flush_file(w.to_dir->fd, w.sibling) : done->second;
      if (error != 0) failed(w, error);
    }
    for (Waiting& w : waiting) {
      if (!w.failure.empty()) continue;
      if (request.is_move && !still_the_copied({w.from_dir->fd, w.from_name}, plan.entries[w.index].kind, w.copied)) {
        w.failure = ops_tr(CHANGED_WHILE_MOVED);
        ::unlinkat(w.to_dir->fd, w.sibling.c_str(), 0);
        continue;
      }
      const int put = put_in_place({w.to_dir->fd, w.sibling}, {w.to_dir->fd, w.to_name}, w.target);
      if (put == EEXIST && w.target == TargetName::Free) {
        ::unlinkat(w.to_dir->fd, w.sibling.c_str(), 0);
        w.retry = true;
      } else if (put != 0) {
        failed(w, put);
      } else {
        w.named = true;
      }
    }
    // Each folder that took names flushed once; a move's copy whose name may be lost is taken back.
    std::vector<std::pair<FileId, int>> folders_flushed;
    for (Waiting& w : waiting) {
      if (!w.named) continue;
      const FileId folder = id_of(w.to_dir->fd);
      auto done = std::ranges::find(folders_flushed, folder, &std::pair<FileId, int>::first);
      if (done == folders_flushed.end())
        done = folders_flushed.emplace(folders_flushed.end(), folder, ::fsync(w.to_dir->fd) == 0 ? 0 : errno);
      if (done->second == 0) continue;
      w.named = false;
      w.failure = os_error_text(done->second);
      w.target_refused = true;
      if (request.is_move) ::unlinkat(w.to_dir->fd, w.to_name.c_str(), 0);
    }
    for (Waiting& w : waiting) {
      const PlannedEntry& entry = plan.entries[w.index];
      if (w.retry) {
        // By the group's own folders: those of the item in hand stay as they are.
        grouping = false;
        const bool went_on = run_file(w.index, w.src, w.dst, {w.from_dir->fd, w.from_name}, {w.to_dir->fd, w.to_name}, false);
        grouping = true;
        if (!went_on) return false;
        continue;
      }
      if (!w.failure.empty()) {
        error(w.target_refused ? w.dst : w.src, std::move(w.failure));
        continue;
      }
      if (request.is_move) {
        if (auto removed = remove_source(w.src, {w.from_dir->fd, w.from_name}, entry.kind, w.copied); !removed) {
          error(w.src, std::move(removed.error()));
          continue;
        }
      } else if (request.verify) {
        to_verify.push_back(w.index);
        if (w.to_name != entry.name) renamed.emplace(w.index, w.dst);
      }
      ++files_done;
      bytes_done += entry.size;
      progress_after(w.src);
    }
    return true;
  }

  // A cancelled job leaves nothing of its waiting copies.
  void discard_group() {
    for (const Waiting& w : std::exchange(group, {}))
      if (!w.sibling.empty()) ::unlinkat(w.to_dir->fd, w.sibling.c_str(), 0);
  }

  // A small regular file copied into a folder this job made: no conflict can be asked of it,
  // so several such files are copied at once.
  bool overlappable(const PlannedEntry& entry) const {
    return !request.is_move && !entry.is_dir && entry.kind == SourceKind::Regular && entry.size <= SMALL_FILE &&
           in_fresh_folder(entry);
  }

  // The overlappable items from `first` on (at most a batch) copied by helper threads beside
  // this one, each with its own folders, paths and state, then reported in the plan's order; a
  // name found taken goes the usual way. The index after the batch; none when the job was cancelled.
  std::optional<std::uint32_t> run_overlapped(std::uint32_t first) {
    // Two names that may be one on a file system that ignores case never share a batch, so the
    // first one planned takes the name and the second is asked about. Two folders this job made
    // are two folders, whatever their names.
    std::unordered_set<std::string> folded;
    std::uint32_t end = first;
    while (end < plan.entries.size() && end - first < OVERLAP_BATCH && overlappable(plan.entries[end]) &&
           folded
               .insert(fmt::format("{}/{}", plan.entries[end].parent, lower_text(plan.entries[end].name)))
               .second)
      ++end;
    struct Outcome {
      Transfer transfer = Transfer::Done;
      std::string failure;
      bool target_refused = false;
    };
    std::vector<Outcome> outcomes(end - first);
    const std::size_t used = std::min<std::size_t>(OVERLAP_THREADS, end - first);
    while (helpers.size() < used)
      helpers.push_back(std::make_unique<Helper>(plan));
    const auto share = [&](std::uint32_t helper) {
      Helper& own = *helpers[helper];
      for (std::uint32_t i = first + helper; i < end; i += OVERLAP_THREADS) {
        Outcome& outcome = outcomes[i - first];
        auto from = own.sources.at(i);
        auto to = own.targets.at(i);
        if (!from || !to) {
          outcome = {Transfer::Failed, std::move(from ? to.error() : from.error()), !to};
          continue;
        }
        outcome.transfer = copy_item(own.state, plan.entries[i].kind, *from, *to, TargetName::Free, outcome.failure);
        outcome.target_refused = own.state.target_refused;
      }
    };
    {
      std::vector<ScopedThread> threads;
      for (std::uint32_t helper = 1; helper < used; ++helper) threads.emplace_back([&share, helper] { share(helper); });
      share(0);
    }
    for (std::size_t helper = 0; helper < used; ++helper) note_modes(helpers[helper]->state);
    for (std::uint32_t i = first; i < end; ++i) {
      Outcome& outcome = outcomes[i - first];
      if (outcome.transfer == Transfer::NameTaken) {
        if (!run_item(i)) return std::nullopt;
        continue;
      }
      if (outcome.transfer == Transfer::Failed) {
        error(outcome.target_refused ? targets.path(i) : sources.path(i), std::move(outcome.failure));
        continue;
      }
      if (request.verify) to_verify.push_back(i);
      ++files_done;
      bytes_done += plan.entries[i].size;
      progress_after(sources.path(i));
    }
    return end;
  }

  // The copy of a source folder, with the destination if missing; of a folder inside a source,
  // in its parent's copy.
  Result<bool> make_target_folder(std::uint32_t index) {
    if (plan.entries[index].parent == NO_PARENT) return make_folders(folders, targets.path(index));
    auto at = target_folders.at(index);
    if (!at) return fail(std::move(at.error()));
    const int error = make_folder_at(*at);
    if (error > 0) return fail(os_error_text(error));
    return error == 0;
  }

  // False when the job was cancelled.
  bool run_item(std::uint32_t index) {
    const PlannedEntry& entry = plan.entries[index];
    if (entry.is_dir) {
      if (auto made = make_target_folder(index); !made) {
        error(targets.path(index), std::move(made.error()));
      } else {
        // An existing folder may hold anything, even what an earlier source of this job put there.
        fresh_folders[index] = *made;
        if (*made) made_folders.push_back(index);
      }
      return true;
    }
    const std::string src = sources.path(index);
    std::string dst = targets.path(index);
    if (entry.parent == NO_PARENT && !destination_made) destination_made = make_folders(folders, plan.destination).has_value();
    auto source_at = source_folders.at(index);
    auto target_at = target_folders.at(index);
    if (!source_at || !target_at) {
      error(src, std::move(source_at ? target_at.error() : source_at.error()));
      return true;
    }
    return run_file(index, src, std::move(dst), *source_at, *target_at, in_fresh_folder(entry));
  }

  // The file item from `from` to `to`; false when the job was cancelled.
  bool run_file(std::uint32_t index, const std::string& src, std::string dst, const AtPath& from, AtPath to,
                bool trust_fresh) {
    const PlannedEntry& entry = plan.entries[index];
    for (;; trust_fresh = false) {
      const Resolution resolution = resolve(src, dst, from, to, trust_fresh);
      if (resolution == Resolution::Cancel) return false;
      if (resolution == Resolution::Skip) return true;
      std::string failure;
      const TargetName target = resolution == Resolution::Create ? TargetName::Free : TargetName::Taken;
      switch (transfer(index, src, dst, from, to, target, failure)) {
        case Transfer::Cancelled: return false;
        case Transfer::NameTaken: continue;  // asked like any other taken name
        case Transfer::Failed: error(copying.target_refused ? dst : src, std::move(failure)); return true;
        case Transfer::Waiting: return true;  // counted when its group is named
        case Transfer::Done: break;
      }
      ++files_done;
      bytes_done += entry.size;
      progress_after(src);
      return true;
    }
  }

  // Deepest first, so that setting a folder's time is not undone by work inside it.
  void give_folders_their_metadata() {
    for (auto it = made_folders.rbegin(); it != made_folders.rend(); ++it) {
      const PlannedFolderMeta* stamp = planned_folder_meta(plan, *it);
      auto at = target_folders.at(*it);
      if (!stamp || !at) continue;
      const struct timespec times[2] = {{0, UTIME_OMIT}, stamp->mtime};
      const bool chown_refused = ::geteuid() == 0 && ::fchownat(at->dir, at->name.c_str(), stamp->uid, stamp->gid, 0) != 0;
      if (chown_refused || ::fchmodat(at->dir, at->name.c_str(), stamp->mode & 0777, 0) != 0) {
        if (!holds_no_modes(errno)) {
          error(targets.path(*it), os_error_text(errno));
          continue;
        }
        copying.modes_not_kept = true;
        note_modes(copying);
      }
      if (::utimensat(at->dir, at->name.c_str(), times, 0) != 0) error(targets.path(*it), os_error_text(errno));
    }
  }

  void verify_copies() {
    if (hooks.before_verify) hooks.before_verify();
    if (!to_verify.empty()) write_back_all(request.destination);
    for (std::size_t i = 0; i < to_verify.size(); ++i) {
      if (check_cancelled(control)) {
        error(request.destination, filled(NOT_VERIFIED, std::to_string(to_verify.size() - i)));
        return;
      }
      const std::uint32_t index = to_verify[i];
      const auto moved_to = renamed.find(index);
      const std::string& dst = moved_to == renamed.end() ? targets.path(index) : moved_to->second;
      progress_after(filled(VERIFYING, dst));
      auto source_digest = file_sha256(sources.path(index));
      Result<Sha256Digest> target_digest = source_digest;  // a source failure is reported too
      if (source_digest) {
        const Status settled = from_disk_next(dst);
        target_digest = settled ? file_sha256(dst) : fail(settled.error());
      }
      if (!target_digest) error(dst, filled(COULD_NOT_VERIFY, target_digest.error()));
      else if (*source_digest != *target_digest) error(dst, ops_tr(VERIFY_MISMATCH));
    }
  }

  void run() {
    for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
      const PlannedEntry entry = plan.entries[i];
      if (!entry.is_dir) ++files_total;
      bytes_total += entry.size;
    }
    send_progress(progress, ProgressMessage::Planned{files_total, bytes_total});
    for (const auto& left_out : plan.unreadable) error(left_out.path, left_out.message);
    copying.after = request.is_move ? AfterCopy::RemoveSource : AfterCopy::KeepSource;
    copying.cancelled = [this] {
      if (hooks.between_blocks) hooks.between_blocks();
      return check_cancelled(control);
    };
    const auto cancelled = [this] {
      discard_group();
      send_progress(progress, ProgressMessage::Cancelled{});
    };
    for (std::uint32_t i = 0; i < plan.entries.size();) {
      // The waiting copies are named before a batch, which reports at once.
      const bool batch = overlappable(plan.entries[i]);
      const auto next = check_cancelled(control) || (batch && !flush_group()) ? std::nullopt
                        : batch                                               ? run_overlapped(i)
                        : run_item(i)                                         ? std::optional(i + 1)
                                                                              : std::nullopt;
      if (!next) return cancelled();
      i = *next;
    }
    if (!flush_group()) return cancelled();
    give_folders_their_metadata();
    if (request.is_move) {
      for (auto source = request.sources.rbegin(); source != request.sources.rend(); ++source) {
        if (is_folder(*source, true)) (void)remove_emptied_folders(*source);
      }
    } else if (request.verify) {
      verify_copies();
    }
    send_progress(progress, ProgressMessage::Finished{files_done, errors});
  }
};
}  // namespace

Job start_copy_move_job(CopyMoveRequest request) {
  const Text title = request.is_move ? MOVE_TITLE : COPY_TITLE;
  return start_job(title, [request = std::move(request)](Sender<ProgressMessage> progress, Receiver<JobControl> control) {
    run_copy_move(std::move(progress), std::move(control), request);
  });
}

void run_copy_move(Sender<ProgressMessage> progress, Receiver<JobControl> control, CopyMoveRequest request,
                   const CopyMoveHooks& hooks) {
  if (const auto holder = source_holding(request)) {
    send_progress(progress, ProgressMessage::Planned{0, 0});
    send_progress(progress,
                  ProgressMessage::Error{*holder, ops_tr(request.is_move ? INTO_ITSELF_MOVE : INTO_ITSELF_COPY)});
    send_progress(progress, ProgressMessage::Finished{0, 1});
    return;
  }
  const CopyMovePlan plan = plan_copy_move(request.sources, request.destination, request.is_move,
                                           [&control] { return check_cancelled(control); });
  if (plan.cancelled) {
    send_progress(progress, ProgressMessage::Cancelled{});
    return;
  }
  Worker{std::move(progress), std::move(control), request, hooks, plan}.run();
}

Status remove_emptied_folders(const std::string& folder) {
  Folders folders;
  auto at = folders.at(folder);
  if (!at) return {};
  return remove_emptied_at(at->dir, at->name, true);
}

}  // namespace bl
