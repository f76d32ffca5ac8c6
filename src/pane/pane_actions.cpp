/*
 * Decides what a pane transfer may become and turns an archive selection into extraction items.
 * transfer_route compares the two tabs and lets the location that is not on the disk name the
 * route, while destination_refusal checks local paths source by source. For an archive,
 * selected_archive_rows first copies the wanted rows out of the tab, and extract_items then needs
 * only those rows and the archive's index, not the tab, so it can run on a worker. The functions
 * keep no state between calls.
 */
#include "pane/pane_actions.h"

#include "core/paths.h"
#include "core/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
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

// Both passes look at each source until one refuses. The same-folder pass finishes first, so its
// refusal wins when both would apply. With source /a/b, destination /a is refused by the first
// pass and /a/b/c by the second.
std::optional<Text> destination_refusal(const std::vector<std::string>& sources, std::string_view destination) {
  // The sources of a selection share their folder: each folder is compared once.
  std::unordered_set<std::string> folders;
  for (const std::string& source : sources)
    if (auto [folder, added] = folders.insert(parent_path(source)); added && same_path(*folder, destination))
      return SAME_FOLDER_REFUSAL;
  for (const std::string& source : sources)
    if (path_within(destination, source)) return INTO_DESCENDANT_REFUSAL;
  return std::nullopt;
}

TransferPlan transfer_route(const TabState& source, const TabState& destination, bool is_move) {
  if (same_path(destination.path, source.path)) return TransferRefusal{SAME_FOLDER_REFUSAL};
  const Location& from = location_of(source);
  const Location& to = location_of(destination);
  const bool from_disk = from.caps().local_transfer_side;
  const bool to_disk = to.caps().local_transfer_side;
  if (!from_disk && !to_disk) return TransferRefusal{DIRECT_COPY_REFUSAL};
  // At least one side is on the disk here. Between two disk folders the destination answers; from
  // an archive or server to the disk, the source does.
  TransferPlan plan = from_disk ? to.received_from_disk() : from.sent_to_disk();
  const auto* route = std::get_if<TransferRoute>(&plan);
  // A plan holding something other than a route, such as a location's own refusal, is passed on
  // before the move check, so its reason is not replaced by MOVE_REFUSAL.
  if (!route) return plan;
  if (*route != TransferRoute::Local && is_move) return TransferRefusal{MOVE_REFUSAL};
  return plan;
}

std::vector<SelectedArchiveRow> selected_archive_rows(const TabState& tab, const std::vector<std::string>& targets) {
  // Looked up by view: a selection of 20,000 rows copies no path.
  const std::unordered_set<std::string_view> wanted(targets.begin(), targets.end());
  // The rows of one folder: a name stands for its path.
  const std::vector<std::size_t> chosen = operation_target_rows(tab);
  std::unordered_set<std::string_view> chosen_names;
  for (const std::size_t i : chosen) chosen_names.insert(tab.entries[i].name);
  std::vector<SelectedArchiveRow> rows;
  std::string path;
  for (std::size_t i = 0; i < tab.entries.size(); ++i) {
    const PaneEntry& row = tab.entries[i];
    if (row.is_parent || !wanted.contains(put_entry_path(path, row))) continue;
    // Tells apart rows that share a path. With two rows named a.txt at 3 and 5 and only 5 chosen,
    // row 3 is skipped; with neither chosen, both stay. The binary search relies on
    // operation_target_rows answering in ascending row order.
    if (chosen_names.contains(row.name) && !std::ranges::binary_search(chosen, i)) continue;
    std::optional<std::size_t> record;
    if (row.archive_record != PaneEntry::NO_ARCHIVE_RECORD) record = row.archive_record;
    rows.push_back({row.name, row.is_dir, record});
  }
  return rows;
}

std::vector<ExtractItem> extract_items(const ArchiveView& archive, std::string_view folder,
                                       const std::vector<SelectedArchiveRow>& rows, const std::string& destination) {
  const ArchiveIndex& index = archive.entries;
  std::string prefix = archive_inner_path(archive.root, folder);
  // Looked up before the slash is appended: the folder is found as "docs", while the items' names
  // need "docs/".
  const std::optional<std::uint32_t> shown = find_folder(index, prefix);
  if (!prefix.empty()) prefix += '/';
  // One pass over the folders: the selected folder each lies in (a folder comes after its
  // parent); one over the entries: the first file entry of each name (for a row without a
  // record of its own), and the entries below each selected folder.
  constexpr std::uint32_t OUTSIDE = UINT32_MAX;
  std::unordered_set<std::string_view> selected_folders;
  for (const SelectedArchiveRow& row : rows)
    if (row.is_dir) selected_folders.insert(row.name);
  std::vector<std::uint32_t> lies_in(index.folders.size(), OUTSIDE);
  std::unordered_map<std::string_view, std::uint32_t> folder_of_row;
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> below;
  std::unordered_map<std::string_view, std::size_t> files;
  if (shown) {
    // Parents come first, so lies_in[held.parent] is already settled when read. With folder 2
    // shown and its child 5 selected, lies_in[5] is 5, and a folder 7 under 5 takes 5 too. An
    // unselected child stays OUTSIDE, and so does all below it.
    for (std::size_t at = *shown + 1; at < index.folders.size(); ++at) {
      const ArchiveIndex::Folder& held = index.folders[at];
      const std::string_view name = name_text(index, held.name);
      if (held.parent == *shown && selected_folders.contains(name)) {
        lies_in[at] = static_cast<std::uint32_t>(at);
        folder_of_row.emplace(name, lies_in[at]);
      } else if (held.parent != *shown) {
        lies_in[at] = lies_in[held.parent];
      }
    }
    for (std::size_t at = 0; at < index.records.size(); ++at) {
      const ArchiveIndex::Record& record = index.records[at];
      if (record.folder == *shown) {
        // try_emplace keeps the first record of a repeated name.
        if (!record.is_dir) files.try_emplace(name_text(index, record.name), at);
      } else if (const std::uint32_t selected = lies_in[record.folder]; selected != OUTSIDE) {
        // A nameless entry right in the selected folder ("a/" itself) is that folder.
        if (record.folder != selected || record.name.size > 0) below[selected].push_back(at);
      }
    }
  }
  // A row's own record, where it is a file of this folder by the row's name.
  const auto own_record = [&](const SelectedArchiveRow& row) {
    // The index is checked before records is read with it. A record that fails any test here makes
    // the row fall back to its name.
    if (!shown || !row.record || *row.record >= index.size()) return false;
    const ArchiveIndex::Record& record = index.records[*row.record];
    return record.folder == *shown && !record.is_dir && name_text(index, record.name) == row.name;
  };
  std::vector<ExtractItem> items;
  for (const SelectedArchiveRow& row : rows) {
    const std::string inner = prefix + row.name;
    const std::string target = join_path(destination, row.name);
    if (!row.is_dir) {
      std::optional<std::size_t> file = own_record(row) ? row.record : std::nullopt;
      if (const auto named = files.find(row.name); !file && named != files.end()) file = named->second;
      // With no record found, the item still goes out under its composed path with size 0.
      items.push_back({file ? lookup_name(index, *file) : inner, target, false, file ? index.records[*file].size : 0});
      continue;
    }
    // The folder's own item precedes its contents and is made even when the index holds nothing
    // below it.
    items.push_back({inner, target, true});
    const auto held = folder_of_row.find(row.name);
    if (held == folder_of_row.end()) continue;
    for (const std::size_t record : below[held->second])
      items.push_back({lookup_name(index, record), join_path(target, path_below(index, record, held->second)),
                       index.records[record].is_dir, index.records[record].size});
  }
  return items;
}

// Drops matches anywhere in the text, not just at its ends: "a b\t" gives "ab". Kept characters
// are copied as their original bytes.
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
