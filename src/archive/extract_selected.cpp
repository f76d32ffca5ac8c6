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

}  // namespace

void extract_selected_worker(ProgressSender progress, Receiver<JobControl> control, ExtractRequest request) {
  run_guarded(progress, [&] {
    using M = ProgressMessage;
    std::uint64_t total = 0;
    std::uint64_t total_bytes = 0;
    for (const ExtractItem& item : request.items)
      if (!item.is_dir) {
        ++total;
        total_bytes += item.size;
      }
    std::uint64_t done = 0;
    std::uint64_t done_bytes = 0;
    std::uint64_t errors = 0;
    send_progress(progress, M::Planned{total, total_bytes});

    // Folders come first, so they exist even when the archive then fails to open.
    std::optional<Result<OutputTree>> root;
    auto output_tree = [&]() -> Result<OutputTree>& {
      if (!root)
        root = open_output_tree(request.destination);
      return *root;
    };
    std::unordered_map<std::string, Wanted> selection;
    for (const ExtractItem& item : request.items) {
      auto parts = parts_below(item.target, request.destination);
      if (!parts) {
        send_progress(progress, M::Error{item.target, tr(UNSAFE_ENTRY)});
        ++errors;
        continue;
      }
      Result<OutputTree>& base = output_tree();
      const std::span<const std::string> folders(parts->data(), parts->size() - (item.is_dir ? 0 : 1));
      if (base) (void)base->folder(folders);
      if (!item.is_dir) {
        std::string output = join_parts(request.destination, *parts);
        selection.insert_or_assign(item.inner_path, Wanted{std::move(*parts), std::move(output), item.size});
      }
    }

    auto finish = [&] { send_progress(progress, M::Finished{done, errors}); };
    const auto format = archive_format(request.archive);
    if (!format) {
      send_progress(progress, M::Error{request.archive, tr(UNSUPPORTED_FORMAT)});
      ++errors;
      return finish();
    }
    // The outcome of one selected entry the reader is placed at; false when cancelled.
    auto write_selected = [&](Reader& reader, archive_entry* entry, const Wanted& item) {
      Result<OutputTree>& base = output_tree();
      Result<Copied> written =
          base ? write_entry_file(reader, entry, *base, item.parts, EntryTimes::None,
                                  [&] { return check_cancelled(control); })
               : Result<Copied>(fail(base.error()));
      if (written && *written == Copied::Cancelled) return false;
      if (!written) {
        send_progress(progress, M::Error{item.output, std::move(written.error())});
        ++errors;
        return true;
      }
      ++done;
      done_bytes += item.size;
      send_progress(progress, M::Progress{item.output, done, total, done_bytes, total_bytes});
      return true;
    };
    auto cancelled = [&] {
      send_progress(progress, M::Cancelled{});
      finish();
    };
    if (*format == ArchiveFormat::Zip) {
      // Each file read from its own local header alone, in archive order, when the directory
      // places it; the pass below looks for the rest.
      Fd file(::open(request.archive.c_str(), O_RDONLY | O_CLOEXEC));
      if (!file) {
        send_progress(progress, M::Error{request.archive, os_error_text(errno)});
        ++errors;
        return finish();
      }
      std::vector<std::string> names;
      for (const auto& [name, item] : selection) names.push_back(name);
      std::vector<std::pair<EntryHeader, std::string>> placed;
      for (auto& [name, header] : zip_headers(file.get(), names)) placed.emplace_back(header, name);
      std::ranges::sort(placed, {}, [](const auto& one) { return one.first.at; });
      for (const auto& [header, name] : placed) {
        if (check_cancelled(control)) return cancelled();
        auto reader = open_reader(request.archive, ArchiveFormat::Zip, ZipReading::Stream, header.at);
        auto entry = reader ? entry_at_header(*reader, header, name) : Result<archive_entry*>(fail(reader.error()));
        if (entry && *entry == nullptr) continue;
        const auto wanted = selection.find(name);
        const Wanted item = std::move(wanted->second);
        selection.erase(wanted);
        if (!entry) {
          send_progress(progress, M::Error{item.output, std::move(entry.error())});
          ++errors;
        } else if (!write_selected(*reader, *entry, item)) {
          return cancelled();
        }
      }
      if (selection.empty()) return finish();
    }
    // One pass over the entries for the rest; false when the job ended in it.
    const bool check_every_entry = *format == ArchiveFormat::SevenZip;
    auto pass = [&](Reader& reader) {
      // Zip checks between selected files, 7z before every entry it passes (it decodes them all).
      while (!selection.empty()) {
        auto entry = next_entry(reader);
        if (!entry) {
          send_progress(progress, M::Error{request.archive, std::move(entry.error())});
          ++errors;
          finish();
          return false;
        }
        if (*entry == nullptr) break;
        if (check_every_entry && check_cancelled(control)) return cancelled(), false;
        const auto wanted = selection.find(entry_name(reader, *entry).stored);
        if (wanted == selection.end()) continue;
        if (!check_every_entry && check_cancelled(control)) return cancelled(), false;
        const Wanted item = std::move(wanted->second);
        selection.erase(wanted);
        if (!write_selected(reader, *entry, item)) return cancelled(), false;
      }
      return true;
    };
    auto reader = open_reader(request.archive, *format);
    if (!reader) {
      send_progress(progress, M::Error{request.archive, std::move(reader.error())});
      ++errors;
      return finish();
    }
    if (!pass(*reader)) return;
    if (!selection.empty() && directory_disagrees(*reader)) {
      auto streamed = open_reader(request.archive, *format, ZipReading::Stream);
      if (streamed && !pass(*streamed)) return;
    }
    // Whatever the pass did not meet is not in the archive (any more).
    for (const auto& [name, item] : selection) {
      send_progress(progress, M::Error{item.output, NOT_FOUND});
      ++errors;
    }
    finish();
  });
}

Job start_extract_job(std::function<ExtractRequest()> build_request) {
  return start_job(EXTRACT_TITLE, [build = std::move(build_request)](ProgressSender progress,
                                                                     Receiver<JobControl> control) {
    run_guarded(progress, [&] { extract_selected_worker(progress, std::move(control), build()); });
  });
}

}  // namespace bl
