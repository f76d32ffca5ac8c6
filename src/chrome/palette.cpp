/*
 * Gathers the command registry, the favourites, the drives, both panes' tabs and the recent
 * folders into one flat list of rows, each carrying the command it stands for. Filtering reduces
 * the query to a needle and compares it with lower-cased labels; the same kind of needle later
 * locates the part of a label to mark. Rows keep their build order through filtering, so those of
 * one group stay adjacent. Nothing is stored between calls: the highlighted index is passed in and
 * the adjusted one returned.
 */
#include <algorithm>

#include "chrome/bars.h"
#include "chrome/palette.h"
#include "pane/pane_actions.h"
#include "core/paths.h"
#include "core/unicode.h"

namespace bl {

namespace {

using K = CommandId;

// The command records the tab by its index, so a row is good only while the pane's tabs keep their
// order.
void add_tab_rows(std::vector<PaletteRow>& rows, const Pane* pane, Side side, Text detail) {
  if (pane == nullptr) return;
  for (std::size_t i = 0; i < pane->tabs.size(); ++i)
    rows.push_back({tab_title(pane->tabs[i]), tr(detail),
                    select_tab_command(side, i), "app-window", PaletteGroup::GoTo});
}

}  // namespace

PaletteCommand plain_command(CommandId kind) {
  PaletteCommand command;
  command.kind = kind;
  return command;
}

PaletteCommand go_to_command(std::string path) {
  PaletteCommand command = plain_command(K::GoTo);
  command.path = std::move(path);
  return command;
}

PaletteCommand select_tab_command(Side side, std::size_t tab) {
  PaletteCommand command = plain_command(K::SelectTab);
  command.side = side;
  command.tab = tab;
  return command;
}

std::vector<PaletteRow> build_palette_rows(const PaletteSources& sources) {
  std::vector<PaletteRow> rows;
  for (const Command& entry : sources.commands) {
    if (!entry.in_palette) continue;
    // A command without a key gets no detail at all rather than an empty one, and the window then
    // lays none out.
    std::string shortcut = command_caption(entry);
    rows.push_back({tr(entry.label), shortcut.empty() ? std::nullopt : std::optional(std::move(shortcut)),
                    plain_command(entry.id), entry.icon, PaletteGroup::Commands,
                    is_enabled(sources.enabled, entry.id)});
  }
  for (std::size_t i = 0; i < sources.favorites.size(); ++i) {
    const std::string& path = sources.favorites[i];
    rows.push_back({path_display_name(path), tr("favorite", "favori"), go_to_command(path),
                    i == 0 ? "house" : "folder", PaletteGroup::GoTo});
  }
  for (const DriveInfo& drive : sources.drives) {
    if (!drive.listed) continue;
    rows.push_back({drive_row_label(drive), tr("drive", "disque"), go_to_command(drive.root),
                    drive.network ? "globe" : "hard-drive", PaletteGroup::GoTo});
  }
  add_tab_rows(rows, sources.left, Side::Left, {"open tab (L)", "onglet ouvert (G)"});
  add_tab_rows(rows, sources.right, Side::Right, {"open tab (R)", "onglet ouvert (D)"});
  for (const std::string& path : sources.recent)
    rows.push_back({path_display_name(path), "recent", go_to_command(path), "clock", PaletteGroup::GoTo});
  return rows;
}

std::string palette_needle(std::string_view query) { return lower_text(trim_white_space(query)); }

std::vector<PaletteRow> filter_palette_rows(std::vector<PaletteRow> rows, std::string_view query) {
  const std::string needle = palette_needle(query);
  // A query of white space alone trims to nothing and keeps the whole list.
  if (needle.empty()) return rows;
  std::erase_if(rows, [&](const PaletteRow& row) { return !lower_text(row.label).contains(needle); });
  return rows;
}

std::optional<LabelMatch> palette_match(std::string_view label, std::string_view needle) {
  if (needle.empty()) return std::nullopt;
  const std::string lowered = lower_text(label);
  if (lowered.size() != label.size()) return std::nullopt;
  // The needle has to be lower-cased already. "load" in "Downloads" is found at 4 and gives the
  // range 4 to 8, the end being exclusive.
  const std::size_t at = lowered.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return LabelMatch{at, at + needle.size()};
}

std::size_t palette_selection(std::size_t selected, std::size_t count, bool down, bool up) {
  if (count == 0) return 0;
  // The list may be shorter than when the index was set: 9 among 4 rows becomes 3, and a move down
  // leaves it there.
  selected = std::min(selected, count - 1);
  if (down) selected = std::min(count - 1, selected + 1);
  if (up && selected > 0) --selected;
  return selected;
}

}  // namespace bl
