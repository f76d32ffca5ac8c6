// The editor window: its pieces top to bottom, drawn from the record.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "chrome/chrome.h"
#include "editor/ui/editor_ui.h"
#include "editor/ui/parts.h"

namespace bl {

namespace {

constexpr Text MIXED_HINT{"Mixed line endings: the file is written back as-is.",
                          "Fins de ligne melangees : le fichier est reecrit tel quel."};

constexpr KeyMods CTRL{.ctrl = true};
// Ctrl+Shift+S stands before Ctrl+S and Shift+F3 before F3. Tooltips take their captions from this
// table too, so a changed combination shows there without further edits.
constexpr EditorKeyBinding EDITOR_KEYS[]{
    {{Key::S, {.ctrl = true, .shift = true}}, EditorKey::SaveAs},
    {{Key::S, CTRL}, EditorKey::Save},
    {{Key::F, CTRL}, EditorKey::Find},
    {{Key::H, CTRL}, EditorKey::FindReplace},
    {{Key::G, CTRL}, EditorKey::GoTo},
    {{Key::F3, {.shift = true}}, EditorKey::PreviousMatch},
    {{Key::F3, {}}, EditorKey::NextMatch},
    {{Key::Escape, {}}, EditorKey::Escape},
};

// Takes the first binding for the command; a command without one gives an empty caption.
std::string editor_key_caption(EditorKey key) {
  const auto* found = std::ranges::find(EDITOR_KEYS, key, &EditorKeyBinding::editor_key);
  return found == std::end(EDITOR_KEYS) ? std::string() : key_caption(found->key);
}

// ImGui adds its item spacing around the empty item as well, so the distance seen is larger than
// `points`.
void gap(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

// Draws the title row from the left, then jumps to a position worked out from the right edge. The
// pushed item spacing of 9 points must match `spacing` below, or the buttons would miss the edge.
// Clicks on Save and close only set requests; Search opens the find bar directly.
void header(const ThemeColors& p, EditorState& state, EditorRequests& requests) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(9), ImGui::GetStyle().ItemSpacing.y));
  show_icon(icon_svg("file-pen-line", 15, p.accent));
  if (state.dirty) {
    ImGui::SameLine();
    // The empty item reserves 7 by 18 points on the row, and the dot is painted at its centre,
    // since drawing on the list takes no room by itself.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(pt(7), pt(18)));
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + pt(3.5f), at.y + pt(9)), pt(3), p.accent.packed());
  }
  ImGui::SameLine();
  label(font(Face::SansSemiBold, 14), p.text, state.title);
  ImGui::SameLine();
  label(font(Face::MonoMedium, 11), p.text_muted, state.subtitle);

  // From the right edge: close, Save, Search.
  const bool loaded = state.content == EditorContent::Loaded;
  const bool can_save = loaded && !state.read_only;
  const char* save_label = tr("Save", "Enregistrer");
  const float spacing = pt(9);
  // Starts with the close button's 20 points and adds a gap and a width for each button that will
  // be drawn. With Save 80 wide and Search 24, that is 20 + 89 + 33 = 142. The conditions must
  // stay the same as those around the buttons below.
  float width = pt(20);
  if (can_save) width += spacing + icon_text_button_width("save", save_label);
  if (loaded) width += spacing + pt(24);
  ImGui::SameLine(right_aligned(width));
  if (loaded) {
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    // The corner is read before the button moves the cursor. The icon is painted over the button
    // afterwards and centred: an icon of 16 in a box of 24 leaves 4 on each side.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::Button("##editor_search", ImVec2(pt(24), pt(24)))) open_find_bar(state, FindRow::FindOnly);
    hover_text(with_key_caption(tr("Search", "Rechercher"), editor_key_caption(EditorKey::Find)));
    ImGui::PopStyleColor();
    const IconImage icon = icon_svg("search", 16, p.text);
    draw_icon(ImGui::GetWindowDrawList(), icon, at.x + (pt(24) - icon.size) / 2, at.y + (pt(24) - icon.size) / 2);
    ImGui::SameLine();
  }
  if (can_save) {
    if (icon_text_button(p.accent, p.on_accent, "save", with_stable_id(save_label, "editor_save")).clicked)
      requests.save_requested = true;
    ImGui::SameLine();
  }
  ImGui::PushID("editor_header");
  if (flat_icon_button("x", p.text_muted, 14).clicked) requests.close_requested = true;
  ImGui::PopID();
  ImGui::PopStyleVar();
}

// Any content state other than TooLarge gets the "not text" wording, so the caller must deal with
// Loading and Loaded first. Only the size refusal offers the system editor.
void refusal_screen(const ThemeColors& p, const EditorState& state, EditorRequests& requests) {
  const bool big = state.content == EditorContent::TooLarge;
  show_icon(icon_svg("triangle-alert", 16, p.warning));
  ImGui::SameLine();
  // The group keeps the heading and the explanation in one column to the right of the icon.
  ImGui::BeginGroup();
  label(font(Face::SansSemiBold, 13), p.text,
          big ? tr("File too large", "Fichier trop volumineux") : tr("This file is not text", "Ce fichier n'est pas du texte"));
  gap(3);
  const std::string why =
      big ? too_large_text(state.title, state.too_large_size)
          : tr("Null bytes or too many control characters detected in the first 64 KiB (same heuristic as the hover "
               "preview). Opening it as text would replace invalid bytes, and saving could corrupt the file: editing "
               "is refused.",
               "Octets nuls ou trop de caracteres de controle detectes dans les premiers 64 Kio (meme heuristique que "
               "l'apercu au survol). L'ouvrir comme texte remplacerait des octets invalides et l'enregistrement "
               "risquerait de detruire le fichier : l'edition est refusee.");
  ImGui::PushFont(font(Face::SansRegular, 12.5f));
  coloured_text(p.text_muted, why, TextWrap::Yes);
  ImGui::PopFont();
  ImGui::EndGroup();
  gap(10);
  if (plain_button(p, tr("Close", "Fermer"), "refusal_close")) requests.close_requested = true;
  if (big) {
    ImGui::SameLine();
    if (plain_button(p, tr("System editor", "Editeur du systeme"), "system_editor")) requests.system_editor = true;
  }
}

void read_only_badge(const ThemeColors& p, EditorState& state, EditorRequests& requests) {
  show_icon(icon_svg("lock", 13, p.text_muted));
  ImGui::SameLine();
  label(font(Face::SansRegular, 12), p.text_muted, state.read_only_reason ? *state.read_only_reason : tr("read-only", "lecture seule"));
  // The button is offered only for a local file whose document, if there is one, is not marked
  // lossy; other files get the badge and its reason alone.
  if (state.origin.kind != EditOrigin::Kind::Local || (state.document && state.document->lossy)) return;
  const char* label = tr("Remove attribute", "Retirer l'attribut");
  ImGui::SameLine(right_aligned(icon_text_button_width(std::nullopt, label)));
  if (plain_button(p, label, "remove_attribute")) requests.remove_read_only = true;
}

// Reads `disk_conflict` without testing it, so it may be called only while that is set. Both
// answers are left as requests for the application.
void external_change_banner(const ThemeColors& p, const EditorState& state, EditorRequests& requests) {
  show_icon(icon_svg("triangle-alert", 14, p.danger));
  ImGui::SameLine();
  label(font(Face::SansSemiBold, 12.5f), p.danger,
          tr("Modified on disk by another program", "Modifie sur le disque par un autre programme"));
  label(font(Face::MonoMedium, 11), p.text_muted,
          fmt::format("{}   ->   {}", state.disk_conflict->first, state.disk_conflict->second));
  gap(4);
  if (plain_button(p, tr("Reload and lose my changes", "Recharger et perdre mes changements"), "reload"))
    requests.reload_requested = true;
  ImGui::SameLine();
  if (danger_button(p, tr("Overwrite disk", "Ecraser le disque"), "overwrite")) requests.overwrite_requested = true;
}

enum class Look : std::uint8_t { Plain, Danger, Accent };
// `chosen` runs in the middle of drawing the row, with the remaining answers still to come, so it
// should do no more than set flags.
struct Answer {
  const char* label;
  const char* id;
  Look look;
  std::function<void()> chosen;
};

// A question and its answers, laid out from the right edge in the order given.
void confirmation(const ThemeColors& p, const char* question, std::span<const Answer> answers) {
  label(font(Face::SansRegular, 13), p.text, question);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Starting one spacing below zero leaves gaps only between the answers. Widths of 80, 90 and 70
  // with a spacing of 8 give -8 + 88 + 98 + 78 = 256, which is 240 plus two gaps.
  float width = -spacing;
  for (const Answer& a : answers) width += icon_text_button_width(std::nullopt, a.label) + spacing;
  ImGui::SameLine(right_aligned(width));
  // Runs from the last answer to the first, so the first in the list ends up rightmost. Testing
  // before the decrement lets the unsigned index stop after 0 without wrapping into the loop.
  for (std::size_t i = answers.size(); i-- > 0;) {
    const Answer& a = answers[i];
    const bool pressed = a.look == Look::Plain    ? plain_button(p, a.label, a.id)
                         : a.look == Look::Danger ? danger_button(p, a.label, a.id)
                                                  : icon_text_button(p.accent, p.on_accent, std::nullopt,
                                                                     with_stable_id(a.label, a.id))
                                                        .clicked;
    if (pressed) a.chosen();
    if (i > 0) ImGui::SameLine();
  }
}

void close_confirmation(const ThemeColors& p, EditorState& state, EditorRequests& requests) {
  // The lambdas capture by reference, which holds because confirmation() calls them before this
  // function returns.
  const Answer answers[]{
      {tr("Close without saving", "Fermer sans enregistrer"), "close_now", Look::Danger, [&] { requests.close_now = true; }},
      {tr(CANCEL_TEXT), "cancel_close", Look::Plain, [&] { state.close_prompt = false; }},
  };
  confirmation(p, tr("Close without saving changes?", "Fermer sans enregistrer les modifications ?"), answers);
}

void quit_confirmation(const ThemeColors& p, EditorState& state, EditorRequests& requests) {
  const Answer answers[]{
      {tr("Save", "Enregistrer"), "quit_save", Look::Accent, [&] { requests.quit_save = true; }},
      {tr("Discard", "Abandonner"), "quit_discard", Look::Danger, [&] { requests.quit_discard = true; }},
      {tr(CANCEL_TEXT), "cancel_quit", Look::Plain, [&] { state.quit_prompt = false; }},
  };
  confirmation(p,
               tr("Quit with unsaved changes in the editor?",
                  "Quitter avec des modifications non enregistrees dans l'editeur ?"),
               answers);
}

// The status bar: position and size on the left, the file's indicators from the right edge.
void status_bar(const ThemeColors& p, EditorState& state, std::size_t lines, std::optional<std::size_t> cursor) {
  const LineColumn at = cursor ? text_cursor_position(state) : LineColumn{};
  label(font(Face::MonoMedium, 11), p.text, position_text(at));
  ImGui::SameLine();
  label(font(Face::MonoMedium, 11), p.text_muted, lines_size_text(lines, state.buffer.size()));
  // Encoding and line ending come from the document; without one the bar ends after the position
  // and size.
  if (!state.document) return;
  struct Piece {
    std::string text;
    Rgba colour;
  };
  std::vector<Piece> pieces;  // left to right
  if (state.dirty) pieces.push_back({tr("modified", "modifie"), p.accent});
  pieces.push_back({encoding_label(state.document->encoding), p.text_muted});
  pieces.push_back({line_ending_label(state.document->line_ending), p.text_muted});
  ImFont* mono = font(Face::MonoMedium, 11);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The row is measured before it is drawn because SameLine needs its left end. Each part counts
  // one spacing after it, and the font must be the one the labels use. The warning icon and the
  // note add nothing when absent.
  float width = 0;
  for (const Piece& piece : pieces) width += text_size(mono, piece.text).x + spacing;
  const float warn = state.document->mixed ? pt(12) + spacing : 0;
  const float note = state.status_note ? text_size(mono, *state.status_note).x + spacing : 0;
  ImGui::SameLine(right_aligned(width + warn + note));
  for (const Piece& piece : pieces) {
    label(font(Face::MonoMedium, 11), piece.colour, piece.text);
    ImGui::SameLine();
  }
  if (state.document->mixed) {
    show_icon(icon_svg("triangle-alert", 12, p.warning));
    hover_text(tr(MIXED_HINT));
    ImGui::SameLine();
  }
  // Every part before this ended with SameLine, which leaves the row open. The note closes it as
  // the last item; without a note, NewLine does.
  if (state.status_note) label(font(Face::MonoMedium, 11), p.success, *state.status_note);
  else ImGui::NewLine();
}

}  // namespace

// The table is a constant with static lifetime, so the span stays valid for the whole run.
std::span<const EditorKeyBinding> editor_key_bindings() { return EDITOR_KEYS; }

// Eight points for each digit and 10 more: four digits take 42 points.
float gutter_width_points(std::size_t lines) { return static_cast<float>(gutter_digits(lines)) * 8 + 10; }

// Draws one frame from top to bottom, and the order matters. Find and go-to act before the text
// area is drawn, so their effect shows in the same frame, and the status bar comes last because it
// needs the cursor and line count that the text area hands back. A file that is loading or refused
// gets only the header and its message.
void editor_window(EditorState& state, EditorRequests& requests) {
  const ThemeColors p = current_colors();
  header(p, state, requests);
  gap(6);
  ImGui::Separator();
  gap(4);
  if (state.content == EditorContent::Loading)
    return label(font(Face::SansRegular, 12.5f), p.text_muted, tr("Loading\u2026", "Chargement\u2026"));
  if (state.content != EditorContent::Loaded) return refusal_screen(p, state, requests);

  if (state.read_only) {
    read_only_badge(p, state, requests);
    gap(6);
  }
  if (state.disk_conflict) {
    framed({.outline = p.danger}, [&] { external_change_banner(p, state, requests); });
    gap(6);
  }
  // One question at a time: quitting hides the close question, whose flag is left alone, so it can
  // show again once the quit prompt is cleared.
  if (state.quit_prompt) {
    framed({.outline = p.warning}, [&] { quit_confirmation(p, state, requests); });
    gap(6);
  } else if (state.close_prompt) {
    framed({.outline = p.warning}, [&] { close_confirmation(p, state, requests); });
    gap(6);
  }
  if (state.find_shown) {
    // Fresh flags each frame make a click act once. They are applied after the bar is drawn, so
    // the bar does not change halfway through its own drawing.
    FindFlags flags;
    framed({.outline = p.border, .fill = p.bar_background, .margin_y = 8}, [&] { find_bar(p, state, flags); });
    apply_find_flags(state, flags);
    gap(6);
  }
  if (state.goto_shown) {
    if (goto_line_bar(p, state)) go_to_typed_line(state);
    gap(6);
  }
  // Room below for the gap, the separator and the status row, so the window never scrolls.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // Three spacings follow the child, the gap and the separator, which is 1 pixel itself. With one
  // pixel to a point, a spacing of 4 and a font of 11, the sum is 4 + 12 + 1 + 11 = 28, above the
  // floor of 26; 500 pixels available then leave 472 for the text.
  const float below = std::max(pt(26), pt(4) + spacing * 3 + 1 + font(Face::MonoMedium, 11)->FontSize);
  const float height = std::max(ImGui::GetContentRegionAvail().y - below, pt(60));
  std::optional<std::size_t> cursor;
  // A steady scroll bar keeps the wrap width from flipping; while the text has the keys, Tab
  // types a tab instead of moving to the next field.
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysVerticalScrollbar;
  // The focus is the one left by the previous frame, since the text area updates it only while it
  // is drawn below.
  if (state.area.focused) flags |= ImGuiWindowFlags_NoNavInputs;
  ImGui::BeginChild("##editor_scroll", ImVec2(0, height), false, flags);
  const std::size_t lines = text_area_row(p, state, cursor);
  // ImGui wants EndChild after every BeginChild, whatever BeginChild returned.
  ImGui::EndChild();
  gap(4);
  ImGui::Separator();
  status_bar(p, state, lines, cursor);
}

void show_editor_window(EditorState& state, EditorRequests& requests) {
  // ImGui takes the window's identity from "###" onwards, so a new title does not make it a
  // different window with its position and size lost.
  const std::string title = state.title + "###brisklane_editor";
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (state.area.focused) flags |= ImGuiWindowFlags_NoNavInputs;
  if (begin_tool_window(title.c_str(), {900, 640, 480, 320}, ToolPlacement::Movable, flags)) editor_window(state, requests);
  // End is called even when the body is skipped, because ImGui needs one for each window begun.
  ImGui::End();
}

}  // namespace bl
