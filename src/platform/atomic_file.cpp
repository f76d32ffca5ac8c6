#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/paths.h"
#include "platform/leftovers.h"

namespace bl {

namespace {

std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::strerror(n < 0 ? errno : EIO));
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

namespace {

constexpr std::string_view TEMP_SUFFIX = ".XXXXXX";  // mkostemp's six letters
constexpr std::size_t RANDOM_LETTERS = 12;             // random_sibling_name's
static_assert(TEMP_SUFFIX.size() == ATOMIC_SUFFIX_BYTES);

std::string folder_of(const std::string& path) { return has_parent(path) ? parent_path(path) : "."; }

// The sibling's name before mkostemp fills in the letters, without the suffix.
std::string temp_prefix(const std::string& path) { return temp_sibling_name(file_name(path), {}, TEMP_SUFFIX.size()); }

bool mkostemp_letters(std::string_view text) {
  return text.size() == TEMP_SUFFIX.size() - 1 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string temp_sibling_name(std::string_view name, std::string_view tag, std::size_t reserved) {
  const std::size_t fixed = 1 + tag.size() + reserved;
  const std::size_t room = fixed < NAME_MAX ? NAME_MAX - fixed : 0;
  // Cut at a character boundary, never inside a character.
  const auto cut_to = [&](std::size_t size) {
    while (size > 0 && size < name.size() && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
    return name.substr(0, std::min(size, name.size()));
  };
  const auto sibling = [&](std::string_view kept) { return std::string(".").append(kept).append(tag); };
  const std::string_view kept = cut_to(room);
  std::string out = sibling(kept);
  // A long name of dots (and the tag) cut this way comes back as itself: one character less.
  if (out == name) out = kept.empty() ? out.substr(0, out.size() - 1) : sibling(cut_to(kept.size() - 1));
  return out;
}

std::string random_sibling_name(std::string_view name, std::string_view tag, std::string_view suffix) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::minstd_rand engine{std::random_device{}()};
  const std::string maker = std::to_string(::getpid()) + "-";
  std::string out = temp_sibling_name(name, tag, maker.size() + RANDOM_LETTERS + suffix.size());
  out.append(maker);
  for (std::size_t i = 0; i < RANDOM_LETTERS; ++i) out.push_back(alphabet[engine() % alphabet.size()]);
  return out.append(suffix);
}

bool is_temp_sibling_of(std::string_view name, pid_t pid) {
  if (!name.starts_with('.')) return false;
  const std::string maker = std::to_string(pid);
  const auto all_of = [](std::string_view text, auto is_letter) { return std::all_of(text.begin(), text.end(), is_letter); };
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (std::size_t at = name.find(maker, 1); at != std::string_view::npos; at = name.find(maker, at + 1)) {
    const char before = name[at - 1];
    const std::string_view rest = name.substr(at + maker.size());
    // "{tag}{pid}-{letters}{suffix}", the tag ending in a dot or a dash, the suffix in a dot.
    if ((before == '.' || before == '-') && rest.size() > RANDOM_LETTERS && rest[0] == '-' &&
        all_of(rest.substr(1, RANDOM_LETTERS), lower_or_digit) &&
        (rest.size() == RANDOM_LETTERS + 1 || rest[RANDOM_LETTERS + 1] == '.'))
      return true;
    if (name.substr(0, at).ends_with("brisklane-tmp-") && rest.size() == TEMP_SUFFIX.size() && rest[0] == '.' &&
        mkostemp_letters(rest.substr(1)))
      return true;
  }
  return false;
}

void remove_stale_siblings(const std::string& path) {
  const std::string folder = folder_of(path);
  const std::string prefix = temp_prefix(path) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !mkostemp_letters(name.substr(prefix.size()))) continue;
    struct stat st{};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid())
      unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

AtomicWrite try_write_file_atomic(const std::string& path, std::string_view content, mode_t mode,
                                  std::string_view sibling_prefix) {
  const std::string folder = folder_of(path);
  const std::string prefix = sibling_prefix.empty() ? temp_prefix(path) : std::string(sibling_prefix);
  std::string temp = join_path(folder, prefix + std::string(TEMP_SUFFIX));
  note_temp_folder(folder);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const bool refused = errno == EACCES || errno == EPERM;
    return std::unexpected(AtomicWriteError{refused ? AtomicFailure::SiblingRefused : AtomicFailure::Failed,
                                            error_text(path)});
  }
  // The mode first: no byte is ever readable under a wider mode than the target's.
  Status status = fchmod(fd, mode) == 0 ? Status{} : fail(std::strerror(errno));
  if (status) status = write_all(fd, content);
  if (status && fsync(fd) != 0) status = fail(std::strerror(errno));
  if (close(fd) != 0 && status) status = fail(std::strerror(errno));
  if (status && rename(temp.c_str(), path.c_str()) != 0) status = fail(std::strerror(errno));
  if (!status) {
    unlink(temp.c_str());
    return std::unexpected(AtomicWriteError{AtomicFailure::Failed, path + ": " + status.error()});
  }
  sync_folder(folder);
  return {};
}

Status write_file_atomic(const std::string& path, std::string_view content, mode_t mode,
                         std::string_view sibling_prefix) {
  AtomicWrite written = try_write_file_atomic(path, content, mode, sibling_prefix);
  if (!written) return fail(std::move(written.error().text));
  return {};
}

Result<std::string> read_whole_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
  if (fd < 0) return fail(error_text(path));
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(path + ": not a regular file");
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string failure = error_text(path);
      close(fd);
      return fail(failure);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

}  // namespace bl
