// The sessions bar under the toolbar, its tabs' menu, and the session name dialog.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "chrome/dialog_layout.h"
#include "chrome/bar_parts.h"
#include "chrome/windows.h"

namespace bl {

namespace {

constexpr float ROW_HEIGHT = 28;  // points: a tab, and the row the buttons are centred in

// The popup belongs to the last item, so this must follow the tab's button with no other item
// between, and inside the tab's ID scope, or the tabs would share one menu. It only records the
// wish in `requests`; the sessions themselves are not touched.
void session_tab_menu(const ThemeColors& colors, std::size_t slot, SessionBarRequests& requests) {
  if (!ImGui::BeginPopupContextItem("session_tab_menu")) return;
  if (menu_item_button(colors, "pencil", tr("Rename", "Renommer")).clicked) requests.rename = slot;
  if (menu_item_button(colors, "trash-2", tr("Delete", "Supprimer")).clicked) requests.remove = slot;
  ImGui::EndPopup();
}

// One tab: a space, the icon, the name and the slot number, a space; the active one underlined.
void session_tab(const ThemeColors& colors, std::size_t slot, const TabSession& session, bool active,
                 SessionBarRequests& requests) {
  const float gap = pt(7), margin = pt(11);
  const Rgba colour = active ? colors.text : colors.text_muted;
  const IconImage icon = icon_svg("layout-grid", 13, colour);
  ImFont* name_font = font(active ? Face::SansMedium : Face::SansRegular, 13);
  ImFont* number_font = font(Face::MonoMedium, 10.5f);
  // Slots count from 0 but are shown from 1: slot 2 reads "3", both on the tab and in the
  // tooltip's shortcut.
  const std::string number = std::to_string(slot + 1);
  const ImVec2 name_size = text_size(name_font, session.name);
  const ImVec2 number_size = text_size(number_font, number);
  // The terms follow the steps of `x` below, and a change to one needs the same change to the
  // other. At one pixel per point, a 13-pixel icon, a name 60 wide and a number 6 wide give 11 +
  // 13 + 7 + 60 + 7 + 6 + 11 = 115.
  const float width = margin + icon.size + gap + name_size.x + gap + number_size.x + margin;
  const float height = std::max({pt(ROW_HEIGHT), icon.size, name_size.y});

  // The slot serves as the ID, not the place in the bar: free slots are skipped, so a tab keeps
  // its ID when one before it disappears.
  ImGui::PushID(static_cast<int>(slot));
  if (ImGui::InvisibleButton("session_tab", ImVec2(width, height))) requests.open = slot;
  // The text depends on the language chosen at run time, so fmt cannot check it during
  // compilation: each translation needs placeholders that fit these two arguments, in this order.
  hover_text(fmt::format(fmt::runtime(tr("Ctrl+Shift+{} - saved on {}", "Ctrl+Maj+{} - enregistree le {}")), number,
                         session.saved_at));
  // The button has already reserved the space; the icon, texts and underline are painted into its
  // rectangle through the draw list, each centred on `middle` except the underline, which fills
  // the bottom 2 points.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const float middle = (min.y + max.y) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  float x = min.x + margin;
  draw_icon(list, icon, x, middle - icon.size / 2);
  x += icon.size + gap;
  text_at(list, name_font, ImVec2(x, middle - name_size.y / 2), colour, session.name);
  x += name_size.x + gap;
  text_at(list, number_font, ImVec2(x, middle - number_size.y / 2), colors.text_muted, number);
  if (active) list->AddRectFilled(ImVec2(min.x, max.y - pt(2)), max, colors.accent.packed());
  session_tab_menu(colors, slot, requests);
  ImGui::PopID();
}

const char* save_layout_text() { return tr("Save layout", "Enregistrer la disposition"); }

// The icon and the text of the button, which sits in a row ROW_HEIGHT points high.
ImVec2 save_layout_size() {
  // Uses the same text and font as the drawn button, because the bar needs the width to place the
  // button at the right end before it is drawn.
  const ImVec2 text = text_size(font(Face::SansRegular, 12), save_layout_text());
  return ImVec2(pt(12) + ImGui::GetStyle().ItemInnerSpacing.x + text.x, pt(ROW_HEIGHT));
}

void save_layout_button(bool enabled, Rgba colour, SessionBarRequests& requests) {
  const IconImage icon = icon_svg("save", 12, colour);
  ImFont* text_font = font(Face::SansRegular, 12);
  const char* text = save_layout_text();
  const ImVec2 size = save_layout_size();
  // A disabled button reports no click, so a save is never requested without an active session.
  ImGui::BeginDisabled(!enabled);
  if (ImGui::InvisibleButton("save_layout", size)) requests.save = true;
  const ImVec2 min = ImGui::GetItemRectMin();
  const float middle = min.y + size.y / 2;
  const float text_height = text_font->FontSize;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Both honour the faded alpha of the disabled block.
  draw_icon(list, icon, min.x, middle - icon.size / 2);
  text_at(list, text_font, ImVec2(min.x + icon.size + ImGui::GetStyle().ItemInnerSpacing.x, middle - text_height / 2),
          colour, text);
  ImGui::EndDisabled();
  // ImGui does not count a disabled item as hovered unless this flag is given; without it the
  // tooltip would be missing while no session is active.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr("Replaces the active session with the current layout of both panes",
                               "Remplace la session active par la disposition courante des deux panneaux"));
}

}  // namespace

void sessions_bar(std::span<const std::optional<TabSession>> sessions, std::optional<std::size_t> active,
                  const ThemeColors& colors, SessionBarRequests& requests) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const float top = ImGui::GetCursorPosY();
  // Entries past SESSION_SLOTS are not drawn, and a shorter span is not read past its end.
  const std::size_t shown = std::min(sessions.size(), SESSION_SLOTS);
  for (std::size_t slot = 0; slot < shown; ++slot) {
    if (!sessions[slot]) continue;  // free slots close up
    // An empty `active` compares unequal to every slot, so no tab is underlined then.
    session_tab(colors, slot, *sessions[slot], active == slot, requests);
    ImGui::SameLine();
  }
  // Centres the button: (28 - 20) / 2 puts it 4 points below the top of the row.
  ImGui::SetCursorPosY(top + (pt(ROW_HEIGHT) - pt(20)) / 2);  // the button is 20 points square
  if (flat_icon_button("plus", colors.text_muted, 13).clicked) requests.create = true;
  hover_text(tr("New session (saves the current layout)", "Nouvelle session (enregistre la disposition actuelle)"));
  // At the right end, 8 points in, unless the tabs already fill the row.
  ImGui::SameLine();
  ImGui::SameLine(right_aligned_x(save_layout_size().x, pt(8)));
  // SameLine comes back at the height of the plus button, 4 points down; the save button is as
  // high as the row and has to start at its top.
  ImGui::SetCursorPosY(top);
  save_layout_button(active.has_value(), colors.text, requests);
  ImGui::PopStyleVar();
}

// One dialog serves both a new session and a rename: `is_new` picks the texts and goes out with
// the request. The name is edited in place in `dialog`, so it lasts from frame to frame, and the
// saving itself is left to whoever takes the request.
void session_name_dialog(DialogOutcome& out, Dialog::SessionName& dialog) {
  const ThemeColors colors = current_colors();
  const Text title = dialog.is_new ? Text{"New session", "Nouvelle session"} : Text{"Rename session", "Renommer la session"};
  // Closing from the header only sets the flag; the rest of the dialog is still drawn in this
  // frame.
  if (dialog_header(colors, "layout-grid", colors.accent, tr(title))) out.close = true;
  if (dialog.is_new)
    ImGui::TextUnformatted(tr("Saves the local tabs of both panes, their sort order and the current view mode under this name.",
                              "Enregistre les onglets locaux des deux panneaux, leur tri et le mode d'affichage courants sous "
                              "ce nom."));
  const bool enter = name_field(dialog.name);
  const Text confirm = dialog.is_new ? Text{"Save", "Enregistrer"} : Text{"Rename", "Renommer"};
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled(confirm, "confirm")},
                                              {ButtonStyle::Secondary, labelled(CANCEL_TEXT, "cancel")}});
  // Enter in the field counts as the first button. The numbers are places in the footer's list, so
  // reordering the buttons means changing these tests too.
  if (enter || clicked == 0) {
    out.request = FileOpRequest{FileOpRequest::SaveSession{dialog.name, dialog.index, dialog.is_new}};
    out.close = true;
  }
  if (clicked == 1) out.close = true;
}

}  // namespace bl
