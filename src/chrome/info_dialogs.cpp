// The delete confirmation, the message box and the properties dialog.
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "chrome/chrome.h"
#include "chrome/dialog_layout.h"
#include "core/format.h"
#include "core/paths.h"

namespace bl {

namespace {

// The text depends on the language, so fmt can check it only at run time, and a malformed one
// throws. Each translation may use only the one argument.
std::string counted(Text text, std::uint64_t count) { return fmt::format(fmt::runtime(tr(text)), count); }

// The item's line as drawn, its width kept when it is the widest yet.
const std::string& measured_line(ItemLines& shown, std::string& line, std::string_view item) {
  // The result refers to the caller's buffer, which is reused for each item, so it holds only
  // until the next call.
  line = display_line(item);
  shown.widest = std::max(shown.widest, ImGui::CalcTextSize(line.c_str(), line.c_str() + line.size()).x);
  return line;
}

}  // namespace

// Only the rows in view are converted and measured, which keeps a long list cheap. The known
// widest line can therefore grow as the user scrolls, and it is kept in shown between frames.
void delete_items_list(ItemLines& shown, std::span<const std::string> items) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line_height = ImGui::GetTextLineHeightWithSpacing();
  // The gap after the last line is taken off: 3 items with lines of 20 and a spacing of 4 need 56.
  // An empty list comes out negative, which the clamp below turns into 0.
  const float content_height = float(items.size()) * line_height - style.ItemSpacing.y;
  const float height = std::clamp(content_height, 0.0f, pt(160));
  std::string line;
  // Widths measured at another font size no longer hold, so a zoom change starts the measuring
  // again.
  if (shown.font_size != ImGui::GetFontSize()) {
    // The first page is measured before the list is sized, so its first frame is wide enough.
    shown.widest = 0;
    shown.font_size = ImGui::GetFontSize();
    // The extra row covers one that is partly visible: a height of 160 with lines of 20 gives 9.
    // The min matters because span::first must not be asked for more than the span holds.
    const auto first_page = std::min(items.size(), std::size_t(height / line_height) + 1);
    for (const std::string& item : items.first(first_page)) measured_line(shown, line, item);
  }
  // A vertical scrollbar takes its width from inside the child, so it is added to the text width
  // below.
  const bool scrolls = content_height > height;
  // As wide as the longest path (within reason), so that the dialog grows to show it.
  const float widest = shown.widest + (scrolls ? style.ScrollbarSize : 0.0f);
  // The list fills the available width and asks for more only up to 80% of the main viewport.
  // Longer paths are reached with the horizontal scrollbar.
  const float width = std::max(ImGui::GetContentRegionAvail().x,
                               std::min(widest, ImGui::GetMainViewport()->Size.x * 0.8f));

  ImGui::BeginChild("delete_items", ImVec2(width, height), false, ImGuiWindowFlags_HorizontalScrollbar);
  ImGuiListClipper clipper;
  // The clipper works out the visible range from this one height, so all rows have to be equally
  // tall.
  clipper.Begin(int(items.size()), line_height);
  while (clipper.Step())
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // The width of this frame's list is already fixed, so a wider line found here takes effect
      // in the next frame.
      measured_line(shown, line, items[std::size_t(i)]);
      want_glyphs(line);
      ImGui::TextUnformatted(line.c_str(), line.c_str() + line.size());
    }
  ImGui::EndChild();
}

void delete_dialog(const std::string& title, DialogOutcome& out, Dialog::DeleteConfirm& confirm) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "trash-2", colors.danger, title)) out.close = true;
  if (confirm.permanent)
    coloured_text(colors.danger, tr("This action is irreversible.", "Cette action est irreversible."));
  ImGui::TextUnformatted(
      counted({"Confirm deletion of {} item(s):", "Confirmer la suppression de {} element(s) :"}, confirm.items.size())
          .c_str());
  // Labels, when given, replace the paths on screen only. The request below still carries
  // confirm.items.
  delete_items_list(confirm.shown, confirm.labels.empty() ? confirm.items : confirm.labels);
  // No keyboard confirmation here: only the button deletes.
  const Text label = confirm.permanent ? Text{"Delete", "Supprimer"} : Text{"Recycle bin", "Corbeille"};
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Danger, labelled(label, "confirm")},
                                              {ButtonStyle::Secondary, labelled(CANCEL_TEXT, "cancel")}});
  // clicked holds the index of the pressed button: 0 deletes and 1 cancels. It is empty on frames
  // without a press, and an empty optional does not equal 0, so no request is made then.
  if (clicked) out.close = true;
  // The dialog closes with it: its items go with the request rather than being copied and freed.
  if (clicked == 0)
    out.request = FileOpRequest{FileOpRequest::Delete{std::move(confirm.items), confirm.side, confirm.permanent}};
}

void message_dialog(const std::string& title, DialogOutcome& out, const std::string& text) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "triangle-alert", colors.danger, title)) out.close = true;
  want_glyphs(text);
  // Drawn unformatted, so a percent sign in the message appears as it is.
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  // ImGui takes the button's identity from the part starting at ###, so it does not depend on the
  // visible "OK".
  if (dialog_footer(colors, {{ButtonStyle::Primary, "OK###confirm"}})) out.close = true;
}

void quit_dialog(const std::string& title, DialogOutcome& out, std::size_t operations) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "triangle-alert", colors.warning, title)) out.close = true;
  ImGui::TextUnformatted(counted({"{} operation(s) still running or waiting. Stop them and quit?",
                                  "{} operation(s) en cours ou en attente. Les arreter et quitter ?"},
                                 operations)
                             .c_str());
  const auto clicked = dialog_footer(colors, {{ButtonStyle::Danger, labelled({"Stop and quit", "Arreter et quitter"}, "confirm")},
                                              {ButtonStyle::Secondary, labelled(CANCEL_TEXT, "cancel")}});
  if (clicked) out.close = true;
  // Quitting travels as a request like the file operations do, so this dialog stops nothing itself
  // and the caller of show_open_dialog receives it.
  if (clicked == 0) out.request = FileOpRequest{FileOpRequest::StopAndQuit{}};
}

void properties_dialog(DialogOutcome& out, std::span<const std::string> items, std::uint64_t files,
                       std::uint64_t folders, std::uint64_t size) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "info", colors.accent, tr("Properties", "Proprietes"))) out.close = true;
  ImGui::PushFont(font(TextStyle::Monospace));
  // A single item is shown by its own line; any other number, zero included, is shown as a count.
  const std::string shown = items.size() == 1 ? display_line(items[0])
                                              : counted({"{} items selected", "{} elements selectionnes"}, items.size());
  want_glyphs(shown);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopFont();
  standard_separator();
  ImGui::TextUnformatted(counted({"Files: {}", "Fichiers : {}"}, files).c_str());
  ImGui::TextUnformatted(counted({"Folders: {}", "Dossiers : {}"}, folders).c_str());
  ImGui::TextUnformatted(
      fmt::format(fmt::runtime(tr("Size (direct files): {}", "Taille (fichiers directs) : {}")), format_size(size)).c_str());
  // The size covers direct files only, so the note appears as soon as a folder is among the items
  // counted.
  if (folders != 0)
    weak_label(tr("Subfolder sizes are not included.", "La taille des sous-dossiers n'est pas incluse."));
  if (dialog_footer(colors, {{ButtonStyle::Primary, labelled({"Close", "Fermer"}, "confirm")}})) out.close = true;
}

}  // namespace bl
