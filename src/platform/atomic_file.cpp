/*
 * Replaces a file by writing a temporary sibling in the same folder and renaming it over the
 * target, so a reader finds either the old content or the new. The sibling's name carries the
 * target's name and, in some shapes, the id of the process that made it. From such names alone
 * is_temp_sibling_of tells whose a sibling is, and remove_stale_siblings finds what a killed write
 * of one path left. The functions that build names and those that recognise them must therefore
 * change together.
 */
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

// Reads errno when called, so it has to come before any other call that may set it.
std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as EIO rather than with a stale
    // error; going on instead could loop forever.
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

constexpr std::string_view TEMP_SUFFIX = ".XXXXXX";  // a dot and six random letters, as mkostemp made them
constexpr std::size_t RANDOM_LETTERS = 12;             // random_sibling_name's
static_assert(TEMP_SUFFIX.size() == ATOMIC_SUFFIX_BYTES);

std::string folder_of(const std::string& path) { return has_parent(path) ? parent_path(path) : "."; }

// The sibling's name before its six random letters, without the dot.
std::string temp_prefix(const std::string& path) { return temp_sibling_name(file_name(path), {}, TEMP_SUFFIX.size()); }

bool mkostemp_letters(std::string_view text) {
  return text.size() == TEMP_SUFFIX.size() - 1 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool lower_or_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// What precedes the maker's id: a dot, a name of at least one byte, then the tag.
bool hidden_name_then(std::string_view head, std::string_view tag) {
  return head.size() > tag.size() + 1 && head.starts_with('.') && head.ends_with(tag);
}

}  // namespace

std::string temp_sibling_name(std::string_view name, std::string_view tag, std::size_t reserved) {
  const std::size_t fixed = 1 + tag.size() + reserved;
  // With no tag and 7 bytes reserved, `fixed` is 8; where NAME_MAX is 255 that leaves 247 bytes of
  // the name, and dot, name and suffix fill the 255 exactly. If byte 247 continues a UTF-8
  // character, the cut steps back to where that character starts.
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

std::string random_letters(std::size_t count) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One engine for each thread, seeded once, so no lock is needed. Two threads or processes can
  // still draw the same letters, so a caller must create the file exclusively and try again if the
  // name is taken.
  thread_local std::minstd_rand engine{std::random_device{}()};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(alphabet[engine() % alphabet.size()]);
  return out;
}

std::string random_sibling_name(std::string_view name, std::string_view tag, std::string_view suffix) {
  const std::string maker = std::to_string(::getpid()) + "-";
  // The id's length varies, so it is measured: for process 4321 and no suffix, 5 + 12 = 17 bytes
  // are reserved, and "a.txt" with tag "." becomes ".a.txt.4321-" and twelve letters or digits.
  std::string out = temp_sibling_name(name, tag, maker.size() + RANDOM_LETTERS + suffix.size());
  return out.append(maker).append(random_letters(RANDOM_LETTERS)).append(suffix);
}

bool is_temp_sibling_of(std::string_view name, pid_t pid) {
  const std::string maker = std::to_string(pid);
  // "{head}{pid}-{letters}{suffix}", as random_sibling_name makes it in one of the shapes.
  const std::size_t tail = maker.size() + 1 + RANDOM_LETTERS;
  for (const SiblingShape& shape : {STAGED_SIBLING, SYNCED_SIBLING, DOWNLOAD_SIBLING}) {
    if (!name.ends_with(shape.suffix) || name.size() < shape.suffix.size() + tail) continue;
    const std::string_view rest = name.substr(0, name.size() - shape.suffix.size());
    // Read from the end, because the file's own name may hold dots, dashes and digits. The tag
    // must stand right before the id, so process 321 does not match a name made by 4321: the 4
    // would be left where the tag should end.
    const std::string_view end = rest.substr(rest.size() - tail);
    if (end.starts_with(maker) && end[maker.size()] == '-' && lower_or_digits(end.substr(maker.size() + 1)) &&
        hidden_name_then(rest.substr(0, rest.size() - tail), shape.tag))
      return true;
  }
  // "{head}.brisklane-tmp-{pid}.{six letters}", a safe write's that names its maker.
  if (name.size() < TEMP_SUFFIX.size()) return false;
  const std::string_view head = name.substr(0, name.size() - TEMP_SUFFIX.size());
  return name[head.size()] == '.' && mkostemp_letters(name.substr(head.size() + 1)) &&
         hidden_name_then(head, ".brisklane-tmp-" + maker);
}

void remove_stale_siblings(const std::string& path) {
  const std::string folder = folder_of(path);
  // Looks only for the default prefix, which holds no process id. A sibling still being written
  // looks the same as one left behind, so this should run when no write of `path` is under way.
  const std::string prefix = temp_prefix(path) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !mkostemp_letters(name.substr(prefix.size()))) continue;
    struct stat st{};
    // The link itself is examined, not what it points to, so a symbolic link with a fitting name
    // fails the regular file test and stays.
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
  // Named here, not by mkostemp: a name that tells its maker is listed before it is made.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    const std::string name = prefix + "." + random_letters(TEMP_SUFFIX.size() - 1);
    if (is_temp_sibling_of(name, ::getpid())) list_temp(folder, name, TempKind::File);
    temp = join_path(folder, name);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A taken name is tried again with new letters, up to 65 tries in all; success also goes
    // through `continue`, and the loop's own test then ends it. Only a lack of rights gives
    // SiblingRefused, which lets a caller tell it from other failures.
    if (fd >= 0 || (errno == EEXIST && attempt < 64)) continue;
    const bool refused = errno == EACCES || errno == EPERM;
    return std::unexpected(AtomicWriteError{refused ? AtomicFailure::SiblingRefused : AtomicFailure::Failed,
                                            error_text(path)});
  }
  // The mode first: no byte is ever readable under a wider mode than the target's.
  Status status = fchmod(fd, mode) == 0 ? Status{} : fail(std::strerror(errno));
  if (status) status = write_all(fd, content);
  // The content must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file whose data was never stored.
  if (status && fsync(fd) != 0) status = fail(std::strerror(errno));
  // Closes whatever happened before, so the descriptor is not leaked, but its error counts only if
  // no earlier step failed: the first cause is the one reported.
  if (close(fd) != 0 && status) status = fail(std::strerror(errno));
  if (status && rename(temp.c_str(), path.c_str()) != 0) status = fail(std::strerror(errno));
  if (!status) {
    unlink(temp.c_str());
    return std::unexpected(AtomicWriteError{AtomicFailure::Failed, path + ": " + status.error()});
  }
  // Comes after the rename because it is the folder's new entry that has to be stored. By now the
  // target is replaced, so a failed sync here does not turn the result into a failure.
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
  // Checks the open descriptor, not the path, so the object tested is the one read even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(path + ": not a regular file");
  }
  Result<std::string> out = read_open_file(fd);
  close(fd);
  if (!out) return fail(path + ": " + out.error());
  return out;
}

// Reads until end of file instead of relying on a size taken beforehand, so a file that grows or
// shrinks meanwhile is still read to its end. An error drops what was read so far, an empty file
// gives an empty string, and `fd` stays open for the caller to close.
Result<std::string> read_open_file(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace bl
