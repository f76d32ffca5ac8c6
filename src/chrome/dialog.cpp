/*
 * Gives each dialog its title and drives the folder chooser, whose path field decides which folder
 * is listed. `chooser_folder_to_list` marks a folder as asked, `list_chooser_folder` reads it
 * without touching the chooser, and `install_chooser_folders` takes the answer if that folder is
 * still the one asked. `chooser_enter` rewrites the field, which starts the cycle again, and
 * `chooser_request` turns the final path into the request to carry out.
 */
#include "chrome/dialog.h"

#include <algorithm>

#include "archive/archive.h"
#include "core/overload.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/walker.h"

namespace bl {

std::string dialog_title(const Dialog& dialog) {
  // The visitor must accept each alternative of the variant, so a new kind of dialog does not
  // compile until it has a title here.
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
          [](const Dialog::Chooser& d) -> std::string {
            switch (d.purpose) {
              case Dialog::Chooser::Purpose::Compress: return tr(CREATE_ZIP_TITLE);
              case Dialog::Chooser::Purpose::VideoOutput: return tr("Output folder", "Dossier de destination");
              case Dialog::Chooser::Purpose::SaveAs: return tr("Save as", "Enregistrer sous");
              case Dialog::Chooser::Purpose::ExtractTo: break;
            }
            return tr("Extract to", "Extraire vers");
          },
          [](const Dialog::QuitConfirm&) -> std::string { return tr("Quit Brisklane", "Quitter Brisklane"); },
      },
      dialog.value);
}

// Decides whether the whole field is a folder or its last part is a file name. For SaveAs the
// trailing slash tells: "/home/a/" is a folder, "/home/a/x.txt" is a file in one.
static bool names_folder_only(const Dialog::Chooser& chooser) {
  return chooser.purpose == Dialog::Chooser::Purpose::ExtractTo ||
         chooser.purpose == Dialog::Chooser::Purpose::VideoOutput ||
         (chooser.purpose == Dialog::Chooser::Purpose::SaveAs && chooser.path.ends_with('/'));
}

std::string chooser_folder(const Dialog::Chooser& chooser) {
  return names_folder_only(chooser) ? chooser.path : parent_path(chooser.path);
}

namespace {

// Only the folder's own entries: no folder is entered.
std::vector<std::string> subfolder_names(const std::string& folder) {
  std::vector<std::string> names;
  WalkVisitor visit;
  visit.entry = [&](const WalkEntry& e) {
    if (e.kind != EntryKind::Folder) return WalkAnswer::Continue;
    names.push_back(e.name);
    return WalkAnswer::SkipSubtree;
  };
  // An error does not end the walk, so the names that can be read are still listed.
  visit.error = [](const WalkError&) { return WalkAnswer::Continue; };
  if (!folder.empty()) (void)walk(folder, visit, WalkOptions{});
  // Byte order, so capitals come before small letters: "Zoo" sorts ahead of "apple".
  std::ranges::sort(names);
  return names;
}

}  // namespace

std::optional<std::string> chooser_folder_to_list(Dialog::Chooser& chooser) {
  std::string folder = chooser_folder(chooser);
  // Makes this cheap to call repeatedly: with "/a" listed and "/b" in the field, the first call
  // returns "/b" and later ones return nothing while "/b" is on its way or listed.
  if (folder == chooser.listed || folder == chooser.listing_folder) return std::nullopt;
  chooser.listing_folder = folder;
  return folder;
}

ChooserFolders list_chooser_folder(std::string folder) {
  std::vector<std::string> names;
  try {
    names = subfolder_names(folder);
  } catch (...) {
    // Names gathered before the failure are dropped, but the answer still carries its folder.
    // Installing it therefore ends the loading state instead of leaving the folder asked for.
    names.clear();
  }
  return {std::move(folder), std::move(names)};
}

void install_chooser_folders(Dialog::Chooser& chooser, ChooserFolders listed) {
  // If the field moved from "/a" to "/b" before "/a" was read, its names would otherwise appear
  // under "/b".
  if (listed.folder != chooser.listing_folder) return;
  chooser.folders = std::move(listed.names);
  chooser.listed = std::move(listed.folder);
  chooser.listing_folder.clear();
}

bool chooser_loading(const Dialog::Chooser& chooser) { return chooser_folder(chooser) != chooser.listed; }

void chooser_enter(Dialog::Chooser& chooser, const std::string& folder) {
  // Keeps the slash that marks a SaveAs folder without a name: entering "/home/a" gives
  // "/home/a/", while the root stays "/" and does not become "//".
  if (chooser.purpose == Dialog::Chooser::Purpose::SaveAs && chooser.path.ends_with('/'))
    chooser.path = folder == "/" ? folder : folder + "/";
  else
    chooser.path = names_folder_only(chooser) ? folder : join_path(folder, file_name(chooser.path));
}

std::optional<FileOpRequest> chooser_request(const Dialog::Chooser& chooser) {
  if (!chooser.path.starts_with('/')) return std::nullopt;
  if (chooser.purpose == Dialog::Chooser::Purpose::Compress)
    return FileOpRequest{FileOpRequest::Compress{chooser.sources, chooser.path}};
  if (chooser.purpose == Dialog::Chooser::Purpose::VideoOutput)
    return FileOpRequest{FileOpRequest::VideoOutputFolder{chooser.video_job, chooser.path}};
  if (chooser.purpose == Dialog::Chooser::Purpose::SaveAs) {
    if (chooser.path.ends_with('/')) return std::nullopt;
    return FileOpRequest{FileOpRequest::SaveAs{chooser.path}};
  }
  // Only ExtractTo reaches this point; `front()` on an empty list would be undefined behaviour.
  if (chooser.sources.empty()) return std::nullopt;
  return FileOpRequest{FileOpRequest::ExtractArchive{chooser.sources.front(), chooser.path}};
}

}  // namespace bl
