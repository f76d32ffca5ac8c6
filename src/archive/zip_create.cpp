#include "archive/internal.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "platform/walker.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace bl {
using namespace archive_detail;

namespace {

using M = ProgressMessage;
using ProgressSender = Sender<ProgressMessage>;

constexpr Text COMPRESS_TITLE{"Compression in progress", "Compression en cours"};
constexpr Text NOT_WRITTEN{"The archive was not written: {}", "L'archive n'a pas ete ecrite : {}"};
constexpr Text NAME_TOO_LONG{"Name too long for a ZIP archive (ignored).", "Nom trop long pour une archive ZIP (ignore)."};
// A ZIP header holds a name's length in 16 bits; libarchive's writer does not check it.
constexpr std::size_t ZIP_NAME_MAX = 0xFFFF;
constexpr Text ARCHIVE_IS_SOURCE{"The archive is one of the items to compress: choose another name.",
                                 "L'archive fait partie des elements a compresser : choisissez un autre nom."};

struct WriterFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<struct archive, WriterFree>;

// The last component as its bytes: file names are stored as they are on the disk.
std::optional<std::string> final_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  return std::string(parts.back());
}

// A failure of the file system in the system's words ("i/o error: No space left on device ...").
std::string writer_error(struct archive* writer) {
  if (const int number = archive_errno(writer); number > 0 && number != EILSEQ)
    return "i/o error: " + os_error_text(number);
  const char* text = archive_error_string(writer);
  return text != nullptr ? text : "unknown error";
}

// DOS dates run from 1980 to 2107 in local time; outside that the entries carry 1980-01-01.
std::time_t dos_time_in_range(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) != nullptr && local.tm_year >= 80 && local.tm_year <= 207) return when;
  std::tm start{};
  start.tm_year = 80;
  start.tm_mday = 1;
  start.tm_isdst = -1;
  return std::mktime(&start);
}

// libarchive flags a name as UTF-8 when the thread's character set is UTF-8 as the header is
// written, and stores the bytes unchanged either way: the character set is chosen per name,
// so a name that is not UTF-8 goes in as its bytes without the flag.
class NameCharset {
 public:
  explicit NameCharset(std::string_view name) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    static const locale_t bytes = newlocale(LC_CTYPE_MASK, "C", nullptr);
    if (const locale_t chosen = valid_utf8(name) ? utf8 : bytes) before_ = uselocale(chosen);
  }
  NameCharset(const NameCharset&) = delete;
  ~NameCharset() {
    if (before_ != nullptr) uselocale(before_);
  }

 private:
  locale_t before_ = nullptr;
};

struct Entry {
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> handle{archive_entry_new(), &archive_entry_free};
  // No size: written with its length after the data (for sources whose size says nothing).
  Entry(const std::string& name, mode_t type, mode_t perm, std::optional<std::uint64_t> size, std::time_t when) {
    archive_entry_set_pathname(handle.get(), name.c_str());
    archive_entry_set_filetype(handle.get(), type);
    archive_entry_set_perm(handle.get(), perm);
    if (size) archive_entry_set_size(handle.get(), static_cast<la_int64_t>(*size));
    archive_entry_set_mtime(handle.get(), when, 0);
  }
  // A size above 4 GiB makes the writer give the entry its ZIP64 fields.
  int write_header(struct archive* writer) const {
    const NameCharset charset(archive_entry_pathname(handle.get()));
    return archive_write_header(writer, handle.get());
  }
};

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// One thing to store, met in the visit: the item and where its source is opened from, the
// folder's descriptor and the entry's name inside a walked folder, or the target's own path.
struct Found {
  ZipItem item;
  int folder_fd = AT_FDCWD;
  const char* name = nullptr;
  const struct stat* walked_stat = nullptr;  // the walk's lstat of a walked entry
  const char* open_name() const { return name != nullptr ? name : item.source.c_str(); }
};

enum class Next { Continue, Stop };
using OnFound = std::function<Next(const Found&)>;
using OnWalkError = std::function<void(std::string path, std::string text)>;

// Every target under its own name, each folder before its contents. A walked entry's name is
// built once, as it is met, and kept no longer than its item: memory stays flat however deep
// the tree goes. The files `skip` names (the archive about to be replaced, the one being
// written) are passed over. False when `found` stopped it.
bool visit_items(const std::vector<std::string>& targets, const std::vector<FileId>& skip, const OnFound& found,
                 const OnWalkError& error) {
  for (const std::string& target : targets) {
    const auto name = final_name(target);
    if (!name) continue;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      if (found({{target, *name, false}}) == Next::Stop) return false;
      continue;
    }
    if (found({{target, *name + "/", true}}) == Next::Stop) return false;
    bool stopped = false;
    WalkVisitor visit;
    visit.entry = [&](const WalkEntry& e) {
      if (std::ranges::find(skip, id_of(e.st)) != skip.end()) return WalkAnswer::Continue;
      // Links are stored as what they are (a link to a folder is a file entry), never walked into.
      const bool folder = e.kind == EntryKind::Folder;
      std::string entry_name = *name + "/" + e.relative;
      if (folder) entry_name += '/';
      const Found item{{join_path(target, e.relative), std::move(entry_name), folder, true}, e.folder_fd,
                       e.name.c_str(), &e.st};
      if (found(item) == Next::Continue) return WalkAnswer::Continue;
      stopped = true;
      return WalkAnswer::Stop;
    };
    // What cannot be read costs its own item; the walk goes on with the rest.
    visit.error = [&](const WalkError& e) {
      error(e.relative.empty() ? target : join_path(target, e.relative), walk_error_text(e));
      return WalkAnswer::Continue;
    };
    WalkOptions options;
    options.cross_devices = CrossDevices::DescendMounts;
    if (auto walked = walk(target, visit, options); !walked) error(target, std::move(walked.error()));
    if (stopped) return false;
  }
  return true;
}

// How a file item ended. Broken and Cancelled leave its entry cut short: the archive is given up.
enum class FileStep { Stored, Skipped, Broken, Cancelled };

struct Storing {
  const ProgressSender& progress;
  Receiver<JobControl>& control;
  struct archive* writer;
  std::time_t when;
  std::uint64_t& errors;
  std::string& broken;  // why the archive cannot be written whole

  void refuse(const ZipItem& item, std::string text) const {
    send_progress(progress, M::Error{item.source, std::move(text)});
    ++errors;
  }
};

// A link found inside a selected folder is stored as what it is, its target as its data.
FileStep store_link(const Storing& s, const Found& found) {
  char target[PATH_MAX + 1];
  const ssize_t length = ::readlinkat(found.folder_fd, found.open_name(), target, PATH_MAX);
  if (length < 0) {
    s.refuse(found.item, "i/o error: " + os_error_text(errno));
    return FileStep::Skipped;
  }
  target[length] = '\0';
  Entry entry(found.item.entry_name, AE_IFLNK, 0777, std::nullopt, s.when);
  archive_entry_set_symlink(entry.handle.get(), target);
  if (entry.write_header(s.writer) == ARCHIVE_OK) return FileStep::Stored;
  s.refuse(found.item, writer_error(s.writer));
  return FileStep::Skipped;
}

FileStep store_file(const Storing& s, const Found& found) {
  const ZipItem& item = found.item;
  // Looked at before anything is opened: a FIFO or a device would hold the worker, or never end.
  struct stat seen {};
  if (found.walked_stat != nullptr) seen = *found.walked_stat;
  else if (::stat(item.source.c_str(), &seen) != 0) {
    s.refuse(item, "i/o error: " + os_error_text(errno));
    return FileStep::Skipped;
  }
  if (S_ISLNK(seen.st_mode)) return store_link(s, found);
  // Opened before the entry starts: a source that cannot be read leaves no empty entry.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (item.walked ? O_NOFOLLOW : 0);
  Fd source(S_ISREG(seen.st_mode) ? ::openat(found.folder_fd, found.open_name(), flags) : -1);
  struct stat st {};
  if (S_ISREG(seen.st_mode) && (!source || ::fstat(source.get(), &st) != 0)) {
    s.refuse(item, "i/o error: " + os_error_text(errno));
    return FileStep::Skipped;
  }
  if (!S_ISREG(st.st_mode)) {
    s.refuse(item, tr(NOT_REGULAR));
    return FileStep::Skipped;
  }
  // A /proc file tells no size; a declared size would cut its data short.
  std::optional<std::uint64_t> size;
  if (st.st_size > 0) size = static_cast<std::uint64_t>(st.st_size);
  const Entry entry(item.entry_name, AE_IFREG, 0644, size, s.when);
  if (entry.write_header(s.writer) != ARCHIVE_OK) {
    s.refuse(item, writer_error(s.writer));
    return FileStep::Skipped;
  }
  char buffer[8192];
  for (;;) {
    if (check_cancelled(s.control)) return FileStep::Cancelled;
    const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n == 0) return FileStep::Stored;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s.broken = display_text(item.source) + ": i/o error: " + os_error_text(errno);
      return FileStep::Broken;
    }
    if (archive_write_data(s.writer, buffer, static_cast<std::size_t>(n)) < 0) {
      s.broken = writer_error(s.writer);
      return FileStep::Broken;
    }
  }
}

FileStep store(const Storing& s, const Found& found) {
  if (found.item.entry_name.size() > ZIP_NAME_MAX) {
    s.refuse(found.item, tr(NAME_TOO_LONG));
    return FileStep::Skipped;
  }
  if (!found.item.is_folder) return store_file(s, found);
  const Entry entry(found.item.entry_name, AE_IFDIR, 0755, 0, s.when);
  if (entry.write_header(s.writer) == ARCHIVE_OK) return FileStep::Stored;
  s.refuse(found.item, writer_error(s.writer));
  return FileStep::Skipped;
}

// The archive being replaced, when one is there; a failure says why it cannot be.
Result<std::optional<FileId>> archive_in_place(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (auto ok = replaceable(folder, name); !ok) return fail(std::move(ok.error()));
  return id_of(st);
}

bool is_a_target(const std::vector<std::string>& targets, const std::string& archive, std::optional<FileId> in_place) {
  for (const std::string& target : targets) {
    struct stat st {};
    if (same_path(target, archive) || (in_place && ::stat(target.c_str(), &st) == 0 && id_of(st) == *in_place))
      return true;
  }
  return false;
}

enum class Ending { Whole, Broken, CancelledBetween, CancelledInside };

}  // namespace

std::string free_numbered_name(std::string_view stem, std::string_view suffix,
                               const std::function<bool(const std::string&)>& taken) {
  std::string candidate = std::string(stem) + std::string(suffix);
  for (std::uint64_t n = 2; taken(candidate); ++n)
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(suffix);
  return candidate;
}

std::string proposed_zip_name(const std::vector<std::string>& targets,
                              const std::function<bool(const std::string&)>& taken) {
  std::string stem = "archive";
  if (targets.size() == 1)
    if (auto name = final_name(targets.front())) {
      const std::string text = display_text(*name);
      const std::size_t dot = text.rfind('.');
      stem = dot == std::string::npos || dot == 0 ? text : text.substr(0, dot);
    }
  return free_numbered_name(stem, ".zip", taken ? taken : [](const std::string&) { return false; });
}

std::string compress_label(std::string_view archive) {
  return std::string(tr("Compress to ", "Compresser vers ")) + display_text(archive);
}

void zip_create_worker(ProgressSender progress, Receiver<JobControl> control, std::vector<std::string> targets,
                       std::string archive, std::time_t entry_time) {
  run_guarded(progress, [&] {
    const std::string name = file_name(archive);
    Fd folder(open_folder(has_parent(archive) ? parent_path(archive) : std::string(".")));
    const int folder_error = errno;
    auto in_place = folder ? archive_in_place(folder.get(), name) : Result<std::optional<FileId>>(std::nullopt);
    const bool refused = in_place && is_a_target(targets, archive, *in_place);
    std::vector<FileId> skip;
    if (in_place && *in_place) skip.push_back(**in_place);

    // Counted by a first visit: the plan is a number, not a list of every name.
    std::uint64_t total = 0;
    if (!refused)
      visit_items(targets, skip, [&](const Found&) { return ++total, Next::Continue; },
                  [&](std::string, std::string) { ++total; });
    send_progress(progress, M::Planned{total, 0});
    auto give_up = [&](std::string text) {
      send_progress(progress, M::Error{archive, std::move(text)});
      send_progress(progress, M::Finished{0, 1});
    };
    if (refused) return give_up(tr(ARCHIVE_IS_SOURCE));
    if (!folder) return give_up(os_error_text(folder_error));
    if (!in_place) return give_up(std::move(in_place.error()));
    // Written without a name and named only once whole: an archive of that name stays as it
    // was until then, and a failed or killed job leaves nothing behind.
    auto pending = create_pending_file(folder.get(), name);
    if (!pending) return give_up(std::move(pending.error()));
    // Named while written where the file system has no unnamed files: never read into itself.
    if (struct stat own {}; ::fstat(pending->get(), &own) == 0) skip.push_back(id_of(own));

    Writer writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    archive_write_set_options(writer.get(), "zip:compression=deflate,zip:compression-level=6");
    if (archive_write_open_fd(writer.get(), pending->get()) != ARCHIVE_OK) return give_up(writer_error(writer.get()));
    std::uint64_t done = 0;
    std::uint64_t errors = 0;
    std::string broken;
    const Storing storing{progress, control, writer.get(), dos_time_in_range(entry_time), errors, broken};
    // No archive: none of the items is stored, whatever was written of it.
    auto not_written = [&](std::string why) {
      send_progress(progress, M::Error{archive, fmt::format(fmt::runtime(tr(NOT_WRITTEN)), why)});
      send_progress(progress, M::Finished{0, errors + 1});
    };
    Ending ending = Ending::Whole;
    visit_items(
        targets, skip,
        [&](const Found& found) {
          if (check_cancelled(control)) {
            ending = Ending::CancelledBetween;
            return Next::Stop;
          }
          switch (store(storing, found)) {
            case FileStep::Skipped: return Next::Continue;
            case FileStep::Broken: ending = Ending::Broken; return Next::Stop;
            case FileStep::Cancelled: ending = Ending::CancelledInside; return Next::Stop;
            case FileStep::Stored: break;
          }
          ++done;
          send_progress(progress, M::Progress{found.item.source, done, total, 0, 0});
          return Next::Continue;
        },
        [&](std::string path, std::string text) { storing.refuse({std::move(path), {}, false}, std::move(text)); });

    // An entry cut short would pass for the whole file: that archive is dropped unnamed.
    if (ending == Ending::Broken) return not_written(std::move(broken));
    if (ending == Ending::CancelledInside) return send_progress(progress, M::Cancelled{});
    Status finished = archive_write_close(writer.get()) == ARCHIVE_OK ? Status{} : fail(writer_error(writer.get()));
    if (finished && ::fsync(pending->get()) != 0) finished = fail(os_error_text(errno));
    // A cancel keeps the entries stored so far, but never in place of an archive that was there.
    if (finished) finished = pending->commit(ending == Ending::Whole ? Replace::Yes : Replace::No);
    if (ending == Ending::CancelledBetween) return send_progress(progress, M::Cancelled{});
    if (!finished) return not_written(std::move(finished.error()));
    send_progress(progress, M::Finished{done, errors});
  });
}

Job start_compress_job(std::vector<std::string> targets, std::string archive) {
  return start_job(COMPRESS_TITLE, [targets = std::move(targets), archive = std::move(archive)](
                                       ProgressSender progress, Receiver<JobControl> control) {
    zip_create_worker(std::move(progress), std::move(control), targets, archive, std::time(nullptr));
  });
}

}  // namespace bl
