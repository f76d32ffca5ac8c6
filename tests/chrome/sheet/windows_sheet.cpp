// Draws the sessions bar, the item menu and the help, About and session name windows in a real
// GLFW/OpenGL window, in both themes and both languages, and writes one PNG each.
// Usage: chrome_windows_sheet PREFIX (writes PREFIX-<sample>-<dark|light>-<en|fr>.png; under
// xvfb-run when there is no display).
#include <imgui.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/command_actions.h"
#include "chrome/windows.h"
#include "core/text.h"
#include "support/gl_sheet.h"

namespace bl {

namespace {

// Size of the window and of the backdrop that fills it; the 860 height leaves room for the taller
// dialogs.
constexpr int WIDTH = 1000;
constexpr int HEIGHT = 860;

std::vector<std::optional<TabSession>> sample_sessions() {
  // Nine slots, of which 0, 2 and 3 are filled, so the bar shows used and empty slots, with a gap
  // between used ones.
  std::vector<std::optional<TabSession>> sessions(9);
  const auto session = [](const char* name, const char* saved_at) {
    TabSession s;
    s.name = name;
    s.saved_at = saved_at;
    return s;
  };
  sessions[0] = session("Travail", "03/02/2025 09:14");
  sessions[2] = session("Photos 2024", "28/01/2025 18:40");
  sessions[3] = session("Projets", "01/02/2025 11:02");
  return sessions;
}

TabState sample_tab() {
  TabState tab;
  tab.path = "/home/elodie";
  // The parent row takes index 0 and the archive index 1, the index the simulated right click uses
  // later. Both entries share one folder string.
  PaneEntry parent, archive;
  parent.name = "..";
  parent.folder = std::make_shared<const std::string>(tab.path);
  parent.is_dir = parent.is_parent = true;
  archive.name = "photos.zip";
  archive.folder = parent.folder;
  archive.extension = "zip";
  tab.entries = {parent, archive};
  return tab;
}

// The main window's surface with the sessions bar on top, as the frame step lays it out.
void backdrop(const std::vector<std::optional<TabSession>>& sessions, std::optional<std::size_t> active) {
  const ThemeColors c = current_colors();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(WIDTH, HEIGHT));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, c.background.packed());
  ImGui::Begin("backdrop", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(WIDTH, pt(30)));
  // The two style variables and the colour last until after End and are popped in matching
  // numbers; one left over would leak into the dialogs drawn next.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(8), pt(2)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, c.bar_background.packed());
  // Above the backdrop: a window that cannot come to the front would stay behind it.
  ImGui::Begin("sessions", nullptr, ImGuiWindowFlags_NoDecoration);
  // Collects what the bar asks for and is then dropped, since only the picture matters.
  SessionBarRequests requests;
  sessions_bar(sessions, active, c, requests);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

}  // namespace

// Returns 2 for bad arguments, 1 when the window cannot be made or a PNG cannot be written, and 0
// otherwise.
int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet window(WIDTH, HEIGHT, "Brisklane windows");
  if (!window.ok()) return 1;

  Look look;
  // Declared outside the loops, so one logo slot serves every theme and language.
  std::optional<AboutLogo> logo;
  int failures = 0;
  const auto sessions = sample_sessions();
  for (Theme theme : {Theme::Dark, Theme::Light}) {
    apply_style(look, theme, 15, 1.0f);
    for (std::uint8_t lang : {std::uint8_t(1), std::uint8_t(0)}) {
      // Set before the samples are drawn, since the texts follow the global language; the same
      // value picks the file name's suffix.
      UI_LANG.store(lang);
      bool hide = false;
      DialogBodies bodies;
      // Captures `hide`, the logo and the window by reference, so the bodies must not outlive this
      // pass of the loop.
      bodies.about = [&](DialogOutcome& out) { about_window(out, hide, about_logo(logo, window.textures())); };
      bodies.keyboard_shortcuts = [](DialogOutcome& out) { shortcuts_window(out, command_registry()); };
      bodies.session_name = session_name_dialog;
      struct Sample {
        const char* name;
        std::optional<Dialog> dialog;
        bool menu;
        std::optional<std::size_t> active;
      };
      // Seven samples in two themes and two languages make 28 pictures. The number at the end is
      // the active session slot: 2 marks "Photos 2024", and "bar_none" has none active.
      const std::vector<Sample> samples{
          {"bar", std::nullopt, false, 2},
          {"bar_none", std::nullopt, false, std::nullopt},
          {"item_menu", std::nullopt, true, 0},
          {"about", Dialog{Dialog::About{}}, false, 0},
          {"shortcuts", Dialog{Dialog::KeyboardShortcuts{}}, false, 0},
          {"session_new", Dialog{Dialog::SessionName{"Session 2", 1, true}}, false, 0},
          {"session_rename", Dialog{Dialog::SessionName{"Photos 2024", 2, false}}, false, 0},
      };
      for (const Sample& sample : samples) {
        // A fresh copy for each sample, because the dialog step takes it as state it may change
        // while the sample list is const.
        std::optional<Dialog> dialog = sample.dialog;
        const TabState tab = sample_tab();
        int frame = 0;
        window.frames(look, 5, [&] {
          backdrop(sessions, sample.active);
          if (sample.menu) {
            ImGui::SetNextWindowPos(ImVec2(300, 200));
            ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            ItemEvents events;
            // The right click is reported in the second of the five frames only. The first lays
            // out the window, and the rest draw the menu that the click opened; a click in every
            // frame would ask for it again each time.
            if (frame++ == 1) events.secondary_clicked = 1;
            item_context_menu(Side::Left, tab, {"/home/elodie/photos.zip"}, command_registry(), events);
            ImGui::End();
          }
          show_open_dialog(dialog, bodies);
        }, ImVec2(320, 220));
        // With the prefix "out", the first sample gives "out-bar-dark-en.png".
        const std::string path = std::string(argv[1]) + "-" + sample.name + (theme == Theme::Dark ? "-dark" : "-light") +
                                 (lang == 1 ? "-en" : "-fr") + ".png";
        // A failed write is counted and the loop goes on, so the other pictures are still made.
        if (!window.write_png(path)) ++failures;
      }
    }
  }
  return failures ? 1 : 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
