// The new-key and changed-key windows: the key's type and fingerprints, and two answers.
#include <imgui.h>

#include <string>

#include "chrome/chrome.h"
#include "remote/connect/ui/connect_ui.h"
#include "view/draw.h"

namespace bl {

namespace {

// Draws the bodies of the two host-key windows and turns the pressed button into Accept or Refuse.
// Both run the same course: header, explanation, fingerprint box, then a footer whose clicked
// index is mapped to an answer. They must be called inside an open ImGui window, and they leave
// `answer` untouched in a frame without a click.
void space(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

// The value is held by reference, so a row must not outlive the key it shows; the lists below last
// only for the call. Without a colour, the theme's text colour is used.
struct KeyRow {
  Text label;
  const std::string& value;
  float size;
  std::optional<Rgba> colour;
};

// The fingerprint box: a bordered frame with a two-column grid.
void fingerprint_box(const ThemeColors& c, std::initializer_list<KeyRow> rows) {
  ImGui::PushStyleColor(ImGuiCol_Border, c.border.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, pt(6));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(10), pt(8)));
  const float line = ImGui::GetTextLineHeightWithSpacing();
  // The height follows the row count: with 20-pixel lines and one pixel per point, two rows take
  // 58 and three take 78. Scrollbars are off, so a row taller than the current font's line would
  // need more height here.
  ImGui::BeginChild("##fingerprints", ImVec2(0, line * static_cast<float>(rows.size()) + pt(18)), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (ImGui::BeginTable("##key_rows", 2)) {
    // Given no width, the fixed column fits its widest label, which lines the values up.
    ImGui::TableSetupColumn("##what", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
    for (const KeyRow& row : rows) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(tr(row.label));
      ImGui::TableNextColumn();
      label(font(Face::MonoMedium, row.size), row.colour ? *row.colour : c.text, row.value);
    }
    // Called only when BeginTable succeeded, whereas EndChild is due in either case.
    ImGui::EndTable();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

constexpr Text TYPE{"type", "type"};

}  // namespace

void new_host_key_dialog(std::string_view typed_host, const HostKeyNew& key, const ThemeColors& c,
                         std::optional<HostKeyAnswer>& answer) {
  (void)dialog_header(c, "key-round", c.accent, tr("New host key", "Nouvelle cle hote"));
  const std::string text =
      std::string(tr("First connection to ", "Premiere connexion a ")) + std::string(typed_host) +
      tr(". Verify this fingerprint with the server before accepting.",
         ". Verifie cette empreinte aupres du serveur avant d'accepter.");
  // The text goes through "%s" because the typed host may contain a percent sign, which would
  // otherwise be read as a format.
  ImGui::TextWrapped("%s", text.c_str());
  space(6);
  fingerprint_box(c, {{TYPE, key.key_type, 12, std::nullopt}, {{"fingerprint", "empreinte"}, key.fingerprint, 11.5f, std::nullopt}});
  space(6);
  ImGui::TextWrapped("%s", tr("Will be remembered in the application's known_hosts.",
                              "Sera memorisee dans le known_hosts de l'application."));
  // ImGui takes the id from "###" onwards, so the button keeps its identity when the translated
  // label changes.
  const auto clicked = dialog_footer(c, {{ButtonStyle::Primary, std::string(tr("Accept", "Accepter")) + "###accept", "check"},
                                         {ButtonStyle::Secondary, std::string(tr("Reject", "Refuser")) + "###reject"}});
  // The index follows the footer's order: 0 is Accept, 1 is Reject.
  if (clicked) answer = *clicked == 0 ? HostKeyAnswer::Accept : HostKeyAnswer::Refuse;
}

void host_key_changed_dialog(const HostKeyChanged& key, const ThemeColors& c, std::optional<HostKeyAnswer>& answer) {
  (void)dialog_header(c, "shield-alert", c.danger, tr("The host key has changed", "La cle hote a change"));
  ImGui::TextWrapped("%s", tr("The server presented a different key than the one remembered. This happens after a "
                              "server reinstall, but it is also the signature of an interception.",
                              "Le serveur presente une cle differente de celle memorisee. Cela arrive apres une "
                              "reinstallation du serveur, mais c'est aussi la signature d'une interception."));
  space(6);
  // The remembered fingerprint is muted and the received one is in the danger colour, so the eye
  // goes to the new key.
  fingerprint_box(c, {{TYPE, key.key_type, 12, std::nullopt},
                      {{"known", "connue"}, key.known_fingerprint, 11.5f, c.text_muted},
                      {{"received", "recue"}, key.received_fingerprint, 11.5f, c.danger}});
  const auto clicked =
      dialog_footer(c, {{ButtonStyle::DangerText, std::string(tr("Abort", "Interrompre")) + "###abort"},
                        {ButtonStyle::Secondary, std::string(tr("Replace the key", "Remplacer la cle")) + "###replace"}});
  // The order is the reverse of the new-key window: Abort comes first, so index 0 refuses and 1
  // accepts the replacement. Reordering the buttons means changing this mapping too.
  if (clicked) answer = *clicked == 0 ? HostKeyAnswer::Refuse : HostKeyAnswer::Accept;
}

}  // namespace bl
