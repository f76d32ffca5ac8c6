// The sidebar: the favourite folders and the drives of "This computer", with their menus.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "chrome/bar_parts.h"
#include "chrome/bars.h"
#include "chrome/dialog_layout.h"
#include "core/paths.h"
#include "core/text.h"
#include "remote/remote.h"

namespace bl {

namespace {

// These are points and must go through pt() before they are mixed with ImGui's pixel positions.
constexpr float ROW_POINTS = 26;
constexpr float ROW_MARGIN = 8;
constexpr float ROW_GAP = 9;
constexpr float LIST_INDENT = 6;

void indent(float points) { ImGui::SetCursorPosX(ImGui::GetCursorPosX() + pt(points)); }

void section_header(const ThemeColors& c, Text text) {
  indent(LIST_INDENT * 2);
  label(font(Face::MonoMedium, 10.5f), c.text_muted, upper_ascii(tr(text)));
}

// One row across the width left: the icon and the label, in the accent colour on the accent soft
// fill while highlighted. The whole frame is the row's button.
Response sidebar_row(const ThemeColors& c, const char* icon, std::string_view label, bool highlighted) {
  // The indent comes first, so the fill and the button both start 6 points in and the width is
  // measured from there to the right edge.
  indent(LIST_INDENT);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 size(ImGui::GetContentRegionAvail().x, pt(ROW_POINTS));
  if (highlighted)
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), c.accent_bg.packed(), pt(4));
  const Rgba tint = highlighted ? c.accent : c.text;
  const IconImage image = icon_svg(icon, 14, tint);
  // Half of the height left over goes above the icon: in a row 26 high, an icon of 14 leaves 12
  // and starts 6 down.
  ImGui::SetCursorScreenPos(ImVec2(at.x + pt(ROW_MARGIN), at.y + (size.y - image.size) / 2));
  show_icon(image);
  const ImVec2 text = text_size(font(TextStyle::Body), label);
  ImGui::SetCursorScreenPos(ImVec2(at.x + pt(ROW_MARGIN) + image.size + pt(ROW_GAP), at.y + (size.y - text.y) / 2));
  // The parameter `label` hides the function of the same name, hence the qualified call.
  bl::label(font(TextStyle::Body), tint, label);
  // Back to the row's corner, so that the button covers the icon and the text. Coming last, it is
  // the item the tooltip and the context menu attach to, and it leaves the cursor below the row.
  ImGui::SetCursorScreenPos(at);
  Response r;
  // The name is the same for each row; callers must wrap every row in an ID scope of its own.
  r.clicked = ImGui::InvisibleButton("##row", size);
  r.hovered = ImGui::IsItemHovered();
  return r;
}

// A context menu of one entry on the row just drawn; true when it was chosen.
bool row_menu(Text entry, const char* id) {
  // Attaches to the row's button as the last item and takes its ID from the caller's scope, so it
  // has to be called before that scope is popped and before another item is added.
  if (!ImGui::BeginPopupContextItem("##row_menu")) return false;
  const bool chosen = ImGui::MenuItem(labelled(entry, id).c_str());
  ImGui::EndPopup();
  return chosen;
}

void favorites_list(const SidebarInput& in, const ThemeColors& c, std::optional<SidebarAction>& out) {
  for (std::size_t i = 0; i < in.favorites.size(); ++i) {
    const std::string& path = in.favorites[i];
    ImGui::PushID(static_cast<int>(i));
    // Without an active folder no favourite is highlighted, and the optional is not read.
    const bool shown = in.active_folder && same_path(path, *in.active_folder);
    // The first favourite stands for home, whatever its path.
    if (sidebar_row(c, i == 0 ? "house" : "folder", path_display_name(path), shown).clicked)
      out = SidebarAction{SidebarAction::Navigate{path}};
    hover_text(display_text(path));
    // The entry is named by its index, so the action has to be carried out before the list changes
    // order or length.
    if (row_menu({"Remove from favorites", "Retirer des favoris"}, "remove_favorite"))
      out = SidebarAction{SidebarAction::RemoveFavorite{i}};
    ImGui::PopID();
  }
}

void remote_favorites_list(const SidebarInput& in, const ThemeColors& c, std::optional<SidebarAction>& out) {
  for (std::size_t i = 0; i < in.remote_favorites.size(); ++i) {
    const RemoteFavorite& favorite = in.remote_favorites[i];
    ImGui::PushID(static_cast<int>(i));
    // Remote favourites are never highlighted. The action carries only the index, so the
    // connection details must be looked up in the same list.
    if (sidebar_row(c, "globe", favorite.label, false).clicked) out = SidebarAction{SidebarAction::ConnectRemote{i}};
    hover_text(fmt::format("{} - {}@{}:{}", protocol_caption(favorite.protocol), favorite.username, favorite.host,
                           favorite.port));
    if (row_menu({"Remove from favorites", "Retirer des favoris"}, "remove_favorite"))
      out = SidebarAction{SidebarAction::RemoveRemoteFavorite{i}};
    ImGui::PopID();
  }
}

void usage_bar(const DriveInfo& drive, const ThemeColors& c) {
  indent(LIST_INDENT);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(0.0f, ImGui::GetContentRegionAvail().x - pt(4));
  // The space is taken before the early return, so a drive with no used fraction to show is as
  // high in the list as the others. With a width of 200, a fraction of 0.25 fills 50 pixels.
  ImGui::Dummy(ImVec2(width, pt(3)));
  const double used = drive_used_fraction(drive);
  if (used <= 0) return;
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + width * static_cast<float>(used), at.y + pt(3)),
                                            usage_bar_colour(used, c).packed(), pt(2));
}

void drives_list(const SidebarInput& in, const ThemeColors& c, std::optional<SidebarAction>& out) {
  // The match below compares addresses, so the loop must refer to the drives in place; a copy
  // would never equal `holder`. At most one drive is highlighted.
  const DriveInfo* holder = in.active_folder ? drive_holding(*in.active_folder, in.drives) : nullptr;
  // With ImGui's own vertical spacing off, the gaps between the row, its bar and its caption are
  // just those given by vertical_space.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  for (std::size_t i = 0; i < in.drives.size(); ++i) {
    const DriveInfo& drive = in.drives[i];
    if (!drive.listed) continue;
    // The index counts the unlisted drives too, so a drive keeps its ID when one before it becomes
    // listed or unlisted.
    ImGui::PushID(static_cast<int>(i));
    if (sidebar_row(c, drive.network ? "globe" : "hard-drive", drive_row_label(drive), &drive == holder).clicked)
      out = SidebarAction{SidebarAction::Navigate{drive.root}};
    if (row_menu({"Analyze space usage...", "Analyser l'espace utilise..."}, "analyze_disk"))
      out = SidebarAction{SidebarAction::AnalyzeDisk{drive.root}};
    vertical_space(2);
    usage_bar(drive, c);
    vertical_space(3);
    indent(LIST_INDENT);
    label(font(Face::SansRegular, 11.5f), c.text_muted, drive_space_label(drive));
    vertical_space(8);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

void sidebar_sections(const SidebarInput& in, const ThemeColors& c, std::optional<SidebarAction>& out) {
  vertical_space(6);
  section_header(c, {"Favorites", "Favoris"});
  // The placeholder stands for both lists together and shows only when neither has an entry.
  if (in.favorites.empty() && in.remote_favorites.empty()) {
    indent(10);
    weak_label(tr("(none)", "(aucun)"));
  }
  // Each list numbers its rows from 0; without these named scopes, the first favourite, the first
  // remote one and the first drive would share an ID.
  ImGui::PushID("favorites");
  favorites_list(in, c, out);
  ImGui::PopID();
  ImGui::PushID("remote_favorites");
  remote_favorites_list(in, c, out);
  ImGui::PopID();
  vertical_space(10);
  section_header(c, {"This computer", "Cet ordinateur"});
  ImGui::PushID("drives");
  drives_list(in, c, out);
  ImGui::PopID();
}

}  // namespace

// A zero size makes the child fill the space left in its parent. `out` is not cleared here and
// holds a single action: should two be set in one frame, the later one replaces the earlier.
void sidebar_panel(const SidebarInput& in, const ThemeColors& colors, std::optional<SidebarAction>& out) {
  if (ImGui::BeginChild("##sidebar_scroll", ImVec2(0, 0))) sidebar_sections(in, colors, out);
  ImGui::EndChild();
}

}  // namespace bl
