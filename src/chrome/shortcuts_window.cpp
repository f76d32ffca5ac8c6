// The keyboard shortcuts help: a fixed two-column table whose keys come from the command
// registry, rebuilt in the current language every frame so a language switch shows at once.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "chrome/dialog_layout.h"
#include "chrome/windows.h"

namespace bl {

namespace {

using K = PaletteCommandKind;

// A row names the commands whose keys it shows, or, where no key caption says it, its own text.
struct ShortcutRow {
  std::array<K, 3> commands{};
  std::size_t count = 0;
  Text keys{"", ""};
  Text description;
};

constexpr ShortcutRow of(std::initializer_list<K> commands, Text description) {
  ShortcutRow row{.description = description};
  for (const K command : commands) row.commands[row.count++] = command;
  return row;
}
constexpr ShortcutRow literal(Text keys, Text description) { return {.keys = keys, .description = description}; }

constexpr std::array<ShortcutRow, 35> ROWS{{
    of({K::OpenPalette}, {"Command palette", "Palette de commandes"}),
    of({K::Undo}, {"Undo the last operation (journal)", "Annuler la derniere operation (journal)"}),
    of({K::SwitchPane}, {"Switch active pane", "Changer de panneau actif"}),
    of({K::NextTab, K::PreviousTab}, {"Next / previous tab", "Onglet suivant / precedent"}),
    of({K::NewTab, K::CloseTab}, {"New tab / close tab", "Nouvel onglet / fermer l'onglet"}),
    literal({"Arrows / Enter", "Fleches / Entree"}, {"Navigate / open", "Naviguer / ouvrir"}),
    literal({"Backspace / Left arrow", "Retour arriere / Fleche gauche"}, {"Parent folder", "Dossier parent"}),
    of({K::Back, K::Forward}, {"Back / forward (history)", "Precedent / suivant (historique)"}),
    of({K::ToggleSelect}, {"Select and move down", "Selectionner et descendre"}),
    of({K::SelectAll}, {"Select all", "Tout selectionner"}),
    of({K::CopyToClipboard, K::CutToClipboard, K::Paste}, {"Copy / cut / paste", "Copier / couper / coller"}),
    of({K::Rename}, {"Rename", "Renommer"}),
    of({K::BatchRename}, {"Batch rename", "Renommage par lot"}),
    of({K::QuickFilter}, {"Quick search (or just start typing)", "Recherche rapide (ou taper directement)"}),
    of({K::Search}, {"Search by name/content", "Rechercher par nom/contenu"}),
    of({K::CompareSync}, {"Compare/sync the panes", "Comparer/synchroniser les panneaux"}),
    of({K::AnalyzeDiskUsage}, {"Analyze the current disk's usage", "Analyser l'espace du disque courant"}),
    of({K::QuickPreview}, {"Quick preview", "Aper\u00e7u rapide"}),
    of({K::Edit, K::CreateAndEdit}, {"Edit / create and edit a file", "Editer / creer et editer un fichier"}),
    of({K::CopyToOtherPane}, {"Copy to the other pane", "Copier vers l'autre panneau"}),
    of({K::MoveToOtherPane}, {"Move to the other pane", "Deplacer vers l'autre panneau"}),
    of({K::NewFolder}, {"New folder", "Nouveau dossier"}),
    of({K::ToggleQueue}, {"Operations queue", "File d'attente des operations"}),
    of({K::DeleteToRecycleBin}, {"Recycle bin", "Corbeille"}),
    of({K::DeletePermanently}, {"Permanent deletion", "Suppression definitive"}),
    of({K::ToggleHidden}, {"Show/hide hidden files", "Afficher/masquer fichiers caches"}),
    of({K::Refresh}, {"Refresh", "Actualiser"}),
    of({K::EditPath}, {"Edit the path", "Editer le chemin"}),
    of({K::ToggleSidebar}, {"Show/hide the sidebar", "Afficher/masquer la barre laterale"}),
    of({K::ClearSelection}, {"Clear selection / filter", "Effacer la selection / le filtre"}),
    literal({"Right-click", "Clic droit"}, {"Context menu", "Menu contextuel"}),
    of({K::ShowShortcuts}, {"This help", "Cette aide"}),
    of({K::RemoteConnection}, {"FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"}),
    literal({"Ctrl+Shift+1\u20269", "Ctrl+Maj+1\u20269"}, {"Recall/save a tab session", "Rappeler/enregistrer une session d'onglets"}),
    literal({"Ctrl +/\u2212/0", "Ctrl +/\u2212/0"}, {"Zoom the interface in/out, actual size", "Agrandir/reduire l'interface, taille reelle"}),
}};

// Every key of the row's commands in their order, each caption once, joined by " / ".
std::string row_keys(const ShortcutRow& row, std::span<const Command> commands) {
  if (row.count == 0) return tr(row.keys);
  std::vector<std::string> captions;
  for (std::size_t i = 0; i < row.count; ++i)
    if (const Command* command = find_command(commands, row.commands[i]))
      for (const KeyBinding& key : command->keys)
        if (std::string caption = key_caption(key, command->caption_style); std::ranges::find(captions, caption) == captions.end())
          captions.push_back(std::move(caption));
  std::string joined;
  for (const std::string& caption : captions) joined += (joined.empty() ? "" : " / ") + caption;
  return joined;
}

}  // namespace

std::vector<ShortcutLine> shortcut_lines(std::span<const Command> commands) {
  std::vector<ShortcutLine> lines;
  for (const ShortcutRow& row : ROWS) lines.push_back({row_keys(row, commands), tr(row.description)});
  return lines;
}

void shortcuts_window(DialogOutcome& out, std::span<const Command> commands) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "keyboard", colors.accent, tr("Keyboard shortcuts", "Raccourcis clavier"))) out.close = true;
  if (ImGui::BeginTable("shortcuts_grid", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const ShortcutLine& line : shortcut_lines(commands)) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::PushFont(font(TextStyle::Monospace));
      ImGui::TextUnformatted(line.keys.c_str());
      ImGui::PopFont();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(line.description);
    }
    ImGui::EndTable();
  }
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled({"Close", "Fermer"}, "close")},
                                              {ButtonStyle::Plain, labelled({"About", "\u00c0 propos"}, "about")}});
  if (clicked == 0) out.close = true;
  if (clicked == 1) out.open_about = true;
}

}  // namespace bl
