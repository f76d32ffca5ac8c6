// The records of temporaries made on servers, and their removal at a later connection.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "platform/atomic_file.h"
#include "platform/leftovers.h"
#include "platform/user_dirs.h"
#include "remote/remote.h"

namespace bl {

namespace {

constexpr std::string_view kRecordSuffix = ".temp";

struct Records {
  std::mutex mutex;
  std::string folder;  // empty: none kept
  std::uint64_t next = 0;
  std::set<std::string> held;  // this process's records whose uploads still run
};

// Never destroyed: a worker may still note a temporary while the process exits.
Records& records() {
  static auto* kept = new Records;
  return *kept;
}

// "{pid}.{n}.temp": the maker's process id.
std::optional<pid_t> maker_of(std::string_view name) {
  if (!name.ends_with(kRecordSuffix)) return std::nullopt;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dot, pid);
  if (error != std::errc{} || end != name.data() + dot || pid <= 0) return std::nullopt;
  return pid;
}

// A record holds the server and the path, each ended by a NUL; one cut short names nothing.
struct Recorded {
  std::string server;
  std::string path;
};
std::optional<Recorded> read_record(const std::string& file) {
  const Result<std::string> text = read_whole_file(file);
  if (!text) return std::nullopt;
  const std::size_t first = text->find('\0');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = text->find('\0', first + 1);
  if (second == std::string::npos || second == first + 1) return std::nullopt;
  return Recorded{text->substr(0, first), text->substr(first + 1, second - first - 1)};
}

// The records no upload holds now: this process's released ones and those of ended runs.
std::vector<std::string> unheld_records() {
  Records& kept = records();
  std::lock_guard lock(kept.mutex);
  std::vector<std::string> out;
  if (kept.folder.empty()) return out;
  DIR* dir = ::opendir(kept.folder.c_str());
  if (dir == nullptr) return out;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<pid_t> maker = maker_of(entry->d_name);
    if (!maker || (*maker == self ? kept.held.contains(entry->d_name) : is_live_instance(*maker))) continue;
    out.push_back(join_path(kept.folder, entry->d_name));
  }
  ::closedir(dir);
  return out;
}

}  // namespace

void set_server_records_folder(std::string folder) {
  Records& kept = records();
  std::lock_guard lock(kept.mutex);
  kept.folder = std::move(folder);
  kept.held.clear();
}

std::string server_records_folder(const std::string& state_folder) {
  return join_path(join_path(state_folder, "brisklane"), "on-servers");
}

std::string server_record_key(const RemoteParams& params) {
  const char* scheme = "ftp";
  if (params.protocol == RemoteProtocol::Sftp) scheme = "sftp";
  if (params.protocol == RemoteProtocol::WebDav) scheme = params.insecure_http ? "http" : "https";
  return fmt::format("{}://{}@{}:{}", scheme, params.username, params.host, params.port);
}

NotedTemporary note_server_temporary(std::string_view server, std::string_view path) {
  Records& kept = records();
  std::lock_guard lock(kept.mutex);
  if (kept.folder.empty() || !create_private_folders(kept.folder)) return {};
  const std::string name = fmt::format("{}.{}{}", ::getpid(), kept.next++, kRecordSuffix);
  const std::string file = join_path(kept.folder, name);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  // Written, not synced: a kill of this process keeps it; only a crash of the machine could lose
  // it, and a sync per upload would cost each small file more than its transfer.
  std::string text(server);
  text.push_back('\0');
  text.append(path);
  text.push_back('\0');
  const bool written = write_all(fd, text).has_value();
  ::close(fd);
  if (!written) {
    ::unlink(file.c_str());
    return {};
  }
  kept.held.insert(name);
  return {file};
}

void forget_server_temporary(NotedTemporary& noted) {
  if (noted.record.empty()) return;
  release_server_temporary(noted);
  ::unlink(std::exchange(noted.record, {}).c_str());
}

void release_server_temporary(NotedTemporary& noted) {
  if (noted.record.empty()) return;
  Records& kept = records();
  std::lock_guard lock(kept.mutex);
  kept.held.erase(file_name(noted.record));
}

namespace {

// True unless its folder's listing, read whole, does not show it.
bool still_listed(RemoteFs& fs, const std::string& path) {
  const Result<std::vector<RemoteEntry>> listed = fs.list_dir(parent_path(path));
  return !listed || std::ranges::any_of(*listed, [&](const RemoteEntry& e) { return e.name == file_name(path); });
}

}  // namespace

std::size_t remove_server_leftovers(RemoteFs& fs, std::string_view server) {
  std::size_t removed = 0;
  for (const std::string& file : unheld_records()) {
    const std::optional<Recorded> recorded = read_record(file);
    if (recorded && recorded->server != server) continue;
    if (recorded) {
      if (fs.remove_file(recorded->path)) ++removed;
      else if (fs.is_lost()) break;
      // Refused while it is still there (locked for a moment, a server error): a later
      // connection may remove it. A record cut short would fail the same way every time.
      else if (still_listed(fs, recorded->path)) continue;
    }
    ::unlink(file.c_str());
  }
  return removed;
}

}  // namespace bl
