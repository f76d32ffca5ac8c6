#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "platform/atomic_file.h"
#include "platform/user_dirs.h"

namespace bl {

namespace {

constexpr std::string_view RECORD_SUFFIX = ".folders";

struct OwnRecord {
  std::mutex mutex;
  std::string folder;  // where records are kept; empty: none
  int fd = -1;         // this process's record, opened with the first note
  std::set<std::string> noted;
};

// Never destroyed: a worker may still note a folder while the process exits.
OwnRecord& own_record() {
  static auto* record = new OwnRecord;
  return *record;
}

// The record's own name is made durable once, with its folder.
int open_own_record(const std::string& folder) {
  if (!create_private_folders(folder)) return -1;
  const std::string path = join_path(folder, std::to_string(::getpid()) + std::string(RECORD_SUFFIX));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return fd;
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

std::optional<pid_t> record_pid(std::string_view name) {
  if (!name.ends_with(RECORD_SUFFIX)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - RECORD_SUFFIX.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The folders of a record, each ended by a NUL; a last one cut short by a kill was never used.
std::vector<std::string> recorded_folders(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    if (end > start) out.emplace_back(text, start, end - start);
  return out;
}

// The siblings `pid` named in `folder` removed; false when the folder could not be looked at.
bool remove_siblings_of(pid_t pid, const std::string& folder, std::size_t& removed) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR;  // gone: nothing left in it
  std::vector<std::pair<std::string, bool>> found;  // name, is a folder
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_temp_sibling_of(entry->d_name, pid)) continue;
    struct stat st{};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) found.emplace_back(entry->d_name, S_ISDIR(st.st_mode));
  }
  ::closedir(dir);
  for (const auto& [name, is_folder] : found) {
    std::error_code ignored;
    const std::string path = join_path(folder, name);
    if (is_folder ? std::filesystem::remove_all(path, ignored) != static_cast<std::uintmax_t>(-1)
                  : ::unlink(path.c_str()) == 0)
      ++removed;
  }
  return true;
}

}  // namespace

// A process whose program cannot be read (gone, a zombie, another user's) is not one.
bool is_live_instance(pid_t pid) {
  const std::string exe = exe_of("/proc/" + std::to_string(pid));
  return !exe.empty() && file_name(exe) == file_name(exe_of("/proc/self"));
}

void set_leftover_records_folder(std::string folder) {
  OwnRecord& record = own_record();
  std::lock_guard lock(record.mutex);
  if (record.fd >= 0) ::close(std::exchange(record.fd, -1));
  record.noted.clear();
  record.folder = std::move(folder);
}

std::string leftover_records_folder(const std::string& state_folder) {
  return join_path(join_path(state_folder, "brisklane"), "unfinished");
}

void note_temp_folder(const std::string& folder) {
  OwnRecord& record = own_record();
  std::lock_guard lock(record.mutex);
  if (record.folder.empty() || record.noted.contains(folder)) return;
  if (record.fd < 0) record.fd = open_own_record(record.folder);
  if (record.fd < 0) return;
  std::string line = folder;
  line.push_back('\0');
  if (write_all(record.fd, line) && ::fdatasync(record.fd) == 0) record.noted.insert(folder);
}

void note_temp_folder_at(int folder_fd) {
  char path[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(folder_fd)).c_str(), path, sizeof path);
  if (n > 0 && path[0] == '/') note_temp_folder(std::string(path, static_cast<std::size_t>(n)));
}

LeftoversRemoved remove_leftovers(const std::string& records_folder) {
  LeftoversRemoved out;
  DIR* dir = ::opendir(records_folder.c_str());
  if (dir == nullptr) return out;
  std::vector<std::pair<std::string, pid_t>> records;
  while (const dirent* entry = ::readdir(dir)) {
    if (const auto pid = record_pid(entry->d_name)) records.emplace_back(entry->d_name, *pid);
  }
  ::closedir(dir);
  for (const auto& [name, pid] : records) {
    if (is_live_instance(pid)) continue;
    const std::string path = join_path(records_folder, name);
    const auto text = read_whole_file(path);
    if (!text) continue;
    bool all_seen = true;
    for (const std::string& folder : recorded_folders(*text))
      all_seen = remove_siblings_of(pid, folder, out.temporaries) && all_seen;
    if (all_seen && ::unlink(path.c_str()) == 0) ++out.records;
  }
  return out;
}

}  // namespace bl
