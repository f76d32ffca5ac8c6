#include "archive/internal.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "platform/atomic_file.h"
#include "platform/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

namespace bl {
using namespace archive_detail;

namespace {

// File names on their own, the stem being the name up to its last "." (a name whose only "."
// comes first keeps it).
std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

bool is_separator(char c, Separators separators = Separators::SlashAndBackslash) {
  return c == '/' || (c == '\\' && separators == Separators::SlashAndBackslash);
}

// Where the `count` components after `from` end, separators before each skipped.
std::size_t skip_components(std::string_view text, std::size_t from, int count) {
  for (int i = 0; i < count; ++i) {
    while (from < text.size() && is_separator(text[from])) ++from;
    while (from < text.size() && !is_separator(text[from])) ++from;
  }
  return from;
}

// The size of a share ("\\server\share"), long-path ("\\?\C:", "\\?\UNC\server\share") or
// device ("\\.\X") prefix at the front, with either separator; 0 for none.
std::size_t prefix_size(std::string_view stored, Separators separators) {
  if (separators == Separators::SlashOnly) return 0;  // leading "/" are dropped as empty components
  if (stored.size() < 3 || !is_separator(stored[0]) || !is_separator(stored[1])) return 0;
  if (stored.size() >= 4 && (stored[2] == '?' || stored[2] == '.') && is_separator(stored[3])) {
    const std::size_t device = skip_components(stored, 4, 1);
    const std::string_view first = stored.substr(4, device - 4);
    const bool unc = stored[2] == '?' && first.size() == 3 && lower_text(first) == "unc";
    return unc ? skip_components(stored, device, 2) : device;
  }
  return skip_components(stored, 2, 2);
}

// Whatever a guard let through, the writer opens no component that could name another folder:
// none empty, ".", ".." or holding a "/".
Status check_plain_components(std::span<const std::string> parts) {
  if (std::ranges::all_of(parts, [](const std::string& part) { return is_plain_name(part); })) return {};
  return fail(tr(UNSAFE_ENTRY));
}

}  // namespace

namespace archive_detail {

std::vector<std::string> entry_components(std::string_view name, Separators separators) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < name.size();) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end], separators)) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::optional<std::vector<std::string>> seven_zip_components(std::string_view stored) {
  if (!stored.empty() && is_separator(stored.front())) return std::nullopt;
  std::vector<std::string> parts = entry_components(stored);
  if (std::ranges::find(parts, "..") != parts.end()) return std::nullopt;
  return parts;
}

std::vector<std::string> components_after_prefix(std::string_view stored, Separators separators) {
  return entry_components(stored.substr(prefix_size(stored, separators)), separators);
}

}  // namespace archive_detail

std::optional<std::vector<std::string>> enclosed_name(std::string_view stored, Separators separators) {
  if (stored.find('\0') != std::string_view::npos) return std::nullopt;
  // "/" separates here whatever the prefix says. A ":" is an ordinary character: there are no
  // drives to change to.
  std::vector<std::string> result;
  for (std::string& part : components_after_prefix(stored, separators)) {
    if (part != "..") {
      result.push_back(std::move(part));
    } else if (result.empty()) {
      return std::nullopt;
    } else {
      result.pop_back();
    }
  }
  return result;
}

std::optional<std::string> extract_here_destination(std::string_view archive,
                                                    const std::function<bool(const std::string&)>& exists) {
  if (!has_parent(archive) || path_components(archive).size() < 2) return std::nullopt;
  const std::string parent = parent_path(archive);
  std::string stem = stem_of(display_text(file_name(archive)));
  if (stem.empty()) stem = "archive";
  return join_path(parent, free_numbered_name(stem, "", [&](const std::string& name) {
                     return exists(join_path(parent, name));
                   }));
}

std::string extract_label(std::string_view destination) {
  return std::string(tr("Extract to ", "Extraire vers ")) + display_text(destination);
}

namespace archive_detail {

std::vector<std::string> reduced_components(std::string_view path) {
  std::vector<std::string> parts;
  for (const std::string_view part : path_components(path)) {
    if (part == "..") {
      if (!parts.empty() && parts.back() != "/") parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

std::string join_parts(std::string_view destination, std::span<const std::string> parts) {
  std::string out(destination);
  for (const std::string& part : parts) out = join_path(out, part);
  return out;
}

Result<Fd> open_destination(const std::string& destination, bool create) {
  if (create) {
    std::error_code ignored;
    std::filesystem::create_directories(destination, ignored);
  }
  Fd fd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  return fd;
}

namespace {

// The folder `part` of `parent`, made when missing; opened first, since most already exist.
Result<Fd> enter_folder(int parent, const std::string& part) {
  constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Fd next(::openat(parent, part.c_str(), FLAGS));
  if (!next && errno == ENOENT) {
    if (::mkdirat(parent, part.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    next = Fd(::openat(parent, part.c_str(), FLAGS));
  }
  if (!next) return fail(os_error_text(errno));
  return next;
}

}  // namespace

Status replaceable(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Status{} : fail(os_error_text(errno));
  if (S_ISREG(st.st_mode)) return {};
  return fail(S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : std::string(tr(NOT_REGULAR)));
}

namespace {

// Links the unnamed file `fd` into `folder` as `name`; errno on failure. AT_EMPTY_PATH needs
// CAP_DAC_READ_SEARCH, /proc's link to the descriptor nothing: once refused, /proc serves.
int link_unnamed(int fd, int folder, const std::string& name) {
  static std::atomic<bool> empty_path_refused{false};
  if (!empty_path_refused.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    empty_path_refused.store(true, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

Result<OutputTree> open_output_tree(const std::string& destination) {
  auto root = open_destination(destination, true);
  if (!root) return fail(std::move(root.error()));
  return OutputTree(std::move(*root));
}

Result<Fd> make_folders(int root, std::span<const std::string> parts) {
  if (auto plain = check_plain_components(parts); !plain) return fail(std::move(plain.error()));
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current) return fail(os_error_text(errno));
  for (const std::string& part : parts) {
    auto next = enter_folder(current.get(), part);
    if (!next) return fail(std::move(next.error()));
    current = std::move(*next);
  }
  return current;
}

Result<int> OutputTree::folder(std::span<const std::string> parts) {
  if (last_ && std::ranges::equal(parts, last_parts_)) return last_.get();
  auto made = make_folders(root_.get(), parts);
  if (!made) {
    last_ = Fd();
    return fail(std::move(made.error()));
  }
  last_parts_.assign(parts.begin(), parts.end());
  last_ = std::move(*made);
  return last_.get();
}

PendingFile::PendingFile(int folder, std::string name, Fd file, std::string temp)
    : folder_(folder), name_(std::move(name)), file_(std::move(file)), temp_(std::move(temp)) {}

PendingFile::~PendingFile() {
  if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
}

// A file that takes the place of another is on the disk first: a failing disk reports it while
// the older file is still there.
Status PendingFile::flush_before_replacing() const {
  return ::fsync(file_.get()) == 0 ? Status{} : fail(os_error_text(errno));
}

Status PendingFile::link_in(Replace replace) {
  if (!temp_.empty()) {
    if (replace == Replace::Yes) {
      if (auto ok = replaceable(folder_, name_); !ok) return ok;
      if (::faccessat(folder_, name_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        if (auto flushed = flush_before_replacing(); !flushed) return flushed;
      if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) return fail(os_error_text(errno));
    } else if (::renameat2(folder_, temp_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) != 0) {
      // Kept there: this file is left for the destructor.
      if (errno != EINVAL) return errno == EEXIST ? Status{} : fail(os_error_text(errno));
      // A file system without RENAME_NOREPLACE (exFAT): looked at first.
      if (::faccessat(folder_, name_.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return {};
      if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) return fail(os_error_text(errno));
    }
    temp_.clear();
    return {};
  }
  const int linked = link_unnamed(file_.get(), folder_, name_);
  if (linked == 0 || (linked == EEXIST && replace == Replace::No)) return {};
  if (linked != EEXIST) return fail(os_error_text(linked));
  // A file of that name is there: linked beside it, then renamed over it in one step.
  if (auto ok = replaceable(folder_, name_); !ok) return ok;
  if (auto flushed = flush_before_replacing(); !flushed) return flushed;
  for (int attempt = 0;; ++attempt) {
    std::string beside = listed_sibling_name(folder_, name_, STAGED_SIBLING, TempKind::File);
    const int code = link_unnamed(file_.get(), folder_, beside);
    if (code == EEXIST && attempt < 64) continue;
    if (code != 0) return fail(os_error_text(code));
    if (::renameat(folder_, beside.c_str(), folder_, name_.c_str()) == 0) return {};
    const int failed = errno;
    ::unlinkat(folder_, beside.c_str(), 0);
    return fail(os_error_text(failed));
  }
}

Status PendingFile::commit(Replace replace) {
  if (auto linked = link_in(replace); !linked) return linked;
  return file_.close();
}

Result<PendingFile> create_pending_file(int folder, std::string name) {
  constexpr int MODE = 0666;
  Fd unnamed(::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, MODE));
  if (unnamed) return PendingFile(folder, std::move(name), std::move(unnamed), {});
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(os_error_text(errno));
  // A named sibling is what a kill can leave behind; an unnamed file is not.
  for (int attempt = 0;; ++attempt) {
    std::string temp = listed_sibling_name(folder, name, STAGED_SIBLING, TempKind::File);
    Fd file(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, MODE));
    if (file) return PendingFile(folder, std::move(name), std::move(file), std::move(temp));
    if (errno != EEXIST || attempt == 64) return fail(os_error_text(errno));
  }
}

Result<PendingFile> create_output_file(OutputTree& tree, std::span<const std::string> parts) {
  if (parts.empty()) return fail(os_error_text(EISDIR));
  if (auto plain = check_plain_components(parts); !plain) return fail(std::move(plain.error()));
  auto folder = tree.folder(parts.first(parts.size() - 1));
  if (!folder) return fail(std::move(folder.error()));
  return create_pending_file(*folder, parts.back());
}

void run_guarded(const Sender<ProgressMessage>& progress, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    send_thrown(progress);
  }
}

}  // namespace archive_detail
}  // namespace bl
