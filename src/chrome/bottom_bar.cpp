// The bottom bar: the registry's key legend on the left; the zoom buttons, version, free space, counts,
// status message and the transfer on its way laid out from the right edge. It hands back a zoom
// request and the transfer's Cancel.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "chrome/bar_parts.h"
#include "chrome/bars.h"
#include "core/format.h"
#include "core/text.h"
#include "core/version.h"

namespace bl {

namespace {

constexpr float LEGEND_GAP = 4;
constexpr float LEGEND_MARGIN_X = 7;
constexpr float LEGEND_MARGIN_Y = 1;
constexpr float LEGEND_INNER_GAP = 5;
constexpr float RIGHT_GAP = 8;

ImFont* mono() { return font(Face::MonoMedium, 11); }

// A passive entry: the key in the accent colour and its label in the muted colour; false, and
// nothing drawn, when it does not fit in what the row has left.
bool key_hint_label(std::string_view caption, const char* label, const ThemeColors& c, BarRow& row) {
  const ImVec2 key = text_size(mono(), caption), text = text_size(mono(), label);
  const ImVec2 size(key.x + pt(LEGEND_INNER_GAP) + text.x + pt(LEGEND_MARGIN_X) * 2,
                    std::max(key.y, text.y) + pt(LEGEND_MARGIN_Y) * 2);
  if (row.left + size.x > row.right - pt(RIGHT_GAP)) return false;
  row.from_left(size, pt(LEGEND_GAP));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + pt(LEGEND_MARGIN_X), at.y + pt(LEGEND_MARGIN_Y)));
  bl::label(mono(), c.accent, caption);
  ImGui::SameLine(0, pt(LEGEND_INNER_GAP));
  bl::label(mono(), c.text_muted, label);
  return true;
}

void right_label(BarRow& row, ImFont* face, Rgba colour, std::string_view text) {
  row.from_right(text_size(face, text), pt(RIGHT_GAP));
  label(face, colour, text);
}

void right_separator(BarRow& row, const ThemeColors& c) {
  row.from_right(ImVec2(pt(9), pt(18)), pt(RIGHT_GAP));
  vertical_separator(c);
}

// A frameless icon button, disabled unless `enabled`; a click gives `request`.
void zoom_icon(BarRow& row, const char* icon, bool enabled, const std::string& hover, ZoomRequest request, float gap,
               const ThemeColors& c, std::optional<ZoomRequest>& zoom) {
  row.from_right(ImVec2(pt(20), pt(20)), gap);
  ImGui::BeginDisabled(!enabled);
  if (flat_icon_button(icon, c.text_muted).clicked) zoom = request;
  hover_text(hover);
  ImGui::EndDisabled();
}

// Zoom in, the percentage (actual size) and zoom out, from the right, with no gap between them.
void zoom_buttons(BarRow& row, float scale, std::span<const Command> commands, const ThemeColors& c,
                  std::optional<ZoomRequest>& zoom) {
  using K = CommandId;
  // The command's palette label and its first key.
  const auto hover = [&](K id) {
    const Command* command = find_command(commands, id);
    return command ? with_key_caption(tr(command->label), key_caption_of(commands, id, 0, KeyStyle::Spaced))
                   : std::string();
  };
  zoom_icon(row, "zoom-in", zoom_in_enabled(scale), hover(K::ZoomIn), ZoomRequest::In, 0, c, zoom);

  const std::string percent = zoom_percent_label(scale);
  const ImVec2 text = text_size(mono(), percent);
  const ImVec2 size(std::max(pt(44), text.x), std::max(pt(20), text.y));
  row.from_right(size, 0);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + (size.x - text.x) / 2, at.y + (size.y - text.y) / 2));
  label(mono(), c.text_muted, percent);
  ImGui::SetCursorScreenPos(at);
  if (ImGui::InvisibleButton("##zoom_reset", size)) zoom = ZoomRequest::Reset;
  hover_text(hover(K::ZoomReset));

  zoom_icon(row, "zoom-out", zoom_out_enabled(scale), hover(K::ZoomOut), ZoomRequest::Out, pt(RIGHT_GAP), c, zoom);
}

// The text of the file on its way, after its Cancel button when it has one.
void transfer_part(BarRow& row, const BarTransfer& transfer, const ThemeColors& c, bool& cancel) {
  right_separator(row, c);
  if (transfer.cancellable) {
    row.from_right(ImVec2(pt(20), pt(20)), pt(4));
    ImGui::PushID("cancel_transfer");
    if (flat_icon_button("x", c.text_muted).clicked) cancel = true;
    hover_text(tr(CANCEL_TEXT));
    ImGui::PopID();
  }
  right_label(row, font(TextStyle::Body), c.text, transfer.text);
}

// The width a separator and a label after it take in the row.
float separated_width(ImFont* face, std::string_view text) {
  return pt(9) + pt(RIGHT_GAP) + text_size(face, text).x + pt(RIGHT_GAP);
}

void free_space_and_zoom(const BottomBarInput& in, const ThemeColors& c, BarRow& row, BottomBarRequest& out) {
  std::optional<ZoomRequest>& zoom = out.zoom;
  zoom_buttons(row, in.scale, in.commands, c, zoom);
  // In a narrow bar the version goes first, then the free space, so that the counts stay whole;
  // what still does not fit is left out rather than drawn over the bar's left edge.
  const std::string counts = tab_counts_label(in.tab, in.folder_size);
  const float counts_width = separated_width(font(TextStyle::Body), counts);
  float reserve = counts_width;
  const auto separated = [&](ImFont* face, Rgba colour, std::string_view text) {
    if (row.right - separated_width(face, text) - reserve < row.left) return false;
    right_separator(row, c);
    right_label(row, face, colour, text);
    return true;
  };
  separated(mono(), c.text_muted, APP_VERSION_LABEL);
  if (const auto space = tab_free_space_label(in.tab, in.drives)) separated(mono(), c.text_muted, *space);
  reserve = 0;
  if (!separated(font(TextStyle::Body), c.text, counts)) return;
  if (in.status && (!in.transfer || in.transfer->text != *in.status) &&
      !separated(font(TextStyle::Body), c.text_muted, *in.status))
    return;
  if (in.transfer) transfer_part(row, *in.transfer, c, out.cancel_transfer);
}

}  // namespace

void fkey_bar(const BottomBarInput& in, const ThemeColors& colors, BottomBarRequest& out) {
  BarRow row = content_row();
  // The right-hand parts first: the legend takes what they leave and drops what does not fit.
  free_space_and_zoom(in, colors, row, out);
  for (const PlacedButton& hint : buttons_at(ButtonPlace::KeyLegend, in.commands))
    if (!key_hint_label(button_key_caption(hint, in.commands, KeyStyle::Spaced), tr(hint.button->text), colors, row))
      break;
}

namespace {

struct SelectedCount {
  std::size_t rows = 0;
  std::uint64_t bytes = 0;  // a folder by its total once known, else its own size
  bool incomplete = false;  // a folder's total is only part of it: no sum is shown
};

// Under the quick filter an action takes only the selected rows it shows: so does the count.
SelectedCount selected_shown(const TabState& tab, const FolderSizeLookup& folder_size) {
  SelectedCount count;
  std::string path;
  for (const std::size_t i : visible_entries(tab)) {
    const PaneEntry& row = tab.entries[i];
    if (!tab.selection.contains(tab.entries, i)) continue;
    ++count.rows;
    const std::optional<FolderSize> total = row.is_dir && folder_size ? folder_size(put_entry_path(path, row)) : std::nullopt;
    count.bytes += total ? total->bytes : row.size;
    count.incomplete = count.incomplete || (total && !total->complete);
  }
  return count;
}

SelectedCount selected_all(const TabState& tab, const FolderSizeLookup& folder_size) {
  SelectedCount count{tab.selection.size(), tab.selection.bytes()};
  if (!folder_size) return count;
  // Folders come first in every order: the pass ends at the first file.
  std::string path;
  for (std::size_t i = 0; i < tab.entries.size() && tab.entries[i].is_dir; ++i) {
    const PaneEntry& row = tab.entries[i];
    if (!tab.selection.contains(tab.entries, i)) continue;
    if (const auto total = folder_size(put_entry_path(path, row))) {
      count.bytes += total->bytes - row.size;
      count.incomplete = count.incomplete || !total->complete;
    }
  }
  return count;
}

}  // namespace

std::string tab_counts_label(const TabState& tab, const FolderSizeLookup& folder_size) {
  if (tab.loading) return tr(LOADING);
  const SelectedCount selected = tab.selection.empty()    ? SelectedCount{}
                                 : tab.filter.empty() ? selected_all(tab, folder_size)
                                                      : selected_shown(tab, folder_size);
  if (selected.rows > 0)
    return fmt::format(fmt::runtime(tr("{} / {} selected - {}", "{} / {} selectionnes - {}")), selected.rows,
                       tab.totals.items, folder_size_text({selected.bytes, !selected.incomplete}));
  return fmt::format(fmt::runtime(tr("{} item(s) - {}", "{} element(s) - {}")), tab.totals.items,
                     format_size(tab.totals.file_bytes));
}

std::optional<std::string> tab_free_space_label(const TabState& tab, std::span<const DriveInfo> drives) {
  const auto folder = drive_folder(tab);
  const DriveInfo* drive = folder ? drive_holding(*folder, drives) : nullptr;
  if (!drive) return std::nullopt;
  return drive_space_label(*drive);
}

std::string zoom_percent_label(float scale) {
  // Saturates like a checked conversion: a stored scale can be any float.
  const float percent = std::clamp(std::round(scale * 100.0f), -1e9f, 1e9f);
  const long long value = std::isnan(percent) ? 0 : static_cast<long long>(percent);
  return fmt::format("{}{}", value, ui_english() ? "%" : "\u00a0%");
}

bool zoom_in_enabled(float scale) { return scale < 1.999f; }
bool zoom_out_enabled(float scale) { return scale > 0.501f; }

}  // namespace bl
