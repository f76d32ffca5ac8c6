// The network connection window: protocol, favourites, fields, save boxes, footer.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <string>

#include "chrome/chrome.h"
#include "remote/connect/ui/connect_ui.h"
#include "view/draw.h"

namespace bl {

namespace {

// Draws the network connection window afresh each frame and notes what was clicked in
// ConnectRequests, leaving the caller to carry it out. connection_windows is the way in: it opens
// the window, has connection_dialog draw the parts from top to bottom, then puts a pending
// host-key question over it. Chips, fields and boxes edit the shared ConnectForm in place, while
// buttons only write to the request record. While form.connecting is set, the chips and boxes are
// disabled, the fields are read-only and a spinner stands in for the footer buttons.
constexpr Text TITLE{"Network connection", "Connexion reseau"};
constexpr Text FAVORITES{"FAVORITES", "FAVORIS"};
constexpr Text REMOVE_TIP{"Remove this favorite", "Retirer ce favori"};
constexpr Text INSECURE{"insecure http:// (instead of https://)", "http:// non securise (au lieu de https://)"};
constexpr Text SAVE_FAVORITE{"Save as favorite", "Enregistrer comme favori"};
constexpr Text SAVE_PASSWORD{"Save the password (encrypted, for this account only)",
                             "Enregistrer le mot de passe (chiffre, pour ce compte seulement)"};
constexpr Text CONNECTING{"Connecting...", "Connexion en cours..."};
constexpr Text CONNECT{"Connect", "Connecter"};

void space(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

// The ids 0, 1 and 2 are cast straight to and from RemoteProtocol, so they must stay equal to the
// enum's values. The port is rewritten only when choice_row reports a change, so a port typed by
// hand survives the other frames.
void protocol_chips(ConnectForm& form, const ThemeColors& c) {
  static const std::array<Choice, 3> CHOICES{{{0, "FTP"}, {1, "SFTP"}, {2, "WebDAV"}}};
  auto selected = static_cast<std::uint8_t>(form.protocol);
  // Pushed before the child is sized because GetFrameHeight includes this padding: with a 14-pixel
  // font and one pixel per point, the child is 14 + 2 * 2 + 10 = 28 pixels high. It is popped on
  // its own, last.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pt(2), pt(2)));
  ImGui::PushStyleColor(ImGuiCol_Border, c.border.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, pt(4));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(2), pt(2)));
  ImGui::BeginChild("##protocols", ImVec2(0, ImGui::GetFrameHeight() + pt(10)), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::BeginDisabled(form.connecting);
  if (choice_row(CHOICES, selected, c)) {
    form.protocol = static_cast<RemoteProtocol>(selected);
    form.port_text = std::to_string(default_port(form.protocol));
  }
  ImGui::EndDisabled();
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void remote_favorites_menu(std::span<const RemoteFavorite> favorites, const ThemeColors& c, ConnectRequests& out) {
  // Besides hiding the heading, this return keeps size() - 1 below from wrapping around on an
  // empty list.
  if (favorites.empty()) return;
  ImGui::PushFont(font(Face::SansMedium, 10));
  coloured_text(c.text_muted, tr(FAVORITES));
  ImGui::PopFont();
  const float row = pt(20);
  // Rows, the 4-point padding above and below, and one spacing between neighbours. At one pixel
  // per point and a spacing of 4, three favourites need 60 + 8 + 8 = 76; eight need 160 + 8 + 28 =
  // 196, so the child stops at 160 and scrolls.
  const float height = row * static_cast<float>(favorites.size()) + pt(8) +
                       ImGui::GetStyle().ItemSpacing.y * static_cast<float>(favorites.size() - 1);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, c.field.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, pt(4));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(6), pt(4)));
  // A child without a border ignores WindowPadding unless this flag is set, and the height above
  // counts on that padding.
  ImGui::BeginChild("##remote_favorites", ImVec2(0, std::min(height, pt(160))), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  for (std::size_t i = 0; i < favorites.size(); ++i) {
    // The index keeps the ids apart when two favourites carry the same label.
    ImGui::PushID(static_cast<int>(i));
    const float top = ImGui::GetCursorPosY();
    // Centres the 12-point icon in the 20-point row, 4 points down. SameLine returns to the icon's
    // lowered position, hence the reset to `top` before the label and again before the x.
    ImGui::SetCursorPosY(top + (row - pt(12)) / 2);
    show_icon(icon_svg("star", 12, c.accent));
    ImGui::SameLine();
    ImGui::SetCursorPosY(top);
    // The label is a frameless button: no fill at rest, hovered or pressed.
    ImGui::PushStyleColor(ImGuiCol_Button, c.transparent.packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, c.transparent.packed());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, c.transparent.packed());
    ImGui::PushStyleColor(ImGuiCol_Text, c.text.packed());
    const float x_width = pt(18);
    // Kept at one point or more because ImGui reads a width of 0 as "fit the text" and a negative
    // one as a distance from the right edge.
    const float label_width = std::max(pt(1), ImGui::GetContentRegionAvail().x - x_width - pt(4));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
    if (ImGui::Button((favorites[i].label + "##use").c_str(), ImVec2(label_width, row))) out.use_favorite = i;
    ImGui::PopStyleVar();
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - x_width);
    ImGui::SetCursorPosY(top);
    if (flat_icon_button("x", c.text_muted, 12).clicked) out.remove_favorite = i;
    hover_text(tr(REMOVE_TIP));
    ImGui::PopStyleColor(4);
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void connection_form_grid(ConnectForm& form) {
  struct Field {
    Text label;
    // A pointer to member names a field without naming a form, so one static table serves
    // whichever form is passed in.
    std::string ConnectForm::*value;
    bool masked;
  };
  static const std::array<Field, 5> FIELDS{{
      {{"Host", "Hote"}, &ConnectForm::host, false},
      {{"Port", "Port"}, &ConnectForm::port_text, false},
      {{"Username", "Utilisateur"}, &ConnectForm::username, false},
      {{"Password", "Mot de passe"}, &ConnectForm::password, true},
      {{"Remote folder", "Dossier distant"}, &ConnectForm::root_path, false},
  }};
  // EndTable may only be called when BeginTable returned true, so a clipped table leaves here.
  if (!ImGui::BeginTable("##connection_form", 2)) return;
  ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, pt(110));
  ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
  ImGuiInputTextFlags locked = form.connecting ? ImGuiInputTextFlags_ReadOnly : 0;
  for (std::size_t i = 0; i < FIELDS.size(); ++i) {
    const Field& field = FIELDS[i];
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr(field.label));
    ImGui::TableNextColumn();
    // A tiny negative width stretches the input to the column's right edge; 0 would give the
    // default width.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The id comes from the index, not the translated label, so it stays the same in either
    // language.
    const std::string id = "##field" + std::to_string(i);
    ImGui::InputText(id.c_str(), &(form.*field.value), locked | (field.masked ? ImGuiInputTextFlags_Password : 0));
  }
  ImGui::EndTable();
}

// The arc spans 4.2 radians, about 240 degrees, and turns 6 radians a second, roughly one turn a
// second. Drawing through the draw list does not move the layout cursor, so the Dummy reserves the
// space for the text that follows.
void spinner(const ThemeColors& c) {
  const float radius = pt(6);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + radius, at.y + ImGui::GetFrameHeight() / 2);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, radius, start, start + 4.2f, 16);
  draw->PathStroke(c.accent.packed(), 0, pt(2));
  ImGui::Dummy(ImVec2(radius * 2, ImGui::GetFrameHeight()));
}

void connect_buttons(const ConnectForm& form, const ThemeColors& c, ConnectRequests& out) {
  if (form.connecting) {
    spinner(c);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr(CONNECTING));
    return;
  }
  if (primary_button(c, labelled(CONNECT, "connect"), "plug").clicked) out.connect = true;
  ImGui::SameLine();
  if (secondary_button(c, labelled(CANCEL_TEXT, "cancel")).clicked) out.cancel = true;
}

// Hiding a box does not clear its flag: insecure_http keeps its value when the protocol changes,
// and save_password keeps its own when save_favorite is unticked.
void check_boxes(ConnectForm& form) {
  ImGui::BeginDisabled(form.connecting);
  if (form.protocol == RemoteProtocol::WebDav) ImGui::Checkbox(labelled(INSECURE, "insecure").c_str(), &form.insecure_http);
  ImGui::Checkbox(labelled(SAVE_FAVORITE, "save_favorite").c_str(), &form.save_favorite);
  if (form.save_favorite) {
    ImGui::Indent(pt(20));
    ImGui::Checkbox(labelled(SAVE_PASSWORD, "save_password").c_str(), &form.save_password);
    ImGui::Unindent(pt(20));
  }
  ImGui::EndDisabled();
}

constexpr ImGuiWindowFlags WINDOW_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                          ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;

// Centred on the main window, `min_width` to `max_width` points of content.
bool begin_dialog_window(const std::string& title, const char* id, float min_width, float max_width) {
  // The size limits apply to the whole window, so both side paddings are added to the content
  // width: 360 points with 8 pixels a side gives 376 at one pixel per point.
  const float padding = ImGui::GetStyle().WindowPadding.x * 2;
  ImGui::SetNextWindowSizeConstraints(ImVec2(pt(min_width) + padding, 0), ImVec2(pt(max_width) + padding, FLT_MAX));
  // Set every frame with a centre pivot, so the window stays centred as auto-resize changes its
  // height.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // ImGui needs End even when Begin returns false, so callers test the result only around the
  // body.
  return ImGui::Begin(with_stable_id(title, id).c_str(), nullptr, WINDOW_FLAGS);
}

// Focus is requested every frame to keep the question above the connection window. Anything but
// HostKeyNew is read as HostKeyChanged, and std::get throws if the prompt holds neither.
void host_key_window(const HostKeyQuestion& question, std::string_view typed_host, std::optional<HostKeyAnswer>& answer) {
  const ThemeColors c = current_colors();
  if (const auto* fresh = std::get_if<HostKeyNew>(&question.prompt)) {
    ImGui::SetNextWindowFocus();
    if (begin_dialog_window(tr("New host key", "Nouvelle cle hote"), "new_host_key", 360, 360))
      new_host_key_dialog(typed_host, *fresh, c, answer);
    ImGui::End();
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Border, c.danger.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::SetNextWindowFocus();
  const bool open = begin_dialog_window(tr("The host key has changed", "La cle hote a change"), "host_key_changed", 400, 400);
  // Begin has already taken the red border, so both styles are popped before the body and its
  // widgets do not inherit them.
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (open) host_key_changed_dialog(std::get<HostKeyChanged>(question.prompt), c, answer);
  ImGui::End();
}

}  // namespace

void connection_dialog(ConnectForm& form, std::span<const RemoteFavorite> favorites, const ThemeColors& c,
                       ConnectRequests& out) {
  if (dialog_header(c, "globe", c.accent, tr(TITLE))) out.close = true;
  // Drawn before the fields, so a new default port shows in the same frame.
  protocol_chips(form, c);
  remote_favorites_menu(favorites, c, out);
  connection_form_grid(form);
  check_boxes(form);
  if (form.error) {
    coloured_text(c.danger, *form.error, TextWrap::Yes);
  }
  space(4);
  standard_separator();
  space(6);
  connect_buttons(form, c, out);
}

void connection_windows(ConnectForm& form, std::span<const RemoteFavorite> favorites, ConnectRequests& out) {
  const ThemeColors c = current_colors();
  // The maximum is practically unbounded; a quarter of FLT_MAX leaves room for pt to scale it
  // without reaching infinity.
  if (begin_dialog_window(tr(TITLE), "network_connection", 360, FLT_MAX / 4)) connection_dialog(form, favorites, c, out);
  ImGui::End();
  if (out.close || out.cancel || out.use_favorite || !form.host_key_question) return;
  const HostKeyQuestion question = *form.host_key_question;  // the texts of this frame
  // The question is not cleared here, so it is drawn again each frame until the form no longer
  // holds it.
  host_key_window(question, form.host, out.host_key);
}

}  // namespace bl
