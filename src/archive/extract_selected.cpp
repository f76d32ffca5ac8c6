#include "archive/internal.h"
#include "core/os_error.h"
#include "core/paths.h"

#include <fcntl.h>

#include <algorithm>
#include <unordered_map>

namespace bl {
using namespace archive_detail;

namespace {

struct Wanted {
  std::vector<std::string> parts;  // below the destination, reduced
  std::string output;              // the path written, for the messages
  std::uint64_t size = 0;
};

using ProgressSender = Sender<ProgressMessage>;

// The components of `target` below `destination` once both are reduced; none when it does
// not lie strictly below.
std::optional<std::vector<std::string>> parts_below(std::string_view target, std::string_view destination) {
  std::vector<std::string> parts = reduced_components(target);
  const std::vector<std::string> base = reduced_components(destination);
  if (parts.size() <= base.size() || !std::equal(base.begin(), base.end(), parts.begin())) return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(base.size()));
  return parts;
}

using M = ProgressMessage;

// One extraction as it runs: what it was asked, the files still to meet in the archive, what
// it has counted and the tree it writes below.
struct SelectedRun {
  const ProgressSender& progress;
  Receiver<JobControl>& control;
  const ExtractRequest& request;
  std::unordered_map<std::string, Wanted> selection = {};  // by stored name
  std::optional<Result<OutputTree>> root = std::nullopt;   // opened when first needed
  std::uint64_t total = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t done = 0;
  std::uint64_t done_bytes = 0;
  std::uint64_t errors = 0;
};

Result<OutputTree>& output_tree(SelectedRun& run) {
  if (!run.root) run.root = open_output_tree(run.request.destination);
  return *run.root;
}

void report_error(SelectedRun& run, const std::string& path, std::string text) {
  send_progress(run.progress, M::Error{path, std::move(text)});
  ++run.errors;
}

void finish(SelectedRun& run) { send_progress(run.progress, M::Finished{run.done, run.errors}); }

void cancel(SelectedRun& run) {
  send_progress(run.progress, M::Cancelled{});
  finish(run);
}

void announce_plan(SelectedRun& run) {
  for (const ExtractItem& item : run.request.items)
    if (!item.is_dir) {
      ++run.total;
      run.total_bytes += item.size;
    }
  send_progress(run.progress, M::Planned{run.total, run.total_bytes});
}

// Folders come first, so they exist even when the archive then fails to open; each file is
// remembered by its stored name until the archive is read.
void make_folders_and_select(SelectedRun& run) {
  for (const ExtractItem& item : run.request.items) {
    auto parts = parts_below(item.target, run.request.destination);
    if (!parts) {
      report_error(run, item.target, tr(UNSAFE_ENTRY));
      continue;
    }
    Result<OutputTree>& base = output_tree(run);
    const std::span<const std::string> folders(parts->data(), parts->size() - (item.is_dir ? 0 : 1));
    if (base) (void)base->folder(folders);
    if (!item.is_dir) {
      std::string output = join_parts(run.request.destination, *parts);
      run.selection.insert_or_assign(item.inner_path, Wanted{std::move(*parts), std::move(output), item.size});
    }
  }
}

Wanted take_selected(SelectedRun& run, std::unordered_map<std::string, Wanted>::iterator wanted) {
  Wanted item = std::move(wanted->second);
  run.selection.erase(wanted);
  return item;
}

// One selected entry the reader is placed at, written.
Result<Copied> write_wanted(SelectedRun& run, Reader& reader, archive_entry* entry, const Wanted& item) {
  Result<OutputTree>& base = output_tree(run);
  return base ? write_entry_file(reader, entry, *base, item.parts, EntryTimes::None,
                                 [&] { return check_cancelled(run.control); })
              : Result<Copied>(fail(base.error()));
}

// The outcome of one selected entry told; false when cancelled.
bool counted(SelectedRun& run, const Wanted& item, Result<Copied> written) {
  if (written && *written == Copied::Cancelled) return false;
  if (!written) {
    report_error(run, item.output, std::move(written.error()));
    return true;
  }
  ++run.done;
  run.done_bytes += item.size;
  send_progress(run.progress, M::Progress{item.output, run.done, run.total, run.done_bytes, run.total_bytes});
  return true;
}

// Each file the zip's directory places read from its own local header alone, in archive
// order, where the streaming reader finds its end; true when the job ended there (nothing left
// to look for, a failure, a cancel). What that read fails on is left to the directory reader.
bool ended_on_local_headers(SelectedRun& run) {
  const std::string& archive = run.request.archive;
  Fd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    report_error(run, archive, os_error_text(errno));
    return finish(run), true;
  }
  std::vector<std::string> names;
  for (const auto& [name, item] : run.selection) names.push_back(name);
  std::vector<std::pair<EntryHeader, std::string>> placed;
  for (auto& [name, header] : zip_headers(file.get(), names)) placed.emplace_back(header, name);
  std::ranges::sort(placed, {}, [](const auto& one) { return one.first.at; });
  for (const auto& [header, name] : placed) {
    if (check_cancelled(run.control)) return cancel(run), true;
    if (!header.overlaps && !header.streamable) continue;
    auto reader = open_reader(archive, ArchiveFormat::Zip, ZipReading::Stream, header.at);
    if (!reader) continue;
    auto entry = entry_at_header(*reader, header, name);
    if (entry && *entry == nullptr) continue;
    const auto wanted = run.selection.find(name);
    if (!entry) {  // refused: encrypted, or overlapping another entry
      const Wanted item = take_selected(run, wanted);
      report_error(run, item.output, std::move(entry.error()));
      continue;
    }
    archive_clear_error(reader->get());  // so that a failure the reader sets is one of reading
    auto written = write_wanted(run, *reader, *entry, wanted->second);
    if (!written && archive_error_string(reader->get()) != nullptr) continue;
    if (!counted(run, take_selected(run, wanted), std::move(written))) return cancel(run), true;
  }
  if (run.selection.empty()) return finish(run), true;
  return false;
}

// One pass over the archive's entries for the files still to meet; false when the job ended
// in it. Zip checks for a cancel between selected files, 7z before every entry it passes (it
// decodes them all).
bool pass_over_entries(SelectedRun& run, Reader& reader, bool check_every_entry) {
  while (!run.selection.empty()) {
    auto entry = next_entry(reader);
    if (!entry) {
      report_error(run, run.request.archive, std::move(entry.error()));
      return finish(run), false;
    }
    if (*entry == nullptr) break;
    if (check_every_entry && check_cancelled(run.control)) return cancel(run), false;
    const auto wanted = run.selection.find(entry_key(reader, *entry));
    if (wanted == run.selection.end()) continue;
    if (!check_every_entry && check_cancelled(run.control)) return cancel(run), false;
    const Wanted item = take_selected(run, wanted);
    if (!counted(run, item, write_wanted(run, reader, *entry, item))) return cancel(run), false;
  }
  return true;
}

// The pass over the archive, again over the local headers when the directory disagrees with
// them; false when the job ended in it.
bool passed_over_archive(SelectedRun& run, ArchiveFormat format) {
  const bool check_every_entry = format == ArchiveFormat::SevenZip;
  auto reader = open_reader(run.request.archive, format);
  if (!reader) {
    report_error(run, run.request.archive, std::move(reader.error()));
    return finish(run), false;
  }
  if (!pass_over_entries(run, *reader, check_every_entry)) return false;
  if (!run.selection.empty() && directory_disagrees(*reader)) {
    auto streamed = open_reader(run.request.archive, format, ZipReading::Stream);
    if (streamed && !pass_over_entries(run, *streamed, check_every_entry)) return false;
  }
  return true;
}

}  // namespace

void extract_selected_worker(ProgressSender progress, Receiver<JobControl> control, ExtractRequest request) {
  run_guarded(progress, [&] {
    SelectedRun run{progress, control, request};
    announce_plan(run);
    make_folders_and_select(run);
    const auto format = archive_format(request.archive);
    if (!format) {
      report_error(run, request.archive, tr(UNSUPPORTED_FORMAT));
      return finish(run);
    }
    if (*format == ArchiveFormat::Zip && ended_on_local_headers(run)) return;
    if (!passed_over_archive(run, *format)) return;
    // Whatever the passes did not meet is not in the archive (any more).
    for (const auto& [name, item] : run.selection) report_error(run, item.output, NOT_FOUND);
    finish(run);
  });
}

Job start_extract_job(std::function<ExtractRequest()> build_request) {
  return start_job(EXTRACT_TITLE, [build = std::move(build_request)](ProgressSender progress,
                                                                     Receiver<JobControl> control) {
    run_guarded(progress, [&] { extract_selected_worker(progress, std::move(control), build()); });
  });
}

}  // namespace bl
