#include "chrome/dialog.h"

#include "core/overload.h"
#include "core/text.h"

namespace bl {

std::string dialog_title(const Dialog& dialog) {
  return std::visit(
      Overload{
          [](const Dialog::About&) -> std::string { return tr("About Brisklane", "À propos de Brisklane"); },
          [](const Dialog::NewFolder&) -> std::string { return tr("New folder", "Nouveau dossier"); },
          [](const Dialog::NewFile&) -> std::string { return tr("New file", "Nouveau fichier"); },
          [](const Dialog::Rename&) -> std::string { return tr("Rename", "Renommer"); },
          [](const Dialog::DeleteConfirm& d) -> std::string {
            return d.permanent ? tr("Permanent deletion", "Suppression definitive")
                               : tr("Move to recycle bin", "Mettre a la corbeille");
          },
          [](const Dialog::Message& d) { return d.title; },
          [](const Dialog::Properties&) -> std::string { return tr("Properties", "Proprietes"); },
          [](const Dialog::KeyboardShortcuts&) -> std::string {
            return tr("Help - Keyboard shortcuts", "Aide - Raccourcis clavier");
          },
          [](const Dialog::BatchRename&) -> std::string { return tr("Batch rename", "Renommage par lot"); },
          [](const Dialog::SessionName& d) -> std::string {
            return d.is_new ? tr("New session", "Nouvelle session") : tr("Rename session", "Renommer la session");
          },
      },
      dialog.value);
}

}  // namespace bl
