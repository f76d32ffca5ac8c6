#include "pane/pane_actions.h"

#include "core/paths.h"
#include "core/unicode.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace bl {

namespace {

constexpr Text DIRECT_COPY_REFUSAL{
    "Direct copy between two remote or archive locations is not supported. Go through a local folder.",
    "Copie directe entre deux emplacements distants ou archives non prise en charge. Passez par un dossier "
    "local."};
constexpr Text MOVE_REFUSAL{
    "Move not supported between local and remote/archive. Use Copy (F5) then delete the source separately.",
    "Deplacement non pris en charge entre local et distant/archive. Utilisez Copier (F5) puis supprimez la source "
    "separement."};

}  // namespace

std::optional<Text> destination_refusal(const std::vector<std::string>& sources, std::string_view destination) {
  for (const std::string& source : sources)
    if (same_path(parent_path(source), destination)) return SAME_FOLDER_REFUSAL;
  for (const std::string& source : sources)
    if (path_within(destination, source)) return INTO_DESCENDANT_REFUSAL;
  return std::nullopt;
}

TransferPlan transfer_plan(const TabState& source, const TabState& destination,
                           const std::vector<std::string>& targets, bool is_move) {
  if (same_path(destination.path, source.path)) return TransferRefusal{SAME_FOLDER_REFUSAL};
  const Location& from = location_of(source);
  const Location& to = location_of(destination);
  const bool from_disk = from.caps().local_folder;
  const bool to_disk = to.caps().local_folder;
  if (!from_disk && !to_disk) return TransferRefusal{DIRECT_COPY_REFUSAL};
  TransferPlan plan = from_disk ? to.received_from_disk() : from.sent_to_disk();
  const auto* route = std::get_if<TransferRoute>(&plan);
  if (!route) return plan;
  if (*route != TransferRoute::Local) {
    if (is_move) return TransferRefusal{MOVE_REFUSAL};
    return plan;
  }
  if (auto refusal = destination_refusal(targets, destination.path)) return TransferRefusal{*refusal};
  return plan;
}

std::vector<SelectedArchiveRow> selected_archive_rows(const TabState& tab, const std::vector<std::string>& targets) {
  const std::unordered_set<std::string> wanted(targets.begin(), targets.end());
  std::vector<SelectedArchiveRow> rows;
  std::string path;
  for (const PaneEntry& row : tab.entries)
    if (!row.is_parent && wanted.contains(put_entry_path(path, row))) rows.push_back({row.name, row.is_dir});
  return rows;
}

std::vector<ExtractItem> extract_items(const ArchiveView& archive, std::string_view folder,
                                       const std::vector<SelectedArchiveRow>& rows, const std::string& destination) {
  std::string prefix = archive_inner_path(archive.root, folder);
  if (!prefix.empty()) prefix += '/';
  // One pass over the entries: the first file entry of each name, and the entries below each
  // selected folder, by the name of that folder's row.
  std::unordered_map<std::string_view, std::vector<const ArchiveEntry*>> below;
  for (const SelectedArchiveRow& row : rows)
    if (row.is_dir) below.try_emplace(row.name);
  std::unordered_map<std::string_view, const ArchiveEntry*> files;
  for (const ArchiveEntry& entry : archive.entries) {
    const std::string_view name = entry.name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      if (!entry.is_dir) files.try_emplace(rest, &entry);
    } else if (auto found = below.find(rest.substr(0, slash)); found != below.end() && slash + 1 < rest.size()) {
      found->second.push_back(&entry);
    }
  }
  std::vector<ExtractItem> items;
  for (const SelectedArchiveRow& row : rows) {
    const std::string inner = prefix + row.name;
    const std::string target = join_path(destination, row.name);
    if (!row.is_dir) {
      const auto file = files.find(row.name);
      items.push_back({file != files.end() ? lookup_name(*file->second) : inner, target, false});
      continue;
    }
    items.push_back({inner, target, true});
    for (const ArchiveEntry* entry : below.at(row.name)) {
      const std::string_view rest = std::string_view(entry->name).substr(inner.size() + 1);
      items.push_back({lookup_name(*entry), join_path(target, rest), entry->is_dir});
    }
  }
  return items;
}

std::string strip_whitespace(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text.substr(at), c);
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (!control && !is_unicode_white_space(c)) out += text.substr(at, length);
    at += length;
  }
  return out;
}

}  // namespace bl
