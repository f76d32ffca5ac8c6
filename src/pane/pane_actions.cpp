#include "pane/pane_actions.h"

#include "core/paths.h"
#include "core/unicode.h"

#include <algorithm>
#include <array>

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

// True when `relative` could reach outside the folder it is joined to.
bool escapes_folder(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return true;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}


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

std::vector<ExtractItem> extract_items(const ArchiveView& archive, const TabState& tab,
                                       const std::vector<std::string>& targets, const std::string& destination) {
  std::vector<ExtractItem> items;
  std::string path;
  for (const PaneEntry& row : tab.entries) {
    if (row.is_parent || std::ranges::none_of(targets, [&](const std::string& t) { return t == put_entry_path(path, row); }))
      continue;
    if (escapes_folder(row.name)) continue;
    std::string inner = archive_inner_path(archive.root, path);
    std::string target = join_path(destination, row.name);
    items.push_back({row.is_dir ? inner : bl::archive_lookup_name(archive, inner), target, row.is_dir});
    if (!row.is_dir) continue;
    std::string prefix = inner;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
    for (const ArchiveEntry& entry : archive.entries) {
      if (entry.name.size() <= prefix.size() || !entry.name.starts_with(prefix)) continue;
      std::string_view rest = std::string_view(entry.name).substr(prefix.size());
      if (escapes_folder(rest)) continue;
      items.push_back({bl::lookup_name(entry), join_path(target, rest), entry.is_dir});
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
