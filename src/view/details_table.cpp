// The details table of the List view: header with sortable columns, rows of the visible entries
// (only those in view are laid out), and the size sort of local tabs.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "pane/location.h"
#include "view/pane_parts.h"

namespace bl {

namespace {

constexpr float ROW_HEIGHT = 20;
constexpr float HEADER_HEIGHT = 22;
constexpr float NAME_MIN_WIDTH = 140;

struct Column {
  Text label;
  SortColumn sorts;
  const char* id;
  float width;  // points; 0 for the Name column, which takes the rest
};
constexpr std::array<Column, 4> COLUMNS{{
    {{"Name", "Nom"}, SortColumn::Name, "name", 0},
    {{"Ext.", "Ext."}, SortColumn::Extension, "ext", 56},
    {{"Size", "Taille"}, SortColumn::Size, "size", 86},
    {{"Modified", "Modifie"}, SortColumn::Modified, "modified", 140},
}};

// A header cell's label and chevron; true when clicked. The ID names the column, not the label,
// so that it survives a change of language.
bool sort_header(const Column& column, const TabState& tab, const ThemeColors& c) {
  const bool current = tab.sort_column == column.sorts;
  ImFont* f = font(Face::SansRegular, 11.5f);
  const char* text = tr(column.label);
  const ImVec2 text_px = text_size(f, text);
  std::optional<IconImage> chevron;
  if (current) chevron = icon_svg(tab.sort_order == SortOrder::Asc ? "chevron-up" : "chevron-down", 11, c.accent);
  const float chevron_px = chevron ? chevron->size : 0.0f;
  const ImVec2 size(text_px.x + (chevron ? pt(4) + chevron_px : 0.0f), std::max(text_px.y, chevron_px));

  const ImVec2 cell = ImGui::GetCursorScreenPos();
  // 8 points from the cell's edge: the table's cell padding and 4 more.
  const ImVec2 at(cell.x + pt(4), cell.y + (pt(HEADER_HEIGHT) - size.y) / 2);
  ImGui::SetCursorScreenPos(at);
  ImGui::PushID("sort");
  const bool clicked = ImGui::InvisibleButton(column.id, size);
  ImGui::PopID();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddText(f, f->FontSize, ImVec2(at.x, at.y + (size.y - text_px.y) / 2), im_color(current ? c.text : c.text_muted),
                text);
  if (chevron) draw_icon(list, *chevron, at.x + text_px.x + pt(4), at.y + (size.y - chevron_px) / 2);
  return clicked;
}

// What one frame of rows needs, read once.
struct Rows {
  const TabState& tab;
  const VisibleEntries& visible;
  const PaneViewInput& in;
  const ThemeColors& c;
  ItemEvents& events;
  float pitch;
  ShownArea shown = {};  // the rows' part of the screen: below the header, inside the pane
  // Widest Size and Modified texts laid out this frame, pixels.
  float size_width = 0;
  float modified_width = 0;
};

// Text drawn in the current cell, centred in the row band starting at `top`; returns its width.
float cell_text(ImFont* f, Rgba colour, std::string_view text, float x, float top, float pitch) {
  const ImVec2 size = text_size(f, text);
  ImGui::GetWindowDrawList()->AddText(f, f->FontSize, ImVec2(x, top + (pitch - size.y) / 2), im_color(colour),
                                      text.data(), text.data() + text.size());
  return size.x;
}

std::string size_text(const PaneEntry& e, const TabState& tab, const FolderSizeLookup& folder_size) {
  if (!e.is_dir) return format_size(e.size);
  if (!caps_of(tab).folder_sizes) return tr("folder", "dossier");
  const auto known = folder_size ? folder_size(entry_path(e)) : std::nullopt;
  return known ? folder_size_text(*known) : "...";
}

void file_table_body(std::size_t r, Rows& rows) {
  const std::size_t i = rows.visible[r];
  const PaneEntry& e = rows.tab.entries[i];
  const ThemeColors& c = rows.c;
  const bool selected = !e.is_parent && rows.tab.selection.contains(rows.tab.entries, i);
  const bool favourite = favorite_index(rows.in.favorites, entry_path(e)).has_value();
  const bool highlighted = selected || i == rows.tab.cursor;

  ImGui::TableNextRow(ImGuiTableRowFlags_None, rows.pitch);
  ImGui::TableSetColumnIndex(0);
  ImGui::PushID(static_cast<int>(i));
  const ImVec2 cell = ImGui::GetCursorScreenPos();
  const bool pressed = ImGui::Selectable("##row", highlighted,
                                         ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick,
                                         ImVec2(0, rows.pitch));
  report_item(pressed, i, e, rows.shown, rows.events);
  item_tooltip(rows.in, e);
  ImGui::PopID();

  ImDrawList* list = ImGui::GetWindowDrawList();
  const float top = cell.y;
  const float mid = top + rows.pitch / 2;
  const float gap = ImGui::GetStyle().ItemInnerSpacing.x;
  float x = cell.x;
  const std::optional<Texture> shell =
      e.is_parent ? std::nullopt : shell_file_icon(rows.in.icons, rows.in.textures, e.is_dir, e.extension, false);
  if (shell) {
    const float side = pt(16);
    list->AddImage(reinterpret_cast<ImTextureID>(shell->id), ImVec2(x, mid - side / 2), ImVec2(x + side, mid + side / 2));
    x += side + gap;
  } else {
    const IconImage kind = icon_svg(file_kind_icon(e.is_dir, e.is_parent, e.extension), 14, FILE_KIND_TINT);
    draw_icon(list, kind, x + (pt(16) - kind.size) / 2, mid - kind.size / 2);
    x += pt(16) + gap;
  }
  if (favourite) {
    const IconImage star = icon_svg("star", 11, c.accent);
    draw_icon(list, star, x, mid - star.size / 2);
    x += star.size + gap;
  }
  cell_text(font(TextStyle::Body), e.is_dir || e.is_parent ? c.text_muted : c.text, display_line(e.name), x, top,
            rows.pitch);

  ImFont* mono = font(Face::MonoMedium, 12);
  // A column that gave way draws nothing.
  if (ImGui::TableSetColumnIndex(1) && !e.is_dir && !e.is_parent)
    cell_text(mono, c.text_muted, e.extension, ImGui::GetCursorScreenPos().x, top, rows.pitch);
  if (ImGui::TableSetColumnIndex(2) && !e.is_parent) {
    const std::string size = size_text(e, rows.tab, rows.in.folder_size);
    const float w = cell_text(mono, e.is_dir ? c.text_muted : c.text, size, ImGui::GetCursorScreenPos().x, top, rows.pitch);
    rows.size_width = std::max(rows.size_width, w);
  }
  if (ImGui::TableSetColumnIndex(3) && e.modified) {
    const float w = cell_text(mono, c.text_muted, format_date(*e.modified), ImGui::GetCursorScreenPos().x, top, rows.pitch);
    rows.modified_width = std::max(rows.modified_width, w);
  }
}

}  // namespace

std::optional<SortColumn> details_table(const TabState& tab, const VisibleEntries& visible,
                                        const PaneViewInput& in, const ThemeColors& c, ItemEvents& events) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float padding = pt(4);
  // Size and Modified never cut their texts: a wider text widens its column from the next frame.
  // The widths kept are those measured at the zoom they were measured at; another zoom starts
  // them again, so a zoom and back leaves the columns where they stood.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID size_key = ImGui::GetID("size_column");
  const ImGuiID modified_key = ImGui::GetID("modified_column");
  const ImGuiID zoom_key = ImGui::GetID("columns_zoom");
  const bool same_zoom = storage->GetFloat(zoom_key, 0) == pt(1);
  const float size_width = std::max(pt(COLUMNS[2].width), same_zoom ? storage->GetFloat(size_key, 0) : 0.0f);
  const float modified_width = std::max(pt(COLUMNS[3].width), same_zoom ? storage->GetFloat(modified_key, 0) : 0.0f);
  // The Name column keeps its minimum; in a narrower pane Modified gives way first, then Ext.,
  // then Size, before the table would be cut at the pane's edge.
  const std::array<float, COLUMNS.size()> widths{0, pt(COLUMNS[1].width), size_width, modified_width};
  std::array<bool, COLUMNS.size()> shown{true, true, true, true};
  const auto needed = [&] {
    float sum = pt(NAME_MIN_WIDTH) + style.ScrollbarSize;
    for (std::size_t n = 0; n < COLUMNS.size(); ++n)
      if (shown[n]) sum += widths[n] + padding * 2;
    return sum;
  };
  const float room = ImGui::GetContentRegionAvail().x;
  for (const std::size_t giving : {3, 1, 2})
    if (needed() > room) shown[giving] = false;
  const float width = std::max(room, needed());
  const auto fixed_flags = [&](std::size_t n) {
    return ImGuiTableColumnFlags_WidthFixed | (shown[n] ? 0 : ImGuiTableColumnFlags_Disabled);
  };

  std::optional<SortColumn> sort_by;
  Rows rows{tab, visible, in, c, events, pt(ROW_HEIGHT) + style.ItemSpacing.y};
  // A table wider than the pane runs past its edge, hidden: only what the pane shows counts.
  const ShownArea pane_area = shown_area_here();
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(padding, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
  if (ImGui::BeginTable("details", static_cast<int>(COLUMNS.size()), ImGuiTableFlags_ScrollY, ImVec2(width, 0))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("##ext", fixed_flags(1), widths[1]);
    ImGui::TableSetupColumn("##size", fixed_flags(2), widths[2]);
    ImGui::TableSetupColumn("##modified", fixed_flags(3), widths[3]);

    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, pt(HEADER_HEIGHT));
    for (std::size_t n = 0; n < COLUMNS.size(); ++n) {
      if (!ImGui::TableSetColumnIndex(static_cast<int>(n))) continue;  // given way
      ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg, im_color(c.bar_background));
      if (sort_header(COLUMNS[n], tab, c)) sort_by = COLUMNS[n].sorts;
    }

    // The rows scroll in the table's own window, under the header that stays.
    const ImVec2 inner = ImGui::GetWindowPos();
    rows.shown = intersect(pane_area, {ImVec2(inner.x, inner.y + pt(HEADER_HEIGHT)),
                                       ImVec2(inner.x + ImGui::GetWindowContentRegionMax().x,
                                              inner.y + ImGui::GetWindowSize().y)});

    if (tab.scroll_to_cursor) {
      // The cursor's row to the middle of the rows' view, as far as the scroll range allows.
      if (const auto row = cursor_row(tab, visible)) {
        const float header = pt(HEADER_HEIGHT);
        const float target = static_cast<float>(*row) * rows.pitch + rows.pitch / 2 + header / 2 - ImGui::GetWindowHeight() / 2;
        ImGui::SetScrollY(std::max(0.0f, target));
      }
    }

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(visible.size()), rows.pitch);
    while (clipper.Step())
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) file_table_body(static_cast<std::size_t>(r), rows);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar(2);
  // Once widened, a column stays so at this zoom (like a column the user would have widened).
  storage->SetFloat(zoom_key, pt(1));
  storage->SetFloat(size_key, std::max(size_width, rows.size_width));
  storage->SetFloat(modified_key, std::max(modified_width, rows.modified_width));
  return sort_by;
}

void apply_sort(TabState& tab, SortColumn column) {
  if (tab.sort_column == column) {
    tab.sort_order = tab.sort_order == SortOrder::Asc ? SortOrder::Desc : SortOrder::Asc;
  } else {
    tab.sort_column = column;
    tab.sort_order = SortOrder::Asc;
  }
  sort_again(tab);
}

void sort_by_folder_sizes(TabState& tab, const FolderSizeLookup& folder_size, std::uint64_t sizes_version) {
  // A new order on its way is for the rows as they are: they wait for it.
  if (tab.sort_column != SortColumn::Size || !caps_of(tab).folder_sizes || tab.sorting) return;
  if (tab.size_sorted_at == std::pair(tab.rows_version, sizes_version)) return;
  tab.size_sorted_at = std::pair(tab.rows_version, sizes_version);
  std::unordered_map<std::string, FolderSize> known;
  for (const PaneEntry& e : tab.entries)
    if (e.is_dir && !e.is_parent && folder_size)
      if (std::string path = entry_path(e); const auto size = folder_size(path)) known.emplace(std::move(path), *size);
  const FolderSizeLookup lookup = [&](const std::string& path) -> std::optional<FolderSize> {
    const auto found = known.find(path);
    return found == known.end() ? std::nullopt : std::optional(found->second);
  };
  const auto first = tab.entries.begin() + (!tab.entries.empty() && tab.entries.front().is_parent ? 1 : 0);
  const auto order = [&](const PaneEntry& a, const PaneEntry& b) {
    return entry_order(a, b, SortColumn::Size, tab.sort_order, lookup);
  };
  // Most frames change nothing: sorting is only needed when a size moved an entry.
  if (std::is_sorted(first, tab.entries.end(), order)) return;

  const std::optional<PaneEntry> cursor_row =
      tab.cursor < tab.entries.size() ? std::optional(tab.entries[tab.cursor]) : std::nullopt;
  sort_entries(tab.entries, SortColumn::Size, tab.sort_order, lookup);
  rows_changed(tab);
  tab.size_sorted_at = std::pair(tab.rows_version, sizes_version);
  if (!cursor_row) return;
  const auto found = std::find_if(tab.entries.begin(), tab.entries.end(),
                                  [&](const PaneEntry& e) { return same_entry(e, *cursor_row); });
  if (found != tab.entries.end()) tab.cursor = static_cast<std::size_t>(found - tab.entries.begin());
}

VisibleEntries visible_rows(TabState& tab) {
  if (tab.filter.empty()) return {.all = tab.entries.size()};
  return {.filtered = filtered_entries(tab)};
}

std::optional<std::size_t> cursor_row(const TabState& tab, const VisibleEntries& visible) {
  if (visible.all) return tab.cursor < *visible.all ? std::optional(tab.cursor) : std::nullopt;
  const auto found = std::lower_bound(visible.filtered.begin(), visible.filtered.end(), tab.cursor);
  if (found == visible.filtered.end() || *found != tab.cursor) return std::nullopt;
  return static_cast<std::size_t>(found - visible.filtered.begin());
}

}  // namespace bl
