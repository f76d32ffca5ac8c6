// Draws the whole application in a real window after a new folder made on the disk's worker
// (the cursor on it) and after its undo (the status line), to look at both as a user would.
// Usage: app_disk_task_sheet PREFIX (writes PREFIX-made.png and PREFIX-undone.png; under
// xvfb-run when there is no display).
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/copy_paste.h"
#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app/sheet/sheet_app.h"
#include "support/step_until.h"
#include "app/undo.h"
#include "support/wait.h"

namespace bl {

int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  const std::string prefix = argv[1];
  GlSheet sheet(1280, 720, "Brisklane disk tasks");
  if (!sheet.ok()) return 1;
  TempDir dir;
  const std::string home = dir.str() + "/home";
  std::filesystem::create_directories(home);
  for (const char* name : {"alpha.txt", "beta.txt", "zeta.txt"}) std::ofstream(home + "/" + name) << "x";
  FakeHost host;
  App app = sheet_app(sheet, host, dir, home, home);
  int failures = 0;
  const auto shot = [&](const char* name) {
    const auto frame = [&] {
      sheet.frames(*app.look, 1, [&] {
        frame_logic(app);
        frame_ui(app);
      });
    };
    step_until([&] { return app.disk_tasks.pending.empty(); }, frame);
    sheet.frames(*app.look, 30, [&] {
      frame_logic(app);
      frame_ui(app);
    });
    failures += sheet.write_png(prefix + "-" + name + ".png") ? 0 : 1;
  };
  shot("start");
  apply_file_op(app, {FileOpRequest::NewFolder{"made", Side::Left}});
  shot("made");
  undo_last(app);
  shot("undone");
  return failures;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
