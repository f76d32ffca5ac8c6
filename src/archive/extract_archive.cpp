/*
 * Extracts a whole zip or 7z archive below a destination folder as a job, reporting through
 * progress messages. The job's closure calls the worker, which picks a path by archive format;
 * both paths feed entries one at a time to a shared writing step that updates one set of counts.
 * The zip path reads the first header, announces a total, then writes, and may make a second pass
 * over the local headers with the same counts and output tree. The 7z path announces no total and
 * makes one pass. An entry that fails to be written is counted and passed over, while a cancel
 * ends the job with Cancelled in place of Finished.
 */
#include "archive/internal.h"
#include "core/paths.h"

#include <fmt/format.h>

#include <algorithm>

namespace bl {
using namespace archive_detail;

namespace {

using M = ProgressMessage;
using ProgressSender = Sender<ProgressMessage>;

constexpr Text UNSUPPORTED_WHOLE{"Unsupported archive format (zip or 7z only).",
                                 "Format d'archive non pris en charge (zip ou 7z uniquement)."};

// The 7z reader's rendering of its generic error: Other("text") with \ and " escaped.
std::string other_error(std::string_view text) {
  // The backslash is escaped as well as the quote, so the text a\b comes out as Other("a\\b").
  std::string out = "Other(\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\")";
}

// Tallies for the whole job, passed by reference so that a zip's second pass adds to the first
// one's. Folders count in `done` just as files do.
struct Counts {
  std::uint64_t done = 0;
  std::uint64_t errors = 0;
};

// Makes the folder or writes the file of the current entry and reports it; false when a
// cancel came while its data was being written.
bool write_one(const ProgressSender& progress, Receiver<JobControl>& control, Reader& reader, archive_entry* entry,
               OutputTree& tree, const std::vector<std::string>& parts, const std::string& output, std::uint64_t total,
               EntryTimes times, Counts& counts) {
  // Starts as Whole so that a folder made without error, which assigns nothing here, falls through
  // to the success path.
  Result<Copied> written = Copied::Whole;
  if (!is_folder_entry(entry, entry_name(reader, entry)))
    written = write_entry_file(reader, entry, tree, parts, times, [&] { return check_cancelled(control); });
  else if (auto folder = tree.folder(parts); !folder) written = fail(std::move(folder.error()));
  // Cancelled is a successful Result, not an error, so it has to be caught here or the entry would
  // be counted as done.
  if (written && *written == Copied::Cancelled) return false;
  if (!written) {
    send_progress(progress, M::Error{output, std::move(written.error())});
    ++counts.errors;
    return true;
  }
  // Counted before the message goes out, so the first entry reports 1. The byte figures stay 0,
  // matching the plan, which announces no bytes.
  ++counts.done;
  send_progress(progress, M::Progress{output, counts.done, total, 0, 0});
  return true;
}

// Every entry the reader gives written below the destination; false when cancelled.
bool extract_entries(const ProgressSender& progress, Receiver<JobControl>& control, const std::string& archive,
                     const std::string& destination, Reader& reader, Result<archive_entry*> first, std::uint64_t total,
                     std::optional<Result<OutputTree>>& root, Counts& counts) {
  // The caller has already read the first header, so the loop takes it as given and only then
  // advances; reading again at the start would lose an entry.
  for (Result<archive_entry*> entry = std::move(first); ; entry = next_entry(reader)) {
    // A header that cannot be read ends the pass, yet the result is true: false is kept for a
    // cancel, and the caller still has its Finished to send.
    if (!entry) {
      send_progress(progress, M::Error{archive, std::move(entry.error())});
      ++counts.errors;
      return true;
    }
    if (*entry == nullptr) return true;
    if (check_cancelled(control)) return false;
    const EntryName stored = entry_name(reader, *entry);
    if (auto refusal = entry_refusal(reader, *entry)) {
      send_progress(progress, M::Error{archive, std::move(*refusal)});
      ++counts.errors;
      continue;
    }
    // Without a usable path no output name can be built, so the message carries the stored name
    // and the entry is skipped.
    const auto safe = enclosed_name(stored.stored, stored.separators);
    if (!safe) {
      send_progress(progress, M::Error{stored.stored, tr(UNSAFE_ENTRY)});
      ++counts.errors;
      continue;
    }
    const std::vector<std::string>& parts = *safe;
    const std::string output = join_parts(destination, parts);
    // Opened once, for the first entry that passes the checks above. A failure is kept too, so
    // later entries report it again without another attempt; that is why the error is copied
    // below, not moved out.
    if (!root) root = open_output_tree(destination);
    if (!*root) {
      send_progress(progress, M::Error{output, root->error()});
      ++counts.errors;
      continue;
    }
    if (!write_one(progress, control, reader, *entry, **root, parts, output, total, EntryTimes::None, counts))
      return false;
  }
}

// Opening and the first header come before the plan, so an archive failing at either sends Error
// and Finished{0, 1} with no Planned, and no destination is made.
void extract_zip(const ProgressSender& progress, Receiver<JobControl>& control, const std::string& archive,
                 const std::string& destination) {
  auto reader = open_reader(archive, ArchiveFormat::Zip);
  auto first = reader ? next_entry(*reader) : Result<archive_entry*>(fail(reader.error()));
  if (!first) {
    send_progress(progress, M::Error{archive, std::move(first.error())});
    return send_progress(progress, M::Finished{0, 1});
  }
  // The count comes first. The central directory's end record holds it; a pass over every
  // header would cost as much as the extraction's own (the reader converts each entry's time).
  std::optional<std::uint64_t> total = reader->directory_entries;
  // Counting uses a reader of its own because a pass uses up its entries. The total is 0 if that
  // reader fails to open, and counting stops at the first unreadable header.
  if (!total) {
    auto counting = open_reader(archive, ArchiveFormat::Zip);
    total = 0;
    if (counting)
      for (auto entry = next_entry(*counting); entry && *entry != nullptr; entry = next_entry(*counting)) ++*total;
  }
  send_progress(progress, M::Planned{*total, 0});

  Counts counts;
  std::optional<Result<OutputTree>> root;  // the destination is made by the first entry written
  if (!extract_entries(progress, control, archive, destination, *reader, std::move(first), *total, root, counts))
    return send_progress(progress, M::Cancelled{});
  if (directory_disagrees(*reader)) {
    // The directory reader gave other entries than the directory holds: with none given, the
    // local headers are read instead, as bsdtar does; a part given is never passed as whole.
    auto streamed = reader->entries_read == 0 ? open_reader(archive, ArchiveFormat::Zip, ZipReading::Stream)
                                              : Result<Reader>(fail(""));
    // Tells whether the second pass met anything. If the directory holds 5 entries and 3 were
    // read, no second pass runs, the sum stays equal and one error reports 3 of 5; if none were
    // read and streaming writes 2, the sum moves and no such error is added.
    const std::uint64_t before = counts.done + counts.errors;
    if (streamed &&
        !extract_entries(progress, control, archive, destination, *streamed, next_entry(*streamed), *total, root, counts))
      return send_progress(progress, M::Cancelled{});
    if (counts.done + counts.errors == before) {
      send_progress(progress, M::Error{archive, unread_entries(reader->entries_read, *reader->directory_entries)});
      ++counts.errors;
    }
  }
  send_progress(progress, M::Finished{counts.done, counts.errors});
}

// The destination is opened as soon as the first header reads without error, so unlike the zip
// path it is made before any entry is checked.
void extract_7z(const ProgressSender& progress, Receiver<JobControl>& control, const std::string& archive,
                const std::string& destination) {
  send_progress(progress, M::Planned{0, 0});
  auto reader = open_reader(archive, ArchiveFormat::SevenZip);
  auto first = reader ? next_entry(*reader) : Result<archive_entry*>(fail(reader.error()));
  // Carries a failure to open the archive, to read its first header or to open the destination
  // into one result, so a single branch reports all three.
  auto root = first ? open_output_tree(destination)
                    : Result<OutputTree>(fail(first.error()));
  if (!root) {
    send_progress(progress, M::Error{archive, std::move(root.error())});
    return send_progress(progress, M::Finished{0, 1});
  }
  const auto destination_parts = path_components(destination);
  const bool destination_climbs = std::ranges::find(destination_parts, "..") != destination_parts.end();

  Counts counts;
  // Ends the job, counting the failure itself in the message: after 4 entries done and 1 error it
  // sends Finished{4, 2}.
  auto end_with_failure = [&](std::string text) {
    send_progress(progress, M::Error{archive, std::move(text)});
    send_progress(progress, M::Finished{counts.done, counts.errors + 1});
  };
  for (Result<archive_entry*> entry = first; ; entry = next_entry(*reader)) {
    if (!entry) return end_with_failure(std::move(entry.error()));
    // An end reached before any entry may be a damaged archive, so the start header is consulted
    // before it is accepted as empty.
    if (*entry == nullptr && reader->entries_read == 0)
      if (auto problem = seven_zip_start_problem(*reader)) return end_with_failure(std::move(*problem));
    if (*entry == nullptr) break;
    const std::string stored = entry_name(*reader, *entry).stored;
    const auto parts = seven_zip_components(stored);
    // An unsafe name stops the whole job here, where the zip path skips the entry; files already
    // written stay.
    if (!parts) return end_with_failure(other_error("unsafe entry path escapes destination: " + stored));
    if (check_cancelled(control)) return send_progress(progress, M::Cancelled{});
    const std::string output = join_parts(destination, *parts);
    if (auto refusal = entry_refusal(*reader, *entry)) {
      send_progress(progress, M::Error{output, std::move(*refusal)});
      ++counts.errors;
      continue;
    }
    // Depends on the destination alone, so when it holds a ".." each entry reaching this point is
    // an error and none is written.
    if (destination_climbs) {
      send_progress(progress,
                    M::Error{output, other_error("unsafe entry path contains a parent-directory component: " + output)});
      ++counts.errors;
      continue;
    }
    if (!write_one(progress, control, *reader, *entry, *root, *parts, output, 0, EntryTimes::FromArchive, counts))
      return send_progress(progress, M::Cancelled{});
  }
  send_progress(progress, M::Finished{counts.done, counts.errors});
}

}  // namespace

void extract_archive_worker(ProgressSender progress, Receiver<JobControl> control, std::string archive,
                            std::string destination) {
  run_guarded(progress, [&] {
    const auto format = archive_format(archive);
    if (!format) {
      send_progress(progress, M::Error{archive, tr(UNSUPPORTED_WHOLE)});
      return send_progress(progress, M::Finished{0, 1});
    }
    if (*format == ArchiveFormat::Zip) return extract_zip(progress, control, archive, destination);
    extract_7z(progress, control, archive, destination);
  });
}

// The closure owns both strings, since the job may outlive this call, and hands the worker copies.
Job start_extract_archive_job(std::string archive, std::string destination) {
  return start_job(EXTRACT_TITLE, [archive = std::move(archive), destination = std::move(destination)](
                                      ProgressSender progress, Receiver<JobControl> control) {
    extract_archive_worker(std::move(progress), std::move(control), archive, destination);
  });
}

}  // namespace bl
