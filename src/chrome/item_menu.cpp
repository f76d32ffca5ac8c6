// The menu item widget and the item context menu of a pane's entries.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <functional>
#include <string>

#include "archive/archive.h"
#include "chrome/bar_parts.h"
#include "chrome/windows.h"
#include "core/paths.h"
#include "pane/location.h"
#include "viewer/viewer.h"

namespace bl {

namespace {

struct ItemMenuEntry {
  ContextAction action;
  const char* icon;
  Text label;
  // The same command decides in build_item_menu whether the row is enabled, so an entry without
  // one is never greyed out.
  std::optional<CommandId> hint;  // the command whose first key is shown
};

// The entries' own texts; the favourite entry's label depends on the entry.
constexpr std::array<ItemMenuEntry, 9> ENTRIES{{
    {ContextAction::Open, "folder-open", {"Open", "Ouvrir"}, CommandId::OpenCursor},
    {ContextAction::Edit, "file-pen-line", {"Edit", "Editer"}, CommandId::Edit},
    {ContextAction::Rename, "pencil", {"Rename", "Renommer"}, CommandId::Rename},
    {ContextAction::ToggleFavorite, "star", {"Add to favorites", "Ajouter aux favoris"}, std::nullopt},
    {ContextAction::ExtractHere, "archive-restore", {"Extract here", "Extraire ici"}, std::nullopt},
    {ContextAction::ExtractTo, "archive", {"Extract to...", "Extraire vers..."}, std::nullopt},
    {ContextAction::CompressVideo, "film", {"Compress video...", "Compresser la video..."}, std::nullopt},
    {ContextAction::Delete, "trash-2", {"Delete", "Supprimer"}, CommandId::DeleteToRecycleBin},
    {ContextAction::Properties, "info", {"Properties", "Proprietes"}, std::nullopt},
}};
constexpr Text REMOVE_FAVORITE{"Remove from favorites", "Retirer des favoris"};

// The comparison is exact, so the extension must be spelled as it is in VIDEO_EXTENSIONS.
bool is_video_extension(std::string_view extension) {
  return std::ranges::find(VIDEO_EXTENSIONS, extension) != VIDEO_EXTENSIONS.end();
}

// The result of find is dereferenced without a test, so each action that item_menu_lines can add
// needs its row in ENTRIES.
const ItemMenuEntry& entry_of(ContextAction action) {
  return *std::ranges::find(ENTRIES, action, &ItemMenuEntry::action);
}

}  // namespace

// A Selectable without visible text takes the input and reserves the row, then the icon, label and
// hint are drawn over its rectangle.
Response menu_item_button(const ThemeColors& colors, std::string_view icon, std::string_view label,
                          std::optional<std::string_view> hint) {
  const float gap = pt(10);
  const IconImage image = icon_svg(icon, 14, colors.text_muted);
  ImFont* body = ImGui::GetFont();
  ImFont* hint_font = font(Face::MonoMedium, 11);
  const ImVec2 label_size = text_size(body, label);
  const ImVec2 hint_size = hint ? text_size(hint_font, *hint) : ImVec2(0, 0);
  // The natural width of the row: with an icon of 14, gaps of 10, a label of 80 and a hint of 30
  // it is 14 + 10 + 80 + 10 + 30 = 144. Without a hint, the second gap goes too.
  const float width = image.size + gap + label_size.x + (hint ? gap + hint_size.x : 0.0f);
  const float height = std::max({image.size, label_size.y, hint_size.y}) + pt(6);

  ImGui::PushID("menu_item");
  // The rows share the label "##row", so the icon's name is what tells their ids apart. Two rows
  // of one menu must not use the same icon.
  ImGui::PushID(icon.data(), icon.data() + icon.size());
  Response r;
  // As wide as the menu once it has been sized to its widest row.
  const float span = std::max(width, ImGui::GetContentRegionAvail().x);
  r.clicked = ImGui::Selectable("##row", false, ImGuiSelectableFlags_None, ImVec2(span, height));
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::PopID();

  // These calls refer to the last item submitted, so they have to come before any other widget.
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const float middle = (min.y + max.y) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  draw_icon(list, image, min.x, middle - image.size / 2);
  text_at(list, body, ImVec2(min.x + image.size + gap, middle - label_size.y / 2), colors.text, label);
  // The hint keeps to the right end of the row, so hints line up down the menu.
  if (hint) text_at(list, hint_font, ImVec2(max.x - hint_size.x, middle - hint_size.y / 2), colors.text_muted, *hint);
  return r;
}

// An empty line stands for a separator. Each is added only when the group after it is shown, so
// separators never double up or end the menu. A text file on disk with nothing refused gives Open,
// Edit, Rename, ToggleFavorite, separator, Delete, separator, Properties.
std::vector<ItemMenuLine> item_menu_lines(const ItemMenuInput& in) {
  const bool extractable = !in.off_disk && archive_format_of_extension(in.extension).has_value();
  std::vector<ItemMenuLine> lines;
  const auto add = [&](ContextAction action, bool shown) {
    if (shown) lines.push_back(action);
  };
  add(ContextAction::Open, true);
  add(ContextAction::Edit, !in.is_dir);
  add(ContextAction::Rename, !in.rename_refused);
  add(ContextAction::ToggleFavorite, !in.off_disk);
  if (extractable) lines.push_back(std::nullopt);
  add(ContextAction::ExtractHere, extractable);
  add(ContextAction::ExtractTo, extractable);
  // ffmpeg reads local files only.
  const bool video = !in.is_dir && !in.off_disk && is_video_extension(in.extension);
  if (video) lines.push_back(std::nullopt);
  add(ContextAction::CompressVideo, video);
  if (!in.delete_refused) lines.push_back(std::nullopt);
  add(ContextAction::Delete, !in.delete_refused);
  lines.push_back(std::nullopt);
  add(ContextAction::Properties, true);
  return lines;
}

void build_item_menu(const ThemeColors& colors, std::size_t row, const ItemMenuInput& input,
                     std::span<const Command> commands, std::optional<ContextChoice>& choice,
                     const CommandEnabled& enabled) {
  for (const ItemMenuLine& line : item_menu_lines(input)) {
    if (!line) {
      ImGui::Separator();
      continue;
    }
    const ItemMenuEntry& entry = entry_of(*line);
    // Only the label changes for a favourite. The choice carries ToggleFavorite both ways, so
    // whoever runs it has to look at the current state.
    const bool remove = entry.action == ContextAction::ToggleFavorite && input.is_favorite;
    const std::string hint = entry.hint ? key_caption_of(commands, *entry.hint, 0) : std::string();
    // A command without a key gives an empty caption, passed on as no hint so that no gap is
    // reserved for it. The view points into hint, which must live until the row is drawn.
    const std::optional<std::string_view> shown = hint.empty() ? std::nullopt : std::optional<std::string_view>(hint);
    // BeginDisabled is called even when its argument is false, so the EndDisabled below is always
    // matched.
    ImGui::BeginDisabled(entry.hint && !is_enabled(enabled, *entry.hint));
    if (menu_item_button(colors, entry.icon, tr(remove ? REMOVE_FAVORITE : entry.label), shown).clicked) {
      choice = ContextChoice{row, entry.action};
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
  }
}

// Has to run on each frame, not just on the one with the click: the click only opens the popup,
// and the menu is drawn anew for as long as ImGui keeps it open.
void item_context_menu(Side side, const TabState& tab, const std::vector<std::string>& favorites,
                       std::span<const Command> commands, ItemEvents& events, const CommandEnabled& enabled) {
  ImGui::PushID("item_menu");
  // The side separates the popup and the stored row of one pane from those of the other.
  ImGui::PushID(static_cast<int>(side));
  // The entry the menu was opened on, kept while ImGui keeps the menu open.
  ImGuiStorage& storage = *ImGui::GetStateStorage();
  // The keys depend on the id stack, so they are taken after both pushes and before BeginPopup,
  // the same place each frame.
  const ImGuiID row_key = ImGui::GetID("row");
  const ImGuiID path_key = ImGui::GetID("path");
  // ImGuiStorage has no strings, so the path is kept as a hash cut to an int and is only compared
  // with hashes made the same way.
  const auto path_id = [](const std::string& path) { return static_cast<int>(std::hash<std::string>{}(path)); };
  // The parent row and an index past the entries open no menu.
  if (const auto& clicked = events.secondary_clicked; clicked && *clicked < tab.entries.size() &&
                                                      !tab.entries[*clicked].is_parent) {
    storage.SetInt(row_key, static_cast<int>(*clicked));
    storage.SetInt(path_key, path_id(entry_path(tab.entries[*clicked])));
    ImGui::OpenPopup("menu");
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(pt(200), 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("menu")) {
    // The listing can change under an open menu: the menu follows its entry to its new row, and
    // closes when the entry is gone.
    auto row = static_cast<std::size_t>(storage.GetInt(row_key));
    const int wanted = storage.GetInt(path_key);
    // The stored row is tried first, and the list is searched only when another entry has taken
    // its place. If a file above row 5 disappears, the search finds the entry at row 4.
    if (row >= tab.entries.size() || path_id(entry_path(tab.entries[row])) != wanted) {
      const auto found = std::find_if(tab.entries.begin(), tab.entries.end(),
                                      [&](const PaneEntry& e) { return path_id(entry_path(e)) == wanted; });
      row = static_cast<std::size_t>(found - tab.entries.begin());
      // Storing the new row spares the next frame the search. When nothing was found, row equals
      // the number of entries and the popup is closed below.
      storage.SetInt(row_key, static_cast<int>(row));
    }
    if (row < tab.entries.size()) {
      const PaneEntry& entry = tab.entries[row];
      // The values follow the field order of ItemMenuInput: extension, folder, favourite, off
      // disk, rename refused, delete refused. The capability is negated because the field says the
      // opposite.
      const ItemMenuInput input{entry.extension, entry.is_dir, favorite_index(favorites, entry_path(entry)).has_value(),
                                !caps_of(tab).item_disk_actions, refusal_of(tab, LocationAction::Rename).has_value(),
                                refusal_of(tab, LocationAction::Delete).has_value()};
      build_item_menu(current_colors(), row, input, commands, events.menu_choice, enabled);
      // build_item_menu knows only the row, so the path is added here. The comparison keeps a
      // choice made for another row from getting this entry's path.
      if (events.menu_choice && events.menu_choice->row == row) events.menu_choice->path = entry_path(entry);
    } else {
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace bl
