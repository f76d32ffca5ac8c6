// The compare and sync window: both roots, the options and criterion, the progress of the
// running scan, hashing or sync, one row per file with its action, and the footer.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "tools/ui/tools_ui.h"
#include "view/draw.h"
#include "view/keys.h"

namespace bl {

namespace {

// Draws the compare and sync window from CompareState and collects the user's wishes in
// CompareRequests. Simple choices such as the criterion, the identical files' check box and each
// row's action are written straight to the state, while rescans, cancels, applying and closing are
// only flagged for the caller. compare_window runs the parts in a fixed order: the options, then a
// tally of the entries, then the criterion, the table and the footer. The tally is shared by the
// last three, and the table keeps its count of selected actions up to date so that the footer
// matches what was just clicked.
Rgba tone_colour(const ThemeColors& colors, CompareTone tone) {
  switch (tone) {
    case CompareTone::Accent: return colors.accent;
    case CompareTone::Warning: return colors.warning;
    case CompareTone::Failure: return colors.danger;
    case CompareTone::Success: return colors.success;
    case CompareTone::Weak: break;
  }
  return colors.text_muted;
}

void label(const std::string& text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text.c_str());
}

// Goes on the line of the progress text before it. It only ever sets the request, so a flag raised
// earlier in the frame is kept.
void cancel_button(const ThemeColors& colors, const char* id, bool& request) {
  ImGui::SameLine();
  if (secondary_button(colors, labelled(CANCEL_TEXT, id)).clicked) request = true;
}

// Only a regular file shows a size; a link or special entry shows its kind instead, and a side
// without a stamp shows no size.
std::string size_text(const std::optional<FileStamp>& stamp) {
  if (!stamp) return "";
  switch (stamp->kind) {
    case StampKind::File: break;
    case StampKind::Link: return tr("link", "lien");
    case StampKind::Other: return tr("special", "special");
  }
  return format_size(stamp->size);
}

// What dialog_footer takes below the grid: the space after the grid, 4 points, the separator,
// 6 points and the button row, each followed by the item spacing but the last.
float footer_height() {
  return pt(4 + 6 + 6 + 26) + ImGui::GetStyle().ItemSpacing.y * 4;
}

struct SyncChoice {
  SyncAction action;
  Text text;
};
// Both the drawing of the choices and the width of the Action column go through this list, so a
// new choice is drawn and given room together.
constexpr std::array<SyncChoice, 3> SYNC_CHOICES{{
    {SyncAction::None, {"Nothing", "Rien"}},
    {SyncAction::LeftToRight, {"-> Right", "-> Droite"}},
    {SyncAction::RightToLeft, {"<- Left", "<- Gauche"}},
}};

}  // namespace

void compare_options_row(CompareState& state, CompareRequests& out) {
  const ThemeColors colors = current_colors();
  // Only the rescan button is disabled here; the check box after it stays usable during a scan or
  // a sync.
  ImGui::BeginDisabled(!compare_can_rescan(state));
  if (secondary_button(colors, labelled({"Compare again", "Comparer a nouveau"}, "compare_rescan"), "rotate-cw").clicked)
    out.rescan = true;
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Written directly to the state. compare_window draws this row before it calls compare_tally, so
  // the tally is made with the new value in the same frame.
  ImGui::Checkbox(labelled({"Show identical", "Afficher les identiques"}, "compare_identical").c_str(),
                  &state.show_identical);
  if (state.syncing) {
    ImGui::SameLine();
    spinner(colors.accent);
    ImGui::SameLine();
    label(fmt::format(fmt::runtime(tr("{} / {} copy(ies)...", "{} / {} copie(s)...")), state.sync_copied,
                      state.sync_total));
  }
  if (state.scanning) {
    ImGui::SameLine();
    spinner(colors.accent);
    ImGui::SameLine();
    label(fmt::format(fmt::runtime(tr("{} file(s) scanned...", "{} fichier(s) analyse(s)...")), state.files_scanned));
    cancel_button(colors, "compare_cancel_scan", out.cancel_scan);
  }
}

void compare_criterion_row(CompareState& state, CompareRequests& out, std::size_t hashed) {
  const ThemeColors colors = current_colors();
  label(tr("Criterion:", "Critere :"));
  ImGui::SameLine();
  // Each choice carries the numeric value of its criterion, which lets the chosen number be cast
  // straight back to the enum below.
  const std::array<Choice, 2> choices{{
      {static_cast<std::uint8_t>(CompareCriterion::SizeAndDate), labelled({"Size and date", "Taille et date"}, "crit_size")},
      {static_cast<std::uint8_t>(CompareCriterion::Sha256), "SHA-256###crit_sha"},
  }};
  // The chips inside a thin frame.
  ImGui::BeginGroup();
  auto chosen = static_cast<std::uint8_t>(state.criterion);
  if (choice_row(choices, chosen, colors)) state.criterion = static_cast<CompareCriterion>(chosen);
  ImGui::EndGroup();
  // Right after EndGroup the last item is the whole group, so these corners enclose all the chips.
  // An item drawn in between would move the frame to itself.
  ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), colors.border.packed(), pt(4));
  // While files are being read, the progress and its cancel button take the place of the count of
  // fingerprints.
  if (state.hashing) {
    ImGui::SameLine();
    spinner(colors.accent);
    ImGui::SameLine();
    label(fmt::format(fmt::runtime(tr("{} / {} file(s) read - {}", "{} / {} fichier(s) lus - {}")),
                      state.hash_files_done, state.hash_files_total, format_size(state.hash_bytes_done)));
    cancel_button(colors, "compare_cancel_hash", out.cancel_hashing);
  } else if (state.criterion == CompareCriterion::Sha256 && !state.entries.empty()) {
    ImGui::SameLine();
    label(fmt::format(fmt::runtime(tr("{} fingerprint(s) computed", "{} empreinte(s) calculee(s)")),
                      hashed));
  }
}

// Draws the actions this entry allows on one line and stores a click in the entry at once.
void sync_action_choices(CompareEntry& entry) {
  // Tracks the first choice drawn and not the first in the list, since some may be skipped. If
  // only "-> Right" and "<- Left" are offered, "-> Right" starts the line and "<- Left" follows
  // it.
  bool first = true;
  for (const SyncChoice& choice : SYNC_CHOICES) {
    if (!sync_offered(entry, choice.action)) continue;
    if (!first) ImGui::SameLine();
    first = false;
    const char* text = tr(choice.text);
    ImGui::PushID(static_cast<int>(choice.action));
    // The explicit width matters: with a width of 0 a Selectable stretches over the remaining
    // space, and the choices beside it would lie under its click area.
    if (ImGui::Selectable(text, entry.action == choice.action, 0, ImVec2(ImGui::CalcTextSize(text).x, 0)))
      entry.action = choice.action;
    ImGui::PopID();
  }
}

namespace {

// Wide enough for every choice side by side, so a row offering all three is never cut.
float action_column_width() {
  // Three choices side by side have two gaps between them, hence the size less one.
  float width = ImGui::GetStyle().ItemSpacing.x * static_cast<float>(SYNC_CHOICES.size() - 1);
  for (const SyncChoice& choice : SYNC_CHOICES) width += ImGui::CalcTextSize(tr(choice.text)).x;
  return width;
}

}  // namespace

void compare_table(CompareState& state, CompareTally& tally) {
  const ThemeColors colors = current_colors();
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_Resizable |
                                ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingStretchProp;
  // A negative height tells ImGui to stop that far above the bottom of the window, which leaves
  // the room for the footer.
  if (!ImGui::BeginTable("compare_grid", 6, flags, ImVec2(0, -footer_height()))) return;
  struct Column {
    Text title;
    // A share of the free width for the stretched columns, but a width in pixels for the fixed
    // ones, where 0 means fitting the contents.
    float weight;
    ImGuiTableColumnFlags flags = 0;
  };
  // Status follows the widest status of the rows in view, so none is cut; Action holds its
  // choices whole.
  const std::array<Column, 6> columns{{
      {{"Path", "Chemin"}, 2.6f},
      {{"Status", "Etat"}, 0, ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize},
      {{"Left", "Gauche"}, 0.8f},
      {{"Right", "Droite"}, 0.8f},
      {{"Fingerprint (first 12)", "Empreinte (12 premiers)"}, 2.6f},
      {{"Action", "Action"}, action_column_width(), ImGuiTableColumnFlags_WidthFixed},
  }};
  for (std::size_t i = 0; i < columns.size(); ++i)
    ImGui::TableSetupColumn(labelled(columns[i].title, fmt::format("col{}", i).c_str()).c_str(), columns[i].flags,
                            columns[i].weight);
  // Keeps the header row in view while the entries scroll.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableHeadersRow();
  const std::vector<std::size_t>& rows = tally.shown;
  ImGuiListClipper clipper;
  // With no row height given, ImGui measures the first row and assumes that the others are as
  // high, so each row must stay one line tall.
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      // Clipper rows count the shown entries only; the tally's list turns them into positions in
      // state.entries.
      const std::size_t index = rows[static_cast<std::size_t>(r)];
      CompareEntry& entry = state.entries[index];
      const CompareVerdict verdict = compare_verdict(entry, state.criterion);
      // The ID comes from the entry's own index, so its widgets keep their identity when filtering
      // moves the row.
      ImGui::PushID(static_cast<int>(index));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(display_text(entry.rel_path).c_str());
      ImGui::TableNextColumn();
      coloured_text(tone_colour(colors, verdict.tone), verdict.status);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(size_text(entry.left).c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(size_text(entry.right).c_str());
      ImGui::TableNextColumn();
      ImGui::PushFont(font(Face::MonoMedium, 11));
      ImGui::TextUnformatted(verdict.fingerprint.c_str());
      ImGui::PopFont();
      ImGui::TableNextColumn();
      const bool had_action = entry.action != SyncAction::None;
      sync_action_choices(entry);
      // Adjusts the count by this row's change alone. From 5 selected, giving an action to an idle
      // entry makes 5 - 0 + 1 = 6, and merely turning a copy's direction leaves 5 - 1 + 1 = 5.
      tally.selected = tally.selected - had_action + (entry.action != SyncAction::None);
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

void compare_footer(const CompareState& state, CompareRequests& out, const CompareTally& tally) {
  const ThemeColors colors = current_colors();
  const CompareStatusLine status = compare_status_line(state, tally.selected);
  const FooterNote note{tone_colour(colors, status.tone), status.text};
  const FooterButton apply{ButtonStyle::Primary, labelled({"Apply", "Appliquer"}, "compare_apply"), "check",
                           compare_can_apply(state, tally.selected)};
  std::optional<std::size_t> clicked;
  // The second button exists only under SHA-256, so index 1 can be returned only in that case.
  if (state.criterion == CompareCriterion::Sha256) {
    clicked = dialog_footer(colors,
                            {apply, FooterButton{ButtonStyle::Secondary,
                                                 labelled({"Write a .sha256", "Ecrire un .sha256"}, "compare_sidecars"),
                                                 "file-down", compare_can_write_sidecars(state, tally.hashed)}},
                            note);
  } else {
    clicked = dialog_footer(colors, {apply}, note);
  }
  // An empty optional equals no number, so a frame without a click sets neither flag.
  if (clicked == 0u) out.apply = true;
  if (clicked == 1u) out.write_sidecars = true;
}

void compare_window(CompareState& state, CompareRequests& out) {
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse;
  if (begin_tool_window("###Comparer / Synchroniser", {780, 560, 0, 0}, ToolPlacement::Movable, flags)) {
    const ThemeColors colors = current_colors();
    if (dialog_header(colors, "git-compare-arrows", colors.accent, tr("Compare / Sync", "Comparer / Synchroniser")))
      out.close = true;
    // Child windows count too, because a scrolling table is a child window of its own: Escape
    // still closes the window after a click in the grid.
    state.window_focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    if (state.window_focused && take_key(Key::Escape, {})) out.close = true;
    ImGui::TextUnformatted(
        fmt::format(fmt::runtime(tr("Left: {}", "Gauche : {}")), display_text(state.left_root)).c_str());
    ImGui::TextUnformatted(
        fmt::format(fmt::runtime(tr("Right: {}", "Droite : {}")), display_text(state.right_root)).c_str());
    compare_options_row(state, out);
    CompareTally tally = compare_tally(state);
    const CompareCriterion shown_under = state.criterion;
    compare_criterion_row(state, out, tally.hashed);
    // A click on the other criterion makes the tally out of date within the frame, so it is taken
    // again before the table and footer use it.
    if (state.criterion != shown_under) tally = compare_tally(state);
    if (state.hashing) {
      // The test for zero avoids a division by zero before the total is known. After that, 3 files
      // of 12 give 0.25, and the result is capped at 1.
      const float done = state.hash_files_total == 0
                             ? 0.0f
                             : std::min(1.0f, static_cast<float>(state.hash_files_done) /
                                                  static_cast<float>(state.hash_files_total));
      ImGui::ProgressBar(done, ImVec2(-1, pt(6)), "");
    }
    standard_separator();
    compare_table(state, tally);
    compare_footer(state, out, tally);
  }
  // Called even when the window's contents were skipped, since ImGui wants an End for each Begin
  // whatever it returned.
  ImGui::End();
}

}  // namespace bl
