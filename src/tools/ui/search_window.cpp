// The search window: the form, the run's progress and the results as they arrive.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"
#include "tools/ui/tools_ui.h"
#include "view/draw.h"
#include "view/keys.h"

namespace bl {

namespace {

// `text` is edited in place. The id is separate from the translated caption, so a change of
// language does not disturb the field being edited.
void field_row(Text caption, const char* id, std::string& text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr(caption));
  ImGui::SameLine();
  // A tiny negative width makes the field reach the right edge of the window.
  ImGui::SetNextItemWidth(-FLT_MIN);
  ImGui::InputText(id, &text);
}

// Shows one state at a time, in this order: a run with Cancel and its count, or the Search button
// followed by the pattern error, the totals, or nothing when no file was counted. `out` only
// records the clicks.
void run_row(const ThemeColors& colors, const SearchState& state, SearchRequests& out) {
  if (state.running) {
    if (secondary_button(colors, labelled(CANCEL_TEXT, "search_cancel")).clicked) out.cancel = true;
    ImGui::SameLine();
    spinner(colors.accent);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(
        fmt::format(fmt::runtime(tr("{} file(s) scanned...", "{} fichier(s) analyse(s)...")), state.files).c_str());
    return;
  }
  if (icon_text_button(colors.accent, colors.on_accent, "search", labelled({"Search", "Rechercher"}, "search_start"))
          .clicked)
    out.start = true;
  if (state.pattern_error) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    coloured_text(colors.danger, fmt::format(fmt::runtime(tr("Invalid regular expression: {}",
                                                             "Expression reguliere invalide : {}")),
                                             *state.pattern_error));
    return;
  }
  if (state.files == 0) return;
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  // The larger of the two counts is shown, so the total is never below the number of rows listed.
  // With 1200 hits and 1000 listed, the line says 1200 results, then 200 more not listed.
  std::string line = fmt::format(fmt::runtime(tr("{} result(s) out of {} file(s)", "{} resultat(s) sur {} fichier(s)")),
                                 std::max<std::uint64_t>(state.hits, state.results.size()), state.files);
  // The counts are unsigned: this test also keeps the subtraction from wrapping.
  if (state.hits > state.results.size())
    line += fmt::format(fmt::runtime(tr(", {} more hits not listed", ", {} autres resultats non listes")),
                        state.hits - state.results.size());
  ImGui::TextUnformatted(line.c_str());
}

// Lays one selectable over the whole row, then moves the cursor back and writes the icon and texts
// on top of it, so that a double click anywhere in the row counts.
void result_row(const ThemeColors& colors, const SearchState& state, const SearchHit& hit, SearchRequests& out,
                bool can_open_at_line) {
  // Made for the rows shown only: the hits keep their folders' indices and their lines as read.
  const std::string path = hit_path(state.folders, hit);
  const ImVec2 top = ImGui::GetCursorPos();
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // A content hit takes a second line for the matching text; a name-only hit has just its path.
  const float height = hit.line ? line * 2 : line;
  // The flag lets the selectable report a double click, but it reports single ones too, hence the
  // second test.
  if (ImGui::Selectable("##hit", false, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, height)) &&
      ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (!hit.line) {
      // A path without a parent has no folder to reveal, so the double click asks for nothing.
      if (has_parent(path)) out.reveal = std::pair{parent_path(path), path};
    } else if (can_open_at_line) {
      out.open_at_line = std::pair{path, *hit.line};
    }
  }
  // Back to the row's start, since the selectable left the cursor below it.
  ImGui::SetCursorPos(top);
  show_icon(icon_svg("file-code", 13, colors.text_muted));
  ImGui::SameLine();
  const std::string shown = display_text(path);
  ImGui::TextUnformatted(shown.c_str());
  if (!hit.line) return;
  ImGui::SameLine(0, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, colors.text_muted.packed());
  ImGui::TextUnformatted(fmt::format(":{}", *hit.line).c_str());
  // Indents the second line past the icon, counted from the row's own start.
  ImGui::SetCursorPosX(top.x + pt(18));
  ImGui::PushFont(font(Face::MonoMedium, 11));
  // A hit may have a line number without text; the line is then left empty, and the row keeps its
  // height.
  ImGui::TextUnformatted(hit.text ? hit_text(*hit.text).c_str() : "");
  ImGui::PopFont();
  ImGui::PopStyleColor();
}

void results(const ThemeColors& colors, const SearchState& state, SearchRequests& out, bool can_open_at_line) {
  ImGui::BeginChild("search_results", ImVec2(0, 0), false);
  // The hits of one run are all name-only or all content hits: rows share one height.
  ImGuiListClipper clipper;
  // No row height is passed, so the clipper measures the first row and places all the others by
  // it.
  clipper.Begin(static_cast<int>(state.results.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      ImGui::PushID(i);
      result_row(colors, state, state.results[static_cast<std::size_t>(i)], out, can_open_at_line);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

}  // namespace

// Draws the form, the run's row and the results from top to bottom. The fields and check boxes
// write straight into `state`, while the buttons and double clicks only fill `out`.
void search_window(SearchState& state, SearchRequests& out, bool can_open_at_line) {
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse;
  // The whole name is an identity that does not depend on the language; the visible title comes
  // from the header below.
  if (begin_tool_window("###Rechercher", {580, 480, 0, 0}, ToolPlacement::Movable, flags)) {
    const ThemeColors colors = current_colors();
    if (dialog_header(colors, "search", colors.accent, tr("Search", "Rechercher"))) out.close = true;
    // Focus in the results child counts too. The value is refreshed only in frames where the body
    // is drawn.
    state.window_focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    field_row({"Folder:", "Dossier :"}, "##search_folder", state.folder_text);
    // The window opens on the active folder: what is typed right away is the name mask.
    if (ImGui::IsWindowAppearing()) focus_next_field();
    keep_typing_for_field();
    field_row({"Name mask (e.g. *.rs):", "Masque de nom (ex : *.rs) :"}, "##search_mask", state.mask_text);
    field_row({"Content:", "Contenu :"}, "##search_content", state.content_text);
    ImGui::Checkbox(labelled({"Regular expression", "Expression reguliere"}, "search_regex").c_str(), &state.use_regex);
    ImGui::SameLine();
    ImGui::Checkbox(labelled({"Case sensitive", "Respecter la casse"}, "search_case").c_str(), &state.case_sensitive);
    run_row(colors, state, out);
    standard_separator();
    results(colors, state, out, can_open_at_line);
  }
  ImGui::End();
}

}  // namespace bl
