#include "archive/internal.h"
#include "core/os_error.h"
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace bl {
using namespace archive_detail;

namespace {

namespace fs = std::filesystem;
using M = ProgressMessage;
using ProgressSender = Sender<ProgressMessage>;

constexpr Text COMPRESS_TITLE{"Compression in progress", "Compression en cours"};
constexpr std::uint64_t LARGEST_ENTRY = 0xFFFF'FFFF;

struct WriterFree {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using Writer = std::unique_ptr<struct archive, WriterFree>;

std::optional<std::string> final_name(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  return display_text(parts.back());
}

std::string writer_error(struct archive* writer) {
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

struct Entry {
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> handle{archive_entry_new(), &archive_entry_free};
  // No size: written with its length after the data (for sources whose size says nothing).
  Entry(const std::string& name, mode_t type, mode_t perm, std::optional<std::uint64_t> size, std::time_t when) {
    archive_entry_set_pathname_utf8(handle.get(), name.c_str());
    archive_entry_set_filetype(handle.get(), type);
    archive_entry_set_perm(handle.get(), perm);
    if (size) archive_entry_set_size(handle.get(), static_cast<la_int64_t>(*size));
    archive_entry_set_mtime(handle.get(), when, 0);
  }
};

// How a file item ended. Broken and Cancelled leave its entry cut short: the archive is given up.
enum class FileStep { Stored, Skipped, Broken, Cancelled };

// A link found inside a selected folder is stored as what it is, its target as its data.
FileStep store_link(const ProgressSender& progress, struct archive* writer, const ZipItem& item, std::time_t when,
                    std::uint64_t& errors) {
  std::error_code error;
  const fs::path target = fs::read_symlink(item.source, error);
  if (!error) {
    Entry entry(item.entry_name, AE_IFLNK, 0777, std::nullopt, when);
    archive_entry_set_symlink_utf8(entry.handle.get(), target.c_str());
    if (archive_write_header(writer, entry.handle.get()) == ARCHIVE_OK) return FileStep::Stored;
  }
  send_progress(progress, M::Error{item.source, error ? "i/o error: " + os_error_text(error.value())
                                                      : writer_error(writer)});
  ++errors;
  return FileStep::Skipped;
}

FileStep store_file(const ProgressSender& progress, Receiver<JobControl>& control, struct archive* writer,
                    const ZipItem& item, std::time_t when, std::uint64_t& errors) {
  auto refuse = [&](std::string text) {
    send_progress(progress, M::Error{item.source, std::move(text)});
    ++errors;
  };
  // Looked at before anything is opened: a FIFO or a device would hold the worker, or never end.
  struct stat seen {};
  if ((item.walked ? ::lstat(item.source.c_str(), &seen) : ::stat(item.source.c_str(), &seen)) != 0) {
    refuse("i/o error: " + os_error_text(errno));
    return FileStep::Skipped;
  }
  if (S_ISLNK(seen.st_mode)) return store_link(progress, writer, item, when, errors);
  // Opened before the entry starts: a source that cannot be read leaves no empty entry.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (item.walked ? O_NOFOLLOW : 0);
  Fd source(S_ISREG(seen.st_mode) ? ::open(item.source.c_str(), flags) : -1);
  struct stat st {};
  if (S_ISREG(seen.st_mode) && (!source || ::fstat(source.get(), &st) != 0)) {
    refuse("i/o error: " + os_error_text(errno));
    return FileStep::Skipped;
  }
  if (!S_ISREG(st.st_mode)) {
    refuse(tr(NOT_REGULAR));
    return FileStep::Skipped;
  }
  if (static_cast<std::uint64_t>(st.st_size) > LARGEST_ENTRY) {
    refuse("i/o error: Large file option has not been set");
    return FileStep::Skipped;
  }
  // A /proc file tells no size; a declared size would cut its data short.
  std::optional<std::uint64_t> size;
  if (st.st_size > 0) size = static_cast<std::uint64_t>(st.st_size);
  Entry entry(item.entry_name, AE_IFREG, 0644, size, when);
  if (archive_write_header(writer, entry.handle.get()) != ARCHIVE_OK) {
    refuse(writer_error(writer));
    return FileStep::Skipped;
  }
  char buffer[8192];
  for (;;) {
    if (check_cancelled(control)) return FileStep::Cancelled;
    const ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n == 0) return FileStep::Stored;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      refuse("i/o error: " + os_error_text(errno));
      return FileStep::Broken;
    }
    if (archive_write_data(writer, buffer, static_cast<std::size_t>(n)) < 0) {
      refuse(writer_error(writer));
      return FileStep::Broken;
    }
  }
}

}  // namespace

std::string proposed_zip_name(const std::vector<std::string>& targets) {
  std::string stem = "archive";
  if (targets.size() == 1)
    if (auto name = final_name(targets.front())) {
      const std::size_t dot = name->rfind('.');
      stem = dot == std::string::npos || dot == 0 ? *name : name->substr(0, dot);
    }
  return stem + ".zip";
}

std::string compress_label(std::string_view archive) {
  return std::string(tr("Compress to ", "Compresser vers ")) + display_text(archive);
}

std::vector<ZipItem> plan_zip(const std::vector<std::string>& targets) {
  std::vector<ZipItem> plan;
  for (const std::string& target : targets) {
    const auto name = final_name(target);
    if (!name) continue;
    std::error_code error;
    if (!fs::is_directory(target, error)) {
      plan.push_back({target, *name, false});
      continue;
    }
    plan.push_back({target, *name + "/", true});
    // Links are stored as what they are (a link to a folder is a file entry), never walked into.
    for (fs::recursive_directory_iterator it(target, error), end; !error && it != end; it.increment(error)) {
      std::string relative = display_text(it->path().lexically_relative(target).string());
      std::ranges::replace(relative, '\\', '/');
      const bool folder = it->symlink_status(error).type() == fs::file_type::directory;
      if (folder) plan.push_back({it->path().string(), *name + "/" + relative + "/", true, true});
      else plan.push_back({it->path().string(), *name + "/" + relative, false, true});
      error.clear();
    }
  }
  return plan;
}

void zip_create_worker(ProgressSender progress, Receiver<JobControl> control, std::vector<std::string> targets,
                       std::string archive, std::time_t entry_time) {
  run_guarded(progress, [&] {
    std::vector<ZipItem> plan = plan_zip(targets);
    Fd out(::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    const int open_error = errno;
    struct stat own {};
    if (out && ::fstat(out.get(), &own) == 0)
      std::erase_if(plan, [&](const ZipItem& item) {
        struct stat st {};
        return !item.is_folder && ::stat(item.source.c_str(), &st) == 0 && st.st_dev == own.st_dev &&
               st.st_ino == own.st_ino;
      });
    const std::uint64_t total = plan.size();
    send_progress(progress, M::Planned{total, 0});
    if (!out) {
      send_progress(progress, M::Error{archive, os_error_text(open_error)});
      return send_progress(progress, M::Finished{0, 1});
    }

    Writer writer(archive_write_new());
    archive_write_set_format_zip(writer.get());
    archive_write_set_options(writer.get(), "zip:compression=deflate,zip:compression-level=6");
    if (archive_write_open_fd(writer.get(), out.get()) != ARCHIVE_OK) {
      send_progress(progress, M::Error{archive, writer_error(writer.get())});
      return send_progress(progress, M::Finished{0, 1});
    }
    const std::time_t when = dos_time_in_range(entry_time);
    std::uint64_t done = 0;
    std::uint64_t errors = 0;
    for (const ZipItem& item : plan) {
      if (check_cancelled(control)) {
        // Closing finishes the archive with the entries written so far.
        archive_write_close(writer.get());
        return send_progress(progress, M::Cancelled{});
      }
      if (item.is_folder) {
        Entry entry(item.entry_name, AE_IFDIR, 0755, 0, when);
        if (archive_write_header(writer.get(), entry.handle.get()) != ARCHIVE_OK) {
          send_progress(progress, M::Error{item.source, writer_error(writer.get())});
          ++errors;
          continue;
        }
      } else {
        const FileStep step = store_file(progress, control, writer.get(), item, when, errors);
        if (step == FileStep::Skipped) continue;
        if (step == FileStep::Broken || step == FileStep::Cancelled) {
          // An entry cut short would pass for the whole file: the incomplete archive goes.
          writer.reset();
          (void)out.close();
          ::unlink(archive.c_str());
          if (step == FileStep::Cancelled) return send_progress(progress, M::Cancelled{});
          return send_progress(progress, M::Finished{done, errors});
        }
      }
      ++done;
      send_progress(progress, M::Progress{item.source, done, total, 0, 0});
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
      send_progress(progress, M::Error{archive, writer_error(writer.get())});
      ++errors;
    } else if (auto closed = out.close(); !closed) {
      send_progress(progress, M::Error{archive, std::move(closed.error())});
      ++errors;
    }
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
