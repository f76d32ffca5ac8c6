// Opens each dialog over an empty main window in a real GLFW/OpenGL window, in both themes and
// both languages, and writes one PNG per dialog, theme and language.
// Usage: chrome_dialog_sheet PREFIX (writes PREFIX-<dialog>-<dark|light>-<en|fr>.png; under
// xvfb-run when there is no display).
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chrome/chrome.h"
#include "core/text.h"
#include "support/gl_sheet.h"

namespace bl {

namespace {

constexpr int WIDTH = 900;
constexpr int HEIGHT = 600;

struct Sample {
  const char* name;
  Dialog dialog;
};

std::vector<Sample> samples(bool english) {
  std::vector<std::string> many;
  for (int i = 1; i <= 14; ++i) many.push_back("/home/elodie/Photos/Vacances 2024/IMG_" + std::to_string(4100 + i) + ".jpg");
  return {
      {"new_folder", {Dialog::NewFolder{english ? "New folder" : "Nouveau dossier", Side::Left}}},
      {"new_file", {Dialog::NewFile{english ? "new_file.txt" : "nouveau_fichier.txt", Side::Right, true}}},
      {"rename", {Dialog::Rename{"/home/elodie/Documents/Élément été.odt", "Élément été.odt", Side::Left}}},
      {"delete", {Dialog::DeleteConfirm{{"/home/elodie/Documents/a.txt", "/home/elodie/Documents/Projets"}, Side::Left, false}}},
      {"delete_permanent", {Dialog::DeleteConfirm{many, Side::Right, true}}},
      {"message", {Dialog::Message{english ? "Cannot create folder" : "Creation du dossier impossible",
                                   "File exists (os error 17)"}}},
      {"properties", {Dialog::Properties{{"/home/elodie/Documents/rapport.pdf"}, 1, 0, 1536000}}},
      {"properties_many", {Dialog::Properties{{"/a", "/b", "/c"}, 2, 1, 0}}},
  };
}

// Something to sit on: the main window's surface with a few rows, as the panes would show.
void backdrop() {
  const ThemeColors c = current_colors();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(WIDTH, HEIGHT));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, c.background.packed());
  ImGui::Begin("backdrop", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
  for (int i = 0; i < 24; ++i) ImGui::TextDisabled("file_%02d.txt", i);
  ImGui::End();
  ImGui::PopStyleColor();
}

}  // namespace

int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet window(WIDTH, HEIGHT, "Brisklane dialogs");
  if (!window.ok()) return 1;

  Look look;
  int failures = 0;
  for (Theme theme : {Theme::Dark, Theme::Light}) {
    apply_style(look, theme, 15, 1.0f);
    for (std::uint8_t lang : {std::uint8_t(1), std::uint8_t(0)}) {
      UI_LANG.store(lang);
      for (const Sample& sample : samples(lang == 1)) {
        std::optional<Dialog> dialog = sample.dialog;
        window.frames(look, 5, [&] {
          backdrop();
          show_open_dialog(dialog, {});
        });
        const std::string path = std::string(argv[1]) + "-" + sample.name + (theme == Theme::Dark ? "-dark" : "-light") +
                                 (lang == 1 ? "-en" : "-fr") + ".png";
        if (!window.write_png(path)) ++failures;
      }
    }
  }
  return failures ? 1 : 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
