// The navigation toolbar and the editable path bar of a pane.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "core/utf8.h"
#include "pane/location.h"
#include "view/keys.h"
#include "view/pane_parts.h"

namespace bl {

namespace {

// Back and Forward wait for history to step through; every other button is always enabled.
bool clickable(const TabState& tab, CommandId id) {
  if (id == CommandId::Back) return !tab.back.empty();
  if (id == CommandId::Forward) return !tab.forward.empty();
  return true;
}

const char* other_side_name(Side side) { return side == Side::Left ? tr("right", "droit") : tr("left", "gauche"); }

}  // namespace

void nav_toolbar(const TabState& tab, const PaneViewInput& in, bool wide, const ThemeColors& c, PaneRequests& out) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float room = ImGui::GetContentRegionAvail().x - in.other_narrower_by;
  const float gap = pt(2);
  float x = 0, height = 0;
  const std::vector<PlacedButton> buttons = buttons_at(ButtonPlace::PaneToolbar);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const CommandButton& button = *buttons[i].button;
    const CommandId id = buttons[i].command->id;
    if (button.fit == ButtonFit::Always || wide) {
      const std::string label = fmt::format("##nav{}", i);
      // The buttons that no longer fit give way, the last ones first, rather than being cut.
      if (x + icon_label_button_width(button.icon, label) > room) break;
      const bool enabled = clickable(tab, id);
      ImGui::SetCursorScreenPos(ImVec2(origin.x + x, origin.y));
      ImGui::BeginDisabled(!enabled);
      if (icon_label_button(c.transparent, enabled ? c.text : c.text_muted, button.icon, label).clicked) {
        out.activate = true;
        out.command = id;
      }
      ImGui::EndDisabled();
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        hover_text(with_key_caption(fmt::format(fmt::runtime(tr(button.text)), other_side_name(in.side)),
                                    button_key_caption(buttons[i], command_registry())));
      x = ImGui::GetItemRectMax().x - origin.x + gap;
      height = std::max(height, ImGui::GetItemRectSize().y);
    }
    if (button.separator_after) {
      ImGui::SetCursorScreenPos(ImVec2(origin.x + x, origin.y + std::max(0.0f, (height - pt(18)) / 2)));
      vertical_separator(c);
      x = ImGui::GetItemRectMax().x - origin.x + gap;
    }
  }
}

void path_bar(TabState& tab, const PaneViewInput& in, std::size_t entry_count, float inner_width, const ThemeColors& c,
              PaneRequests& out) {
  // Rows still on their way are no empty folder.
  const std::string count =
      tab.loading ? std::string(tr(LOADING)) : fmt::format(fmt::runtime(tr("{} items", "{} elements")), entry_count);
  ImFont* field_font = font(Face::MonoMedium, 12.5f);
  const float field_width = std::max(pt(1), inner_width - pt(static_cast<float>(count.size()) * 6.5f + 14));
  const float field_height = field_font->FontSize + ImGui::GetStyle().FramePadding.y * 2;
  RowPlacer row = row_here(pt(28), pt(6));
  const ImVec2 origin = row.origin;

  // The field shows the row's background instead of a fill of its own.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, im_color(c.transparent));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, im_color(c.transparent));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, im_color(c.transparent));
  ImGui::PushFont(field_font);
  row.place(ImVec2(field_width, field_height));
  // Out of ImGui's Tab order, so Tab only switches panes and never brings the keyboard back
  // here; a focus request needs the field focusable until it lands, on the frames after. Each
  // one lands with the whole path selected, so what is typed replaces it.
  if (in.focus_path_bar) focus_next_field();
  const bool focus_on_its_way = focus_landing();
  ImGui::SetNextItemWidth(field_width);
  const std::string before = tab.path_text;
  ImGui::PushAllowKeyboardFocus(focus_on_its_way);
  want_glyphs(tab.path_text);
  keep_typing_for_field();
  const bool entered = ImGui::InputText("##path", &tab.path_text,
                                        ImGuiInputTextFlags_EnterReturnsTrue |
                                            (focus_on_its_way ? ImGuiInputTextFlags_AutoSelectAll : 0));
  ImGui::PopAllowKeyboardFocus();
  if (ImGui::IsItemClicked()) out.activate = true;
  // Escape leaves the field without submitting, and keeps what was typed.
  if (!entered && field_exit() == FieldExit::Escape) tab.path_text = before;
  ImGui::PopFont();
  ImGui::PopStyleColor(3);
  if (entered) out.path_entered = std::string(trim_ascii(tab.path_text));

  // Right to left: the count at the right end, the read-only badge to its left.
  ImFont* count_font = font(Face::SansRegular, 11.5f);
  const ImVec2 count_size = text_size(count_font, count);
  float right = origin.x + inner_width - count_size.x;
  ImGui::SetCursorScreenPos(ImVec2(right, origin.y + (pt(28) - count_size.y) / 2));
  label(count_font, c.text_muted, count);
  if (caps_of(tab).read_only) {
    const char* read_only = tr("read-only", "lecture seule");
    const ImVec2 size = badge_size(true, read_only);
    right -= pt(6) + size.x;
    ImGui::SetCursorScreenPos(ImVec2(right, origin.y + (pt(28) - size.y) / 2));
    Rgba fill = c.warning;
    fill.a = 40;
    badge("lock", read_only, c.warning, fill);
  }
}

std::optional<PaneMessage> submit_path(TabState& tab, std::string_view typed, bool folder) {
  const std::string path(trim_ascii(typed));
  if (folder) {
    go_to_disk_folder(tab, path);
    return std::nullopt;
  }
  tab.path_text = display_line(tab.path);
  return PaneMessage{tr("Path not found", "Chemin introuvable"),
                     fmt::format(fmt::runtime(tr("\"{}\" is not an accessible folder.", "\"{}\" n'est pas un dossier accessible.")),
                                 display_line(path))};
}

}  // namespace bl
