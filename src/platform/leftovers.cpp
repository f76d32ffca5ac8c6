#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "platform/user_dirs.h"
#include "platform/walker.h"

namespace bl {

namespace {

constexpr std::string_view RECORD_SUFFIX = ".temps";
constexpr std::size_t RECORD_LETTERS = 12;
// Past this size a record drops the names already gone, so a long run's record stays small.
constexpr std::size_t COMPACT_AFTER = std::size_t{1} << 20;
// A record starts "h" and its maker_text; a record of an older kind starts with its first entry.
constexpr char HEADER_KIND = 'h';

// One temporary, written "{kind}{folder}\0{name}\0": 'f' a file or a link, 'd' a folder.
struct Listed {
  char kind = 'f';
  std::string folder;
  std::string name;
};

std::string entry_text(const Listed& entry) {
  std::string out(1, entry.kind);
  out.append(entry.folder).push_back('\0');
  out.append(entry.name).push_back('\0');
  return out;
}

// The entries of a record; a last one cut short by a kill was never made.
std::vector<Listed> listed_in(std::string_view text) {
  std::vector<Listed> out;
  for (std::size_t at = 0;;) {
    const std::size_t folder_end = text.find('\0', at);
    const std::size_t name_end = folder_end == std::string_view::npos ? folder_end : text.find('\0', folder_end + 1);
    if (name_end == std::string_view::npos || folder_end == at) return out;
    out.push_back({text[at], std::string(text.substr(at + 1, folder_end - at - 1)),
                   std::string(text.substr(folder_end + 1, name_end - folder_end - 1))});
    at = name_end + 1;
  }
}

struct OwnRecord {
  std::mutex mutex;
  std::string folder;  // where records are kept; empty: none
  int fd = -1;         // this process's record, made and locked with the first entry
  std::string path;
  std::size_t bytes = 0;
  std::size_t compact_at = COMPACT_AFTER;
  std::vector<Listed> listed;
  bool ended = false;
};

// Never destroyed: a worker may still list a temporary while the process exits.
OwnRecord& own_record() {
  static auto* record = new OwnRecord;
  return *record;
}

// A new record, locked before its first byte and naming its machine first: the lock, or where
// locks are refused that name, is what tells a start-up it is in use. A start-up that opened it
// between its creation and its lock found it empty and may have removed it, so a record is used
// only once locked and still linked. The bytes it holds so far go to `bytes`.
int create_record(const std::string& folder, std::string& path, std::size_t& bytes) {
  if (!create_private_folders(folder)) return -1;
  const std::string header = std::string(1, HEADER_KIND) + maker_text(this_run());
  for (int attempt = 0; attempt < 16; ++attempt) {
    path = join_path(folder, std::to_string(::getpid()) + "-" + random_letters(RECORD_LETTERS) + std::string(RECORD_SUFFIX));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    struct stat st{};
    if (try_lock(fd) != LockAnswer::Held && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      if (!write_all(fd, header)) {
        ::unlink(path.c_str());
        ::close(fd);
        return -1;
      }
      sync_folder(folder);
      bytes = header.size();
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// The names already gone are dropped: a new record with the others takes this one's place.
void compact(OwnRecord& record) {
  std::erase_if(record.listed, [](const Listed& entry) {
    struct stat st{};
    return ::lstat(join_path(entry.folder, entry.name).c_str(), &st) != 0 && errno == ENOENT;
  });
  std::string text;
  for (const Listed& entry : record.listed) text += entry_text(entry);
  record.compact_at = std::max(COMPACT_AFTER, 2 * text.size());
  std::string path;
  std::size_t header = 0;
  const int fd = create_record(record.folder, path, header);
  if (fd < 0) return;
  if (!write_all(fd, text) || ::fdatasync(fd) != 0) {
    ::unlink(path.c_str());
    ::close(fd);
    return;
  }
  ::unlink(record.path.c_str());
  ::close(std::exchange(record.fd, fd));
  record.path = std::move(path);
  record.bytes = header + text.size();
}

void list(Listed entry) {
  OwnRecord& record = own_record();
  std::lock_guard lock(record.mutex);
  if (record.folder.empty() || record.ended) return;
  if (record.fd < 0) record.fd = create_record(record.folder, record.path, record.bytes);
  if (record.fd < 0) return;
  if (record.bytes > record.compact_at) compact(record);
  const std::string text = entry_text(entry);
  // Written, not synced: the entry outlives a kill of this process, which is what start-up
  // mends; a sync a temporary would cost a small file more than its copy.
  if (write_all(record.fd, text)) {
    record.bytes += text.size();
    record.listed.push_back(std::move(entry));
  } else {
    (void)::ftruncate(record.fd, static_cast<off_t>(record.bytes));  // no half entry before the next
  }
}

std::optional<std::string> folder_of_descriptor(int folder_fd) {
  char path[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(folder_fd)).c_str(), path, sizeof path);
  if (n <= 0 || path[0] != '/') return std::nullopt;
  return std::string(path, static_cast<std::size_t>(n));
}

// "{pid}-{letters}.temps": the id the maker named its temporaries with.
std::optional<pid_t> record_pid(std::string_view name) {
  if (!name.ends_with(RECORD_SUFFIX)) return std::nullopt;
  name.remove_suffix(RECORD_SUFFIX.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != RECORD_LETTERS) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (dash == 0 || error != std::errc{} || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Whether the listed temporary is gone now, removed here if it still is what the program made;
// an entry that never named one of the program's temporaries leaves nothing to remove.
bool remove_listed(const Listed& entry, pid_t maker, std::size_t& removed) {
  const bool folder = entry.kind == 'd';
  if ((!folder && entry.kind != 'f') || !entry.folder.starts_with('/') || !is_plain_name(entry.name) ||
      !is_temp_sibling_of(entry.name, maker))
    return true;
  // A folder not there now may be on a disk not mounted: what it holds is looked at once it is back.
  const int dir = open_folder(entry.folder);
  if (dir < 0) return false;
  bool gone = true;
  struct stat st{};
  if (::fstatat(dir, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    gone = errno == ENOENT;
  } else if (st.st_uid == ::geteuid() && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    const int error = folder ? remove_tree_at(dir, entry.name.c_str())
                             : (::unlinkat(dir, entry.name.c_str(), 0) == 0 ? 0 : errno);
    gone = error == 0;
    if (gone) ++removed;
  }
  ::close(dir);
  return gone;
}

// Whether every temporary listed is gone now. One listed inside a temporary folder that went
// went with it.
bool remove_all_listed(const std::vector<Listed>& listed, pid_t maker, std::size_t& removed) {
  bool all_gone = true;
  std::vector<std::string> gone_folders;
  for (const Listed& entry : listed) {
    if (std::ranges::any_of(gone_folders, [&](const std::string& gone) { return path_within(entry.folder, gone); }))
      continue;
    const bool gone = remove_listed(entry, maker, removed);
    if (gone && entry.kind == 'd') gone_folders.push_back(join_path(entry.folder, entry.name));
    all_gone = gone && all_gone;
  }
  return all_gone;
}

// The maker a record names, for one of the older kind the process its name gives, on this
// machine; none for a record cut off before its header was whole.
std::optional<RunMaker> maker_of_record(std::string_view& text, pid_t named) {
  if (!text.starts_with(HEADER_KIND)) {
    if (text.empty()) return std::nullopt;
    RunMaker here = this_run();
    here.pid = named;
    return here;
  }
  const auto read = read_maker(text.substr(1));
  if (!read) return std::nullopt;
  text.remove_prefix(1 + read->second);
  return read->first;
}

std::string read_line(const char* path) {
  const Result<std::string> text = read_whole_file(path);
  if (!text) return {};
  return text->substr(0, text->find('\n'));
}

std::string exe_of(const std::string& proc) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target);
  if (n <= 0) return {};
  std::string out(target, static_cast<std::size_t>(n));
  // A program replaced on disk since it started still is that program.
  if (constexpr std::string_view deleted = " (deleted)"; out.ends_with(deleted)) out.resize(out.size() - deleted.size());
  return out;
}

}  // namespace

// A process whose program cannot be read (gone, a zombie, another user's) is not one.
bool is_live_instance(pid_t pid) {
  const std::string exe = exe_of("/proc/" + std::to_string(pid));
  return !exe.empty() && file_name(exe) == file_name(exe_of("/proc/self"));
}

RunMaker this_run() {
  RunMaker out;
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0) out.host = host;
  out.boot = read_line("/proc/sys/kernel/random/boot_id");
  out.pid = ::getpid();
  struct stat space{};
  if (::stat("/proc/self/ns/pid", &space) == 0) out.pid_space = space.st_ino;
  return out;
}

std::string maker_text(const RunMaker& maker) {
  std::string out;
  for (const std::string& field : {maker.host, maker.boot, std::to_string(maker.pid), std::to_string(maker.pid_space)})
    out.append(field).push_back('\0');
  return out;
}

std::optional<std::pair<RunMaker, std::size_t>> read_maker(std::string_view text) {
  std::string_view fields[4];
  std::size_t at = 0;
  for (std::string_view& field : fields) {
    const std::size_t end = text.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    field = text.substr(at, end - at);
    at = end + 1;
  }
  RunMaker maker{std::string(fields[0]), std::string(fields[1])};
  const auto number = [](std::string_view field, auto& value) {
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return !field.empty() && error == std::errc{} && end == field.data() + field.size();
  };
  if (!number(fields[2], maker.pid) || !number(fields[3], maker.pid_space) || maker.pid <= 0) return std::nullopt;
  return std::pair{std::move(maker), at};
}

LockAnswer try_lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockAnswer::Taken;
  return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS ? LockAnswer::Refused : LockAnswer::Held;
}

bool run_ended(const RunMaker& maker, LockAnswer lock) {
  const RunMaker here = this_run();
  if (maker.host != here.host) return false;
  if (maker.boot != here.boot) return true;
  if (lock != LockAnswer::Refused) return lock == LockAnswer::Taken;
  return maker.pid_space == here.pid_space && !is_live_instance(maker.pid);
}

bool locks_refused_in(const std::string& folder) {
  const std::string probe = join_path(folder, ".locks-" + std::to_string(::getpid()) + "-" + random_letters(RECORD_LETTERS));
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool refused = try_lock(fd) == LockAnswer::Refused;
  ::unlink(probe.c_str());
  ::close(fd);
  return refused;
}

void set_leftover_records_folder(std::string folder) {
  OwnRecord& record = own_record();
  std::lock_guard lock(record.mutex);
  if (record.fd >= 0) ::close(std::exchange(record.fd, -1));
  record.listed.clear();
  record.bytes = 0;
  record.compact_at = COMPACT_AFTER;
  record.ended = false;
  record.folder = std::move(folder);
}

std::string leftover_records_folder(const std::string& state_folder) {
  return join_path(join_path(state_folder, "brisklane"), "unfinished");
}

std::string listed_sibling_name(const std::string& folder, std::string_view name, SiblingShape shape, TempKind kind) {
  std::string out = random_sibling_name(name, shape.tag, shape.suffix);
  list_temp(folder, out, kind);
  return out;
}

std::string listed_sibling_name(int folder_fd, std::string_view name, SiblingShape shape, TempKind kind) {
  std::string out = random_sibling_name(name, shape.tag, shape.suffix);
  if (const auto folder = folder_of_descriptor(folder_fd)) list_temp(*folder, out, kind);
  return out;
}

void list_temp(const std::string& folder, std::string_view name, TempKind kind) {
  list({kind == TempKind::Folder ? 'd' : 'f', folder, std::string(name)});
}

LeftoversRemoved remove_leftovers(const std::string& records_folder) {
  LeftoversRemoved out;
  const int dir = ::open(records_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return out;
  std::vector<std::pair<std::string, pid_t>> records;
  if (DIR* listing = ::fdopendir(::dup(dir))) {
    while (const dirent* entry = ::readdir(listing))
      if (const auto pid = record_pid(entry->d_name)) records.emplace_back(entry->d_name, *pid);
    ::closedir(listing);
  }
  for (const auto& [name, pid] : records) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Unlinked: another start went through it.
    struct stat st{};
    const LockAnswer lock = try_lock(fd);
    const bool ours = lock != LockAnswer::Held && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 0 &&
                      st.st_uid == ::geteuid();
    const auto text = ours ? read_open_file(fd) : Result<std::string>(fail("held"));
    std::string_view entries = text ? std::string_view(*text) : std::string_view();
    const std::optional<RunMaker> maker = text ? maker_of_record(entries, pid) : std::nullopt;
    // A record cut off before its header names nothing: only a lock can tell it was left.
    const bool ended = text && (maker ? run_ended(*maker, lock) : lock == LockAnswer::Taken);
    if (ended && remove_all_listed(listed_in(entries), pid, out.temporaries) && ::unlinkat(dir, name.c_str(), 0) == 0)
      ++out.records;
    ::close(fd);
  }
  ::close(dir);
  return out;
}

void end_own_record() {
  OwnRecord& record = own_record();
  std::lock_guard lock(record.mutex);
  record.ended = true;
  if (record.fd < 0) return;
  std::size_t removed = 0;
  if (remove_all_listed(record.listed, ::getpid(), removed)) ::unlink(record.path.c_str());
  ::close(std::exchange(record.fd, -1));
}

}  // namespace bl
