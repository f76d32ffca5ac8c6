#include "archive/internal.h"
#include "core/os_error.h"
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace bl {
using namespace archive_detail;

namespace {

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// File names on their own, the stem being the name up to its last "." (a name whose only "."
// comes first keeps it).
std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace

std::optional<std::string> enclosed_name(std::string_view stored) {
  if (stored.find('\0') != std::string_view::npos) return std::nullopt;
  // A share ("\\server\share") or the verbatim "\\?\X" prefix and then the root are dropped
  // from the front; both separators split, except after "\\?\". A ":" is an ordinary character.
  std::string_view rest = stored;
  std::string_view separators = "/\\";
  if (rest.starts_with("\\\\?\\")) {
    separators = "\\";
    rest.remove_prefix(4);
    const std::size_t end = rest.find('\\');
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  } else if ((rest.starts_with("\\\\") || rest.starts_with("//")) && rest.size() > 2) {
    const std::vector<std::string_view> share = split_any(rest, separators);
    std::size_t skip = 2;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, share.size()); ++i) skip = static_cast<std::size_t>(share[i].data() + share[i].size() - rest.data());
    rest.remove_prefix(std::min(skip, rest.size()));
  }
  std::vector<std::string_view> result;
  for (const std::string_view part : split_any(rest, separators)) {
    if (part == ".") continue;
    if (part == "..") {
      if (result.empty()) return std::nullopt;
      result.pop_back();
      continue;
    }
    result.push_back(part);
  }
  std::string out;
  for (const std::string_view part : result) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::optional<std::string> extract_here_destination(std::string_view archive,
                                                    const std::function<bool(const std::string&)>& exists) {
  if (!has_parent(archive) || path_components(archive).size() < 2) return std::nullopt;
  const std::string parent = parent_path(archive);
  std::string stem = stem_of(display_text(file_name(archive)));
  if (stem.empty()) stem = "archive";
  std::string candidate = join_path(parent, stem);
  for (std::uint64_t n = 2; exists(candidate); ++n) candidate = join_path(parent, stem + " (" + std::to_string(n) + ")");
  return candidate;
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

Result<Fd> make_folders(int root, std::span<const std::string> parts) {
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current) return fail(os_error_text(errno));
  for (const std::string& part : parts) {
    if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    Fd next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return fail(os_error_text(errno));
    current = std::move(next);
  }
  return current;
}

PendingFile::PendingFile(Fd folder, std::string temp, std::string name, Fd file)
    : folder_(std::move(folder)), temp_(std::move(temp)), name_(std::move(name)), file_(std::move(file)) {}

PendingFile::~PendingFile() {
  if (folder_ && !temp_.empty()) ::unlinkat(folder_.get(), temp_.c_str(), 0);
}

Status PendingFile::commit() {
  if (auto closed = file_.close(); !closed) return closed;
  if (::renameat(folder_.get(), temp_.c_str(), folder_.get(), name_.c_str()) != 0) return fail(os_error_text(errno));
  temp_.clear();
  return {};
}

Result<PendingFile> create_output_file(int root, std::span<const std::string> parts) {
  if (parts.empty()) return fail(os_error_text(EISDIR));
  auto folder = make_folders(root, parts.first(parts.size() - 1));
  if (!folder) return fail(std::move(folder.error()));
  const std::string& name = parts.back();
  struct stat st {};
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return fail(S_ISDIR(st.st_mode) ? os_error_text(EISDIR) : std::string(tr(NOT_REGULAR)));
  // A short name of its own, whatever the length of the target's.
  thread_local std::minstd_rand engine{std::random_device{}()};
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0;; ++attempt) {
    std::string temp = ".brisklane-";
    for (int i = 0; i < 12; ++i) temp += letters[engine() % (sizeof letters - 1)];
    temp += ".tmp";
    Fd file(::openat(folder->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file) return PendingFile(std::move(*folder), std::move(temp), name, std::move(file));
    if (errno != EEXIST || attempt == 64) return fail(os_error_text(errno));
  }
}

void run_guarded(const Sender<ProgressMessage>& progress, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    send_progress(progress, ProgressMessage::Error{"", e.what()});
    send_progress(progress, ProgressMessage::Finished{0, 1});
  } catch (...) {
    send_progress(progress, ProgressMessage::Error{"", "unexpected failure"});
    send_progress(progress, ProgressMessage::Finished{0, 1});
  }
}

}  // namespace archive_detail
}  // namespace bl
