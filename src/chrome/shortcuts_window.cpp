// The keyboard shortcuts help: a fixed two-column table, rebuilt in the current language every
// frame so a language switch shows at once.
#include <imgui.h>

#include <array>

#include "chrome/dialog_layout.h"
#include "chrome/windows.h"

namespace bl {

namespace {

// Texts only: the keys themselves are handled where the actions live.
constexpr std::array<ShortcutRow, 35> ROWS{{
    {{"Ctrl+K", "Ctrl+K"}, {"Command palette", "Palette de commandes"}},
    {{"Ctrl+Z", "Ctrl+Z"}, {"Undo the last operation (journal)", "Annuler la derniere operation (journal)"}},
    {{"Tab", "Tab"}, {"Switch active pane", "Changer de panneau actif"}},
    {{"Ctrl+Tab / Ctrl+Shift+Tab", "Ctrl+Tab / Ctrl+Maj+Tab"}, {"Next / previous tab", "Onglet suivant / precedent"}},
    {{"Ctrl+T / Ctrl+W", "Ctrl+T / Ctrl+W"}, {"New tab / close tab", "Nouvel onglet / fermer l'onglet"}},
    {{"Arrows / Enter", "Fleches / Entree"}, {"Navigate / open", "Naviguer / ouvrir"}},
    {{"Backspace / Left arrow", "Retour arriere / Fleche gauche"}, {"Parent folder", "Dossier parent"}},
    {{"Alt+Left / Alt+Right", "Alt+Gauche / Alt+Droite"}, {"Back / forward (history)", "Precedent / suivant (historique)"}},
    {{"Space / Insert", "Espace / Inser"}, {"Select and move down", "Selectionner et descendre"}},
    {{"Ctrl+A", "Ctrl+A"}, {"Select all", "Tout selectionner"}},
    {{"Ctrl+C / Ctrl+X / Ctrl+V", "Ctrl+C / Ctrl+X / Ctrl+V"}, {"Copy / cut / paste", "Copier / couper / coller"}},
    {{"F2", "F2"}, {"Rename", "Renommer"}},
    {{"Ctrl+M", "Ctrl+M"}, {"Batch rename", "Renommage par lot"}},
    {{"Ctrl+F", "Ctrl+F"}, {"Quick search (or just start typing)", "Recherche rapide (ou taper directement)"}},
    {{"Alt+F7", "Alt+F7"}, {"Search by name/content", "Rechercher par nom/contenu"}},
    {{"Ctrl+Shift+S", "Ctrl+Maj+S"}, {"Compare/sync the panes", "Comparer/synchroniser les panneaux"}},
    {{"Ctrl+Shift+D", "Ctrl+Maj+D"}, {"Analyze the current disk's usage", "Analyser l'espace du disque courant"}},
    {{"F3", "F3"}, {"Quick preview", "Aper\u00e7u rapide"}},
    {{"F4 / Shift+F4", "F4 / Maj+F4"}, {"Edit / create and edit a file", "Editer / creer et editer un fichier"}},
    {{"F5", "F5"}, {"Copy to the other pane", "Copier vers l'autre panneau"}},
    {{"F6", "F6"}, {"Move to the other pane", "Deplacer vers l'autre panneau"}},
    {{"F7", "F7"}, {"New folder", "Nouveau dossier"}},
    {{"F10", "F10"}, {"Operations queue", "File d'attente des operations"}},
    {{"Del / F8", "Suppr / F8"}, {"Recycle bin", "Corbeille"}},
    {{"Shift+Del", "Maj+Suppr"}, {"Permanent deletion", "Suppression definitive"}},
    {{"Ctrl+H", "Ctrl+H"}, {"Show/hide hidden files", "Afficher/masquer fichiers caches"}},
    {{"Ctrl+R", "Ctrl+R"}, {"Refresh", "Actualiser"}},
    {{"Ctrl+L", "Ctrl+L"}, {"Edit the path", "Editer le chemin"}},
    {{"F9", "F9"}, {"Show/hide the sidebar", "Afficher/masquer la barre laterale"}},
    {{"Escape", "Echap"}, {"Clear selection / filter", "Effacer la selection / le filtre"}},
    {{"Right-click", "Clic droit"}, {"Context menu", "Menu contextuel"}},
    {{"F1", "F1"}, {"This help", "Cette aide"}},
    {{"Ctrl+N", "Ctrl+N"}, {"FTP/SFTP/WebDAV connection", "Connexion FTP/SFTP/WebDAV"}},
    {{"Ctrl+Shift+1\u20269", "Ctrl+Maj+1\u20269"}, {"Recall/save a tab session", "Rappeler/enregistrer une session d'onglets"}},
    {{"Ctrl +/\u2212/0", "Ctrl +/\u2212/0"}, {"Zoom the interface in/out, actual size", "Agrandir/reduire l'interface, taille reelle"}},
}};

}  // namespace

std::span<const ShortcutRow> shortcut_rows() { return ROWS; }

void shortcuts_window(DialogOutcome& out) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "keyboard", colors.accent, tr("Keyboard shortcuts", "Raccourcis clavier"))) out.close = true;
  if (ImGui::BeginTable("shortcuts_grid", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const ShortcutRow& row : ROWS) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::PushFont(font(TextStyle::Monospace));
      ImGui::TextUnformatted(tr(row.key));
      ImGui::PopFont();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(tr(row.description));
    }
    ImGui::EndTable();
  }
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled({"Close", "Fermer"}, "close")},
                                              {ButtonStyle::Secondary, labelled({"About", "\u00c0 propos"}, "about")}});
  if (clicked == 0) out.close = true;
  if (clicked == 1) out.open_about = true;
}

}  // namespace bl
