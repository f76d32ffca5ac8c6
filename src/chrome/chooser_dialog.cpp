// The in-app chooser: a path field over the folders of the field's folder.
#include <imgui.h>

#include "chrome/chrome.h"
#include "chrome/dialog_layout.h"
#include "core/paths.h"

namespace bl {

// Draws one frame of the folder chooser: a path field, the list of subfolders and the footer. A
// click in the list is only noted in `entered` and applied after the list is finished, so the
// folders are not changed while being walked. Enter in the field and the confirm button lead to
// the same request.
void chooser_dialog(const std::string& title, DialogOutcome& out, Dialog::Chooser& chooser) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "folder-open", colors.accent, title)) out.close = true;
  const bool enter = name_field(chooser.path);
  const std::string folder = chooser.listed;
  std::optional<std::string> entered;
  if (ImGui::BeginChild("chooser_folders", ImVec2(0, pt(220)), true)) {
    if (chooser_loading(chooser)) {
      weak_label(tr(LOADING));
    } else {
      if (has_parent(folder) && ImGui::Selectable("..")) entered = parent_path(folder);
      // Only the folders in view are drawn, however many the folder holds.
      ImGuiListClipper clipper;
      // The clipper works out the visible range from one row height, so each folder must take
      // exactly one text line.
      clipper.Begin(static_cast<int>(chooser.folders.size()), ImGui::GetTextLineHeightWithSpacing());
      while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const std::string& name = chooser.folders[static_cast<std::size_t>(i)];
          if (ImGui::Selectable(display_text(name).c_str())) entered = join_path(folder, name);
        }
    }
  }
  ImGui::EndChild();
  if (entered) chooser_enter(chooser, *entered);
  constexpr Text CONFIRM[] = {{"Extract", "Extraire"}, {"Create", "Creer"}, {"Choose", "Choisir"}, {"Save", "Enregistrer"}};
  // The purpose's numeric value picks the label, so the order of `CONFIRM` must follow that
  // enumeration.
  const Text confirm = CONFIRM[static_cast<std::size_t>(chooser.purpose)];
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Primary, labelled(confirm, "confirm")},
                                              {ButtonStyle::Secondary, labelled(CANCEL_TEXT, "cancel")}});
  if (clicked == 1) out.close = true;
  if (enter || clicked == 0)
    if (auto request = chooser_request(chooser)) {
      // Reached only when the chooser yields a request; otherwise the dialog stays open for the
      // path to be corrected.
      out.request = std::move(request);
      out.close = true;
    }
}

}  // namespace bl
