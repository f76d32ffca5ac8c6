// Draws the editor window with the find-and-replace bar open, its too-large screen, a long line
// wrapped with a selection, and the question asked when the program closes with unsaved
// changes, in a real GLFW/OpenGL window, and writes one PNG each.
// Usage: editor_sheet PREFIX (writes PREFIX-<sample>.png; under xvfb-run when there is no display).
#include <imgui.h>

#include <cstdio>
#include <string>

#include "core/text.h"
#include "editor/ui/editor_ui.h"
#include "support/gl_sheet.h"

namespace bl {

namespace {

EditorState find_sample() {
  EditorState s;
  s.title = "notes.txt";
  s.subtitle = "/home/elodie/projets";
  s.buffer = "Brisklane notes\n\n- check the backup of photos\n- send the photos to Anne\n\tphotos 2024: done\n";
  s.document = TextDocument{.mixed = true, .line_ending = LineEnding::CrLf, .encoding = TextEncoding::Utf8Bom};
  s.dirty = true;
  s.find_shown = s.replace_shown = true;
  s.find_query = "photos";
  s.replace_text = "pictures";
  find_matches(s);
  return s;
}

// A long line wrapped at the area's width, with a selection across two of its rows.
EditorState wrap_sample() {
  EditorState s;
  s.title = "release-notes.md";
  s.subtitle = "/home/elodie/projets/brisklane";
  s.buffer =
      "# Release notes\n\n"
      "The editor now draws only the lines in view, so an eight-megabyte log scrolls and types as quickly as a "
      "short note; a line longer than the window is broken at the last blank that fits and carries on in the next "
      "row, under the same line number, and very long words are cut where the edge falls.\n"
      "\tTabs keep their stops.\n"
      "Short line.\n";
  s.document = TextDocument{.line_ending = LineEnding::Lf, .encoding = TextEncoding::Utf8};
  const std::size_t from = s.buffer.str().find("a line longer"), to = s.buffer.str().find("under the same");
  s.area.selection = {from, to};
  s.focus_text = true;
  return s;
}

int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet window(1000, 720, "Brisklane editor");
  if (!window.ok()) return 1;
  Look look;
  apply_style(look, Theme::Dark, 15, 1.0f);
  UI_LANG.store(1);
  EditorState big;
  big.title = "server.log";
  big.content = EditorContent::TooLarge;
  big.too_large_size = 9000000;
  EditorState quitting = find_sample();
  quitting.find_shown = false;
  quitting.quit_prompt = true;
  int failures = 0;
  for (auto [name, sample] : {std::pair{"find_replace", find_sample()}, std::pair{"too_large", big},
                              std::pair{"wrap_selection", wrap_sample()}, std::pair{"quit", quitting}}) {
    window.frames(look, 6, [&] {
      ImGui::SetNextWindowPos(ImVec2(40, 30), ImGuiCond_Always);
      EditorRequests requests;
      show_editor_window(sample, requests);
    });
    if (!window.write_png(std::string(argv[1]) + "-" + name + ".png")) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
