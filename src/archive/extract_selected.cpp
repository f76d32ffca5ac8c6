#include "archive/internal.h"
#include "core/paths.h"

#include <algorithm>
#include <unordered_map>

namespace bl {
using namespace archive_detail;

namespace {

struct Wanted {
  std::vector<std::string> parts;  // below the destination, reduced
  std::string output;              // the path written, for the messages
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
    const std::uint64_t total = static_cast<std::uint64_t>(
        std::ranges::count_if(request.items, [](const ExtractItem& item) { return !item.is_dir; }));
    std::uint64_t done = 0;
    std::uint64_t errors = 0;
    send_progress(progress, M::Planned{total, 0});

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
        selection.insert_or_assign(item.inner_path, Wanted{std::move(*parts), std::move(output)});
      }
    }

    auto finish = [&] { send_progress(progress, M::Finished{done, errors}); };
    const auto format = archive_format(request.archive);
    if (!format) {
      send_progress(progress, M::Error{request.archive, tr(UNSUPPORTED_FORMAT)});
      ++errors;
      return finish();
    }
    auto reader = open_reader(request.archive, *format);
    if (!reader) {
      send_progress(progress, M::Error{request.archive, std::move(reader.error())});
      ++errors;
      return finish();
    }
    // Zip checks between selected files, 7z before every entry it passes (it decodes them all).
    const bool check_every_entry = *format == ArchiveFormat::SevenZip;
    while (!selection.empty()) {
      auto entry = next_entry(*reader);
      if (!entry) {
        send_progress(progress, M::Error{request.archive, std::move(entry.error())});
        ++errors;
        return finish();
      }
      if (*entry == nullptr) break;
      if (check_every_entry && check_cancelled(control)) {
        send_progress(progress, M::Cancelled{});
        return finish();
      }
      const auto wanted = selection.find(stored_name(*entry));
      if (wanted == selection.end()) continue;
      if (!check_every_entry && check_cancelled(control)) {
        send_progress(progress, M::Cancelled{});
        return finish();
      }
      const Wanted item = std::move(wanted->second);
      selection.erase(wanted);
      Result<OutputTree>& base = output_tree();
      Result<Copied> written =
          base ? write_entry_file(*reader, *entry, *base, item.parts, EntryTimes::None,
                                  [&] { return check_cancelled(control); })
               : Result<Copied>(fail(base.error()));
      if (written && *written == Copied::Cancelled) {
        send_progress(progress, M::Cancelled{});
        return finish();
      }
      if (!written) {
        send_progress(progress, M::Error{item.output, std::move(written.error())});
        ++errors;
        continue;
      }
      ++done;
      send_progress(progress, M::Progress{item.output, done, total, done, total});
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
