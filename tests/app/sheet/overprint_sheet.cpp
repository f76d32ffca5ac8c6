// Draws the whole application in a real window at its smallest size (760 x 480) and at
// 1920 x 1080, each with a long delete confirmation, with the command palette open and with a
// paused copy in the progress panel, to look for texts that overprint or leave their frame.
// Usage: app_overprint_sheet PREFIX (writes PREFIX-{760x480,1920x1080}-{delete,palette,paused}.png;
// under xvfb-run when there is no display).
#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/fake_host.h"
#include "app/features/palette.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app/sheet/idle_job.h"
#include "app/sheet/sheet_app.h"
#include "support/gl_sheet.h"
#include "support/temp_dir.h"

namespace bl {

namespace {

QueuedOperation paused_copy(const std::string& home) {
  QueuedOperation copy;
  copy.id = 7;
  copy.kind = OperationKind::Copy;
  copy.label = "Copy to " + home + "/a rather long destination folder/of the backup disk";
  copy.job = idle_job();
  copy.started_at = OpsClock::now() - std::chrono::seconds(40);
  copy.files_total = 1200;
  copy.files_done = 377;
  copy.bytes_total = 40ull << 30;
  copy.bytes_done = 12ull << 30;
  copy.current = home + "/photos/2023/a long file name from the camera IMG_20230412_101500.jpg";
  copy.paused = true;
  return copy;
}

}  // namespace

int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  const std::string prefix = argv[1];
  int failures = 0;
  for (const auto& [width, height] : {std::pair{760, 480}, std::pair{1920, 1080}}) {
    GlSheet sheet(width, height, "Brisklane overprint");
    if (!sheet.ok()) return 1;
    TempDir dir;
    const std::string home = dir.str() + "/home";
    std::filesystem::create_directories(home + "/photos");
    for (int i = 0; i < 30; ++i) std::ofstream(home + "/photos/IMG_2023041" + std::to_string(i) + ".jpg") << "x";
    FakeHost host;
    App app = sheet_app(sheet, host, dir, home);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto shot = [&](const char* name) {
      sheet.frames(*app.look, 6, [&] {
        frame_logic(app);
        frame_ui(app);
      });
      failures += sheet.write_png(prefix + "-" + size + "-" + name + ".png") ? 0 : 1;
    };

    std::vector<std::string> doomed;
    for (int i = 0; i < 2000; ++i)
      doomed.push_back(home + "/photos/a folder with a long name/" + std::to_string(i) + " holiday photo.jpg");
    app.dialog = Dialog{Dialog::DeleteConfirm{std::move(doomed), Side::Left, true}};
    shot("delete");
    app.dialog.reset();

    open_palette(app);
    shot("palette");
    app.features.palette->state.reset();

    app.ops.queue.push_back(paused_copy(home));
    shot("paused");
  }
  return failures ? 1 : 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
