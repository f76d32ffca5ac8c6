#include <algorithm>
#include <array>

#include "chrome/bars.h"
#include "chrome/palette.h"
#include "pane/pane_actions.h"
#include "core/paths.h"
#include "core/unicode.h"

namespace bl {

namespace {

using K = PaletteCommandKind;

constexpr std::array<PaletteCommandEntry, 29> COMMANDS{{
    {K::NewFolder, "folder-plus", {"New folder", "Nouveau dossier"}, {"F7", "F7"}},
    {K::NewFile, "file-plus", {"New file", "Nouveau fichier"}, {"", ""}},
    {K::Rename, "pencil", {"Rename", "Renommer"}, {"F2", "F2"}},
    {K::BatchRename, "replace", {"Batch rename", "Renommage par lot"}, {"Ctrl+M", "Ctrl+M"}},
    {K::DeleteToRecycleBin, "trash-2", {"Delete (recycle bin)", "Supprimer (corbeille)"}, {"Del", "Suppr"}},
    {K::DeletePermanently, "trash-2", {"Delete permanently", "Supprimer definitivement"}, {"Shift+Del", "Maj+Suppr"}},
    {K::CopyToOtherPane, "copy", {"Copy to the other pane", "Copier vers l'autre panneau"}, {"F5", "F5"}},
    {K::MoveToOtherPane, "scissors", {"Move to the other pane", "Deplacer vers l'autre panneau"}, {"F6", "F6"}},
    {K::Paste, "download", {"Paste", "Coller"}, {"Ctrl+V", "Ctrl+V"}},
    {K::Refresh, "rotate-cw", {"Refresh", "Actualiser"}, {"Ctrl+R", "Ctrl+R"}},
    {K::ToggleHidden, "eye-off", {"Show/hide hidden files", "Afficher/masquer les fichiers caches"}, {"Ctrl+H", "Ctrl+H"}},
    {K::ToggleSidebar, "panel-left", {"Show/hide the sidebar", "Afficher/masquer la barre laterale"}, {"F9", "F9"}},
    {K::QuickPreview, "zoom-in", {"Quick preview", "Apercu rapide"}, {"F3", "F3"}},
    {K::Edit, "file-pen-line", {"Edit", "Editer"}, {"F4", "F4"}},
    {K::NewTab, "plus", {"New tab", "Nouvel onglet"}, {"Ctrl+T", "Ctrl+T"}},
    {K::CloseTab, "x", {"Close tab", "Fermer l'onglet"}, {"Ctrl+W", "Ctrl+W"}},
    {K::Search, "search", {"Search by name/content", "Rechercher par nom/contenu"}, {"Alt+F7", "Alt+F7"}},
    {K::CompressToZip, "archive", {"Compress selection to zip", "Compresser la selection en zip"}, {"", ""}},
    {K::CompareSync, "git-compare-arrows", {"Compare and sync the panes", "Comparer et synchroniser les panneaux"},
     {"Ctrl+Shift+S", "Ctrl+Maj+S"}},
    {K::Undo, "undo-2", {"Undo the last operation", "Annuler la derniere operation"}, {"Ctrl+Z", "Ctrl+Z"}},
    {K::ShowJournal, "history", {"Operations journal", "Journal des operations"}, {"", ""}},
    {K::AnalyzeDiskUsage, "hard-drive", {"Analyze disk usage", "Analyser l'espace disque"},
     {"Ctrl+Shift+D", "Ctrl+Maj+D"}},
    {K::RemoteConnection, "globe", {"FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"}, {"Ctrl+N", "Ctrl+N"}},
    {K::ShowShortcuts, "circle-help", {"Help - Keyboard shortcuts", "Aide - Raccourcis clavier"}, {"F1", "F1"}},
    {K::SaveLayout, "save", {"Save layout (active session)", "Enregistrer la disposition (session active)"}, {"", ""}},
    {K::TogglePin, "pin", {"Pin/unpin the active tab", "Epingler/detacher l'onglet actif"}, {"", ""}},
    {K::ZoomIn, "zoom-in", {"Zoom in", "Agrandir l'interface"}, {"Ctrl +", "Ctrl +"}},
    {K::ZoomOut, "zoom-out", {"Zoom out", "Reduire l'interface"}, {"Ctrl \u2212", "Ctrl \u2212"}},
    {K::ZoomReset, "undo-2", {"Actual size", "Taille reelle"}, {"Ctrl 0", "Ctrl 0"}},
}};

void add_tab_rows(std::vector<PaletteRow>& rows, const Pane* pane, Side side, Text detail) {
  if (pane == nullptr) return;
  for (std::size_t i = 0; i < pane->tabs.size(); ++i)
    rows.push_back({tab_title(pane->tabs[i]), tr(detail),
                    select_tab_command(side, i), "app-window", PaletteGroup::GoTo});
}

}  // namespace

PaletteCommand plain_command(PaletteCommandKind kind) {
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

std::span<const PaletteCommandEntry> palette_commands() { return COMMANDS; }

std::vector<PaletteRow> build_palette_rows(const PaletteSources& sources) {
  std::vector<PaletteRow> rows;
  for (const PaletteCommandEntry& entry : COMMANDS) {
    std::string shortcut = tr(entry.shortcut);
    rows.push_back({tr(entry.label), shortcut.empty() ? std::nullopt : std::optional(std::move(shortcut)),
                    plain_command(entry.command), entry.icon, PaletteGroup::Commands});
  }
  for (std::size_t i = 0; i < sources.favorites.size(); ++i) {
    const std::string& path = sources.favorites[i];
    rows.push_back({path_display_name(path), tr("favorite", "favori"), go_to_command(path),
                    i == 0 ? "house" : "folder", PaletteGroup::GoTo});
  }
  for (const DriveInfo& drive : sources.drives)
    rows.push_back({drive_row_label(drive), tr("drive", "disque"),
                    go_to_command(drive.root), drive.network ? "globe" : "hard-drive",
                    PaletteGroup::GoTo});
  add_tab_rows(rows, sources.left, Side::Left, {"open tab (L)", "onglet ouvert (G)"});
  add_tab_rows(rows, sources.right, Side::Right, {"open tab (R)", "onglet ouvert (D)"});
  for (const std::string& path : sources.recent)
    rows.push_back({path_display_name(path), "recent", go_to_command(path), "clock", PaletteGroup::GoTo});
  return rows;
}

std::string palette_needle(std::string_view query) { return lower_text(trim_white_space(query)); }

std::vector<PaletteRow> filter_palette_rows(std::vector<PaletteRow> rows, std::string_view query) {
  const std::string needle = palette_needle(query);
  if (needle.empty()) return rows;
  std::erase_if(rows, [&](const PaletteRow& row) { return !lower_text(row.label).contains(needle); });
  return rows;
}

std::optional<LabelMatch> palette_match(std::string_view label, std::string_view needle) {
  if (needle.empty()) return std::nullopt;
  const std::string lowered = lower_text(label);
  if (lowered.size() != label.size()) return std::nullopt;
  const std::size_t at = lowered.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return LabelMatch{at, at + needle.size()};
}

std::size_t palette_selection(std::size_t selected, std::size_t count, bool down, bool up) {
  if (count == 0) return 0;
  selected = std::min(selected, count - 1);
  if (down) selected = std::min(count - 1, selected + 1);
  if (up && selected > 0) --selected;
  return selected;
}

}  // namespace bl
