// The journal panel: every journal entry, newest first, with its age, state or undo button.
#include "ops/ui/panel_draw.h"

#include <ranges>

namespace bl {

namespace {

constexpr float MARGIN_X = 12;
constexpr float MARGIN_Y = 8;

void header(const ThemeColors& colors, JournalRequests& requests) {
  ImGui::Indent(pt(MARGIN_X));
  PanelLine line("header", 32, content_right(MARGIN_X));
  line.item([&] { icon_item("history", 15, colors.accent); });
  line.item([&] { text_item(font(Face::SansSemiBold, 13), colors.text, tr("Operations journal", "Journal des operations")); });
  line.right();
  line.item([&] { text_item(mono_font(11), colors.text_muted, tr("current session", "session courante")); });
  if (line.item([&] { return flat_icon_button("x", colors.text_muted).clicked; })) requests.close = true;
  line.end();
  ImGui::Unindent(pt(MARGIN_X));
}

// The right end of a row: a badge, or the button that asks for the entry's undo.
void journal_entry_row(const JournalEntry& entry, const ThemeColors& colors, bool highlighted,
                       JournalRequests& requests) {
  const std::string text = journal_row_end_text(entry);
  // ImGui takes the button's ID from what follows "###", so it survives a change of text; rows do
  // not clash, because separated_blocks gives each its own ID scope.
  const std::string label = text + "###undo";
  switch (journal_row_end(entry, highlighted)) {
    case JournalRowEnd::UndoneBadge:
    case JournalRowEnd::UndoingBadge:
      badge(std::nullopt, text, colors.text_muted, colors.transparent);
      break;
    case JournalRowEnd::StatusBadge: {
      const Rgba tone = entry.undo_status == UndoStatus::NothingToUndo ? colors.text_muted : colors.danger;
      badge(std::nullopt, text, tone, colors.transparent);
      break;
    }
    case JournalRowEnd::HighlightedUndoButton:
      if (icon_text_button(colors.accent, colors.on_accent, "undo-2", label).clicked) requests.undo = entry.id;
      break;
    case JournalRowEnd::UndoButton:
      if (text_button(colors, label)) requests.undo = entry.id;
      break;
  }
}

// Title with the age at the column's right end, then the detail; cut at `right`.
void text_column(const JournalEntry& entry, const ThemeColors& colors, Rgba tone, float right, OpsTime now) {
  // The group makes the title line and the detail one ImGui item, which the row's PanelLine needs
  // to measure and centre the column as a whole.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  // 1e6 pixels leave the height free; the final true intersects with the clip in force, so a row
  // scrolled half out of view stays cut at the panel's edge.
  ImGui::PushClipRect(at, ImVec2(right, at.y + 1e6f), true);
  PanelLine line("title", 0, right);
  line.item([&] { text_item(font(TextStyle::Body), colors.text, entry.title); });
  line.right();
  line.item([&] { text_item(mono_font(11), tone, journal_age_text(entry, now)); });
  line.end();
  text_item(mono_font(11.5f), tone, entry.detail);
  ImGui::PopClipRect();
  ImGui::EndGroup();
}

void journal_row(const JournalEntry& entry, const ThemeColors& colors, bool highlighted, JournalRequests& requests,
                 OpsTime now) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  const float row_right = top_left.x + ImGui::GetContentRegionAvail().x;
  // The highlight lies behind the text, but its height is known only once the text is laid out. So
  // the text goes into channel 1 first and the background into channel 0 afterwards. ImGui does
  // not support nested splits of one draw list, so nothing drawn in between may split it.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);

  // Indent must follow this cursor move: setting x to top_left.x after it would lose the left
  // margin.
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, top_left.y + pt(MARGIN_Y)));
  ImGui::Indent(pt(MARGIN_X));
  const Rgba tone = highlighted ? colors.accent : colors.text_muted;
  PanelLine line("row", 0, content_right(MARGIN_X));
  line.item([&] { icon_item(journal_icon(entry.action), 14, entry.undone ? colors.text_muted : colors.accent); });
  // With a right edge at 600, a badge 90 wide last frame and a spacing of 8, the text column ends
  // at 502.
  const float column_right = line.right_group_x() - ImGui::GetStyle().ItemSpacing.x;
  line.item([&] { text_column(entry, colors, tone, column_right, now); });
  line.right();
  line.item([&] { journal_entry_row(entry, colors, highlighted, requests); });
  line.end();
  ImGui::Unindent(pt(MARGIN_X));
  // The last item is still the Dummy that end() placed over the line's full height; an item drawn
  // between the two would change the result.
  const float bottom = ImGui::GetItemRectMax().y + pt(MARGIN_Y);

  list->ChannelsSetCurrent(0);
  if (highlighted) list->AddRectFilled(top_left, ImVec2(row_right, bottom), colors.accent_bg.packed());
  list->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(top_left.x, ImGui::GetCursorScreenPos().y));
  // Takes up the bottom margin as a real item, so the next block starts at `bottom` and the scroll
  // area counts it.
  ImGui::Dummy(ImVec2(0, std::max(0.0f, bottom - ImGui::GetCursorScreenPos().y)));
}

}  // namespace

void journal_panel(const ThemeColors& colors, const std::vector<JournalEntry>& journal,
                   std::optional<std::uint64_t> next_undo_id, JournalRequests& requests, OpsTime now) {
  // Zero vertical spacing lets a highlighted row reach the separators next to it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  header(colors, requests);
  ImGui::Separator();
  if (ImGui::BeginChild("journal_scroll")) {
    separated_blocks(std::views::reverse(journal), [&](const JournalEntry& entry) {
      journal_row(entry, colors, journal_highlighted(entry, next_undo_id), requests, now);
    });
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace bl
