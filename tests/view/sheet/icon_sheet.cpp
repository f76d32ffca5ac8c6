// Draws a sheet of every Lucide icon, the shared widgets, file-type icons and sample texts in
// the dark and then the light theme in a real GLFW/OpenGL window, and writes one PNG per theme.
// Usage: view_icon_sheet PREFIX (writes PREFIX-dark.png and PREFIX-light.png; under xvfb-run
// when there is no display).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/gl_sheet.h"
#include "view/view.h"

namespace bl {

namespace {

// The GL window and the ImGui window inside it both take this size, so the sheet fills the whole
// picture.
constexpr int WIDTH = 1600;
constexpr int HEIGHT = 1000;

// One line of the font section: the face and size the sample text is drawn with, and the caption
// to its left.
struct Sample {
  Face face;
  float points;
  const char* label;
};

// Font and colour are pushed for this one text and popped again, so the widgets after it keep the
// defaults. The text is not a format string: a % in it is drawn as it stands.
void text_in(ImFont* f, Rgba colour, const char* text) {
  ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Draws one whole frame and is called again for each. The references are state that outlives the
// frame: `field` and `check` hold what the widgets edit, `shell` the system icons already found,
// and `hover_at` is an output that places the pointer for the next frame.
void sheet(bool dark, ShellIconCache& shell, TextureFactory& textures, std::string& field, bool& check,
           ImVec2& hover_at) {
  // The palette comes from the style applied before the frame; `dark` only picks the title.
  const ThemeColors c = current_colors();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(WIDTH, HEIGHT));
  // Begin paints the window background itself, so the colour can be popped right after it.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, c.background.packed());
  ImGui::Begin("sheet", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();

  text_in(font(TextStyle::Heading), c.text, dark ? "Brisklane — thème sombre (dark)" : "Brisklane — thème clair (light)");

  // Every icon at 16 points in the text colour, with its name in the small style.
  const auto icons = lucide_icons();
  const float cell = 133;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The grid is placed by hand, twelve to a row: icon 13 lands in column 1 of row 1, at origin +
  // (133, 24).
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const float x = origin.x + float(i % 12) * cell;
    const float y = origin.y + float(i / 12) * 24;
    const std::string name(icons[i].name);
    draw_icon(list, icon_svg(name, 16, c.text), x, y + 2);
    list->AddText(font(TextStyle::Small), pt(12), ImVec2(x + 22, y + 3), c.text_muted.packed(), name.c_str());
  }
  // Draw list calls do not move the layout cursor, so this reserves the grid's space. The row
  // count rounds up: 25 icons give (25 + 11) / 12 = 3 rows, 72 pixels.
  ImGui::Dummy(ImVec2(12 * cell, float((icons.size() + 11) / 12) * 24));
  ImGui::Separator();

  // Sizes and tints.
  const float sizes[] = {10, 13, 14, 16, 20, 27.2f, 61.6f};
  // Each icon is followed by SameLine, so sizes and tints form a single row; the last icon, after
  // both loops, leaves it out and ends the row.
  for (float s : sizes) {
    show_icon(icon_svg("folder", s, c.warning));
    ImGui::SameLine();
  }
  for (std::size_t i = 0; i < ThemeColors::size(); ++i) {
    show_icon(icon_svg("star", 20, c[i]));
    ImGui::SameLine();
  }
  show_icon(icon_svg("file-text", 20, FILE_KIND_TINT));
  ImGui::Separator();

  // The shared widgets; the pointer rests on the first one to show the hovered outline.
  icon_label_button(c.transparent, c.text, "languages", "FR###lang");
  // The button's place is known only once it is drawn. A button from x 10 to 110 with its top at
  // 50 gives (60, 54): centred across, just inside the upper edge.
  hover_at = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2, ImGui::GetItemRectMin().y + 4);
  ImGui::SameLine();
  icon_text_button(c.accent, c.on_accent, "check", "Connecter###connect");
  ImGui::SameLine();
  icon_text_button(c.transparent, c.text, std::nullopt, "Annuler###cancel");
  ImGui::SameLine();
  icon_text_button(c.danger, c.on_accent, "trash-2", "Supprimer définitivement###delete");
  ImGui::SameLine();
  vertical_separator(c);
  ImGui::SameLine();
  flat_icon_button("play", c.text_muted);
  ImGui::SameLine();
  flat_icon_button("pause", c.text_muted);
  ImGui::SameLine();
  flat_icon_button("x", c.danger);
  ImGui::SameLine();
  vertical_separator(c);
  ImGui::SameLine();
  badge("lock", "Lecture seule", c.warning, c.accent_bg);
  ImGui::SameLine();
  badge(std::nullopt, "annulé", c.text_muted, c.hover);
  ImGui::SameLine();
  badge("circle-check", "Terminé", c.success, c.accent_bg);
  ImGui::SameLine();
  tag_chip("hard-drive", c.accent, "C:", ChipFrame{c.accent_tint, 4, 2, 4});

  ImGui::Button("Bouton ImGui");
  ImGui::SameLine();
  ImGui::Checkbox("Vérifier après copie", &check);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(pt(260));
  char buffer[128];
  // InputText edits a char buffer, so the string is copied in, cut to 127 bytes and a terminator,
  // and copied back only when the user has changed it.
  std::snprintf(buffer, sizeof buffer, "%s", field.c_str());
  if (ImGui::InputText("##field", buffer, sizeof buffer)) field = buffer;
  ImGui::SameLine();
  // Static, so the value carries over between frames and from one theme to the next.
  static float slider = 0.4f;
  ImGui::SetNextItemWidth(pt(180));
  ImGui::SliderFloat("Zoom", &slider, 0, 1);
  ImGui::Selectable("Ligne sélectionnée (accent_bg)", true, 0, ImVec2(pt(300), 0));
  ImGui::SameLine();
  ImGui::TextDisabled("texte atténué (text_muted)");
  ImGui::Separator();

  // File kinds and the system's icons for a few types, small then large.
  const char* exts[] = {"", "pdf", "png", "txt", "zip", "mp3", "mp4", "exe", "sh", "docx"};
  for (bool dir : {true, false}) {
    for (const char* ext : exts) {
      // Folders have one icon whatever the extension, so they are drawn for the empty one alone: 1
      // folder and 10 file types, 11 entries.
      if (dir && *ext) continue;
      const char* kind = file_kind_icon(dir, false, ext);
      show_icon(icon_svg(kind, 16, FILE_KIND_TINT));
      ImGui::SameLine();
      for (bool large : {false, true}) {
        const float side = large ? 27.2f : 16;
        // Empty while the worker has not answered yet, and also when the system has no icon. The
        // blank of the same size keeps the row from shifting when the icon arrives.
        if (auto t = shell_file_icon(shell, textures, dir, ext, large)) {
          ImGui::Image(reinterpret_cast<ImTextureID>(t->id), ImVec2(pt(side), pt(side)));
        } else {
          ImGui::Dummy(ImVec2(pt(side), pt(side)));
        }
        ImGui::SameLine();
      }
      ImGui::TextUnformatted(dir ? "dossier" : *ext ? ext : "(sans)");
      ImGui::SameLine(0, pt(18));
    }
  }
  // Closes the row that the last SameLine left open.
  ImGui::NewLine();
  ImGui::Separator();

  // Sample texts in every face and text style.
  const char* sample = "Éléphant à l'œuvre — « déjà vu » … Ça coûte 12,50 € ⚠ ← ↑ → ↓ Ÿ “ok” ‘a’ −1 \xEF\xBF\xBD";
  const Sample samples[] = {
      {Face::SansRegular, 15, "GeistSans-Regular 15 (body)"}, {Face::SansRegular, 12, "GeistSans-Regular 12 (small)"},
      {Face::SansRegular, 20, "GeistSans-Regular 20 (heading)"}, {Face::SansMedium, 13, "GeistSans-Medium 13"},
      {Face::SansSemiBold, 14, "GeistSans-SemiBold 14"}, {Face::MonoRegular, 14, "GeistMono-Regular 14 (monospace)"},
      {Face::MonoMedium, 11, "GeistMono-Medium 11"}, {Face::MonoMedium, 12.5f, "GeistMono-Medium 12.5"},
  };
  for (const Sample& s : samples) {
    text_in(font(Face::MonoRegular, 11), c.text_muted, s.label);
    // A fixed offset lines the samples up in a column, however long their captions are.
    ImGui::SameLine(pt(260));
    text_in(font(s.face, s.points), c.text, sample);
  }
  text_in(font(TextStyle::Body), c.warning, "⚠ Attention : avertissement (warning)");
  ImGui::SameLine();
  text_in(font(TextStyle::Body), c.danger, "Accès refusé (danger)");
  ImGui::SameLine();
  text_in(font(TextStyle::Body), c.success, "Copie vérifiée (success)");

  // A striped table with a header and a scrolled child with its bar.
  if (ImGui::BeginTable("table", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY,
                        ImVec2(pt(600), pt(110)))) {
    ImGui::TableSetupColumn("Nom");
    ImGui::TableSetupColumn("Taille");
    ImGui::TableSetupColumn("Modifié");
    ImGui::TableHeadersRow();
    // Eight rows and the header, in 15-point text, need at least 9 * 15 = 135 points; the table is
    // 110 high, so it has to scroll.
    for (int row = 0; row < 8; ++row) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("fichier_%d.txt", row);
      ImGui::TableNextColumn();
      ImGui::PushFont(font(Face::MonoMedium, 12));
      ImGui::Text("%d.50 kB", row * 3 + 1);
      ImGui::PopFont();
      ImGui::TableNextColumn();
      // The literal 0 before the digit suits one-digit rows only: 0 to 7 give 14:00 to 14:07,
      // while a row 10 would read 14:010.
      ImGui::Text("05/03/2024 14:0%d", row);
    }
    // Called only when BeginTable returned true, unlike End below, which ImGui wants after every
    // Begin.
    ImGui::EndTable();
  }
  ImGui::End();
}

}  // namespace

// Returns 2 for bad arguments, 1 when the window cannot open or a PNG is not written, else 0. The
// look and the icon cache are declared after the window and so are destroyed before it.
int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet window(WIDTH, HEIGHT, "Brisklane icon sheet");
  if (!window.ok()) return 1;

  Look look;
  ShellIconCache shell;
  std::string field = "C:\\Users\\Élodie\\Bureau";
  bool check = true;
  // Outside the window, so nothing is hovered until the sheet has reported where its button is.
  ImVec2 hover_at(-1, -1);
  int failures = 0;
  for (Theme theme : {Theme::Dark, Theme::Light}) {
    apply_style(look, theme, 15, 1.0f);
    // One frame per call, so that each passes the position the previous one stored: the first dark
    // frame gets (-1, -1), the second the button. Later frames can also show fonts and system
    // icons that the first could only ask for.
    for (int i = 0; i < 4; ++i)
      window.frames(look, 1, [&] { sheet(theme == Theme::Dark, shell, window.textures(), field, check, hover_at); },
                    hover_at);
    const std::string path = std::string(argv[1]) + (theme == Theme::Dark ? "-dark.png" : "-light.png");
    // A failed write is counted and the loop goes on, so the other theme still gets its picture.
    if (!window.write_png(path)) ++failures;
  }
  return failures ? 1 : 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
