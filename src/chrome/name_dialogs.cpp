// The new folder, new file and rename dialogs: one name field between header and footer.
#include <imgui.h>

#include "chrome/chrome.h"
#include "chrome/dialog_layout.h"
#include "core/paths.h"

namespace bl {

namespace {

// The fixed parts of a name dialog; the texts hold both languages, and the one to show is picked
// at drawing time.
struct NameDialog {
  const char* icon;
  Text title;
  Text confirm;
};

constexpr NameDialog NEW_FOLDER{"folder-plus", {"New folder", "Nouveau dossier"}, {"Create", "Creer"}};
constexpr NameDialog NEW_FILE{"file-plus", {"New file", "Nouveau fichier"}, {"Create", "Creer"}};
constexpr NameDialog RENAME{"pencil", {"Rename", "Renommer"}, {"Rename", "Renommer"}};

// Draws the dialog; true when the user confirmed it (button or Enter in the field).
bool name_dialog(DialogOutcome& out, const NameDialog& dialog, const std::string* path, std::string& text) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, dialog.icon, colors.accent, tr(dialog.title))) out.close = true;
  // Only renaming passes a path, shown above the field so that the user sees which item gets the
  // new name.
  if (path) weak_label(display_text(*path));
  const bool enter = name_field(text);
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled(dialog.confirm, "confirm")},
                                              {ButtonStyle::Secondary, labelled(CANCEL_TEXT, "cancel")}});
  // Enter in the field counts as pressing the first button. An empty clicked equals neither 0 nor
  // 1, so an idle frame leaves the dialog open.
  const bool confirmed = enter || clicked == 0;
  if (confirmed || clicked == 1) out.close = true;
  return confirmed;
}

}  // namespace

void new_folder_dialog(DialogOutcome& out, std::string& name, Side side) {
  // The name is copied into the request, because the original belongs to the dialog, which
  // settle_dialog empties on the same frame.
  if (name_dialog(out, NEW_FOLDER, nullptr, name)) out.request = FileOpRequest{FileOpRequest::NewFolder{name, side}};
}

void new_file_dialog(DialogOutcome& out, std::string& name, Side side, bool open_after) {
  if (name_dialog(out, NEW_FILE, nullptr, name))
    out.request = FileOpRequest{FileOpRequest::NewFile{name, side, open_after}};
}

// The request carries the old path to find the item and the new name as a separate value.
void rename_dialog(DialogOutcome& out, const std::string& path, std::string& new_name, Side side) {
  if (name_dialog(out, RENAME, &path, new_name))
    out.request = FileOpRequest{FileOpRequest::Rename{path, new_name, side}};
}

}  // namespace bl
