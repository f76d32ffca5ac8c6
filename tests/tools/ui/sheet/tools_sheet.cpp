// The batch rename dialog with a preview and a conflict, the search window with results, the
// compare window over two real trees and the disk usage window over a generated tree, in a real
// GLFW/OpenGL window in both themes; one PNG each.
// Usage: tools_sheet PREFIX (under xvfb-run when there is no display).
#include <atomic>
#include <imgui.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text.h"
#include "support/gl_sheet.h"
#include "tools/ui/tools_ui.h"
#include "tools/compare_settled.h"

namespace bl {

namespace {

constexpr int WIDTH = 1000;
constexpr int HEIGHT = 700;

// A folder of holiday photos; "IMG_4102 (copy).jpg" will land on an existing name.
std::string sample_folder() {
  // An array and not a pointer to the literal, because mkdtemp writes the real name over the X's.
  // main removes the folder at the end.
  char pattern[] = "/tmp/tools_sheet_XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  for (const char* name : {"IMG_4101.jpg", "IMG_4102.jpg", "IMG_4102 (copy).jpg", "notes.", "Été à Noirmoutier.png"})
    std::ofstream(folder + "/" + name) << name;
  std::filesystem::create_directory(folder + "/Trip.2024");
  return folder;
}

bl::BatchRenameForm rename_form(const std::string& folder) {
  bl::RenameItems items;
  for (const char* name : {"IMG_4101.jpg", "IMG_4102.jpg", "IMG_4102 (copy).jpg", "notes.", "Été à Noirmoutier.png", "Trip.2024"})
    items.paths.push_back(folder + "/" + name);
  bl::BatchRenameForm form = bl::new_batch_rename(std::move(items), bl::Side::Left);
  // The regex receives \(copy\) after a space: the escaped parentheses match themselves instead of
  // forming a group.
  form.options.find = " \\(copy\\)";
  form.options.use_regex = true;
  form.options.name_case = bl::NameCase::Title;
  const std::atomic<bool> running{false};
  // The plan is computed right here and installed before the first frame, so the dialog is drawn
  // with its preview and conflict already filled in.
  bl::install_plan(form, form.options, *bl::plan_batch_rename(*form.items, form.options, running));
  return form;
}

// Filled by hand with no search behind it, so the picture does not depend on timing.
bl::SearchState search_state(const std::string& folder) {
  bl::SearchState state = bl::new_search_state(folder);
  state.content_text = "TODO";
  state.files = 412;
  state.folders = {{0, folder}, {0, "src"}};
  // Nine rows are listed below, so the line tells of 125000 - 9 = 124991 more. Their line numbers
  // run from 40 to 96 in steps of 7.
  state.hits = 125000;  // more than the list keeps: the count line says how many more
  for (int i = 0; i < 9; ++i)
    state.results.push_back({1, "module_" + std::to_string(i) + ".cpp", static_cast<std::uint32_t>(40 + 7 * i),
                             "// TODO: keep the cursor on the renamed entry " + std::to_string(i)});
  return state;
}

// Two trees that differ in each way a compare tells apart.
std::pair<std::string, std::string> compare_trees(const std::string& folder) {
  const std::string left = folder + "/Photos", right = folder + "/Backup";
  // Creates the parent folders as needed and truncates a file that is already there, which lets a
  // later call replace what an earlier one wrote.
  const auto put = [](const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << content;
  };
  for (const std::string& root : {left, right}) {
    put(root + "/2024/IMG_4101.jpg", std::string(183'412, 'a'));
    put(root + "/2024/notes.txt", "Été à Noirmoutier");
    put(root + "/readme.md", "same size");
  }
  // Under one name, 2048 bytes on the left and 1536 on the right: a difference that the size alone
  // shows. The next two files exist on one side only.
  put(left + "/2024/IMG_4102.jpg", std::string(2'048, 'b'));
  put(right + "/2024/IMG_4102.jpg", std::string(1'536, 'b'));
  put(left + "/2024/raw/IMG_4103.cr3", std::string(24'117'248, 'c'));
  put(right + "/old/IMG_3999.jpg", std::string(512, 'd'));
  // Replaces the right copy written by the loop with nine other bytes, so the two readme.md files
  // differ in content but not in length.
  put(right + "/readme.md", "SAME SIZE");
  // Both files get the same time, after their last write since writing would change it again. With
  // equal size and time, only hashing can tell them apart, which is what the second compare
  // picture is for.
  const struct timespec times[2] = {{1'717'243'200, 0}, {1'717'243'200, 0}};
  for (const std::string& root : {left, right}) ::utimensat(AT_FDCWD, (root + "/readme.md").c_str(), times, 0);
  return {left, right};
}

// A small project tree of several kinds of files, scanned for real.
bl::DiskUsageState disk_usage_state(const std::string& folder) {
  const char* kinds[] = {"mp4", "jpg", "pdf", "txt", "zip", "cpp", "png", "iso"};
  for (int d = 0; d < 6; ++d)
    for (int f = 0; f < 4 + d * 3; ++f) {
      // Every third file, from f = 0, goes one level deeper. The six folders get 4, 7, 10, 13, 16
      // and 19 files, and the sizes stay between 3000 and 252999 bytes: d = 5, f = 18 gives
      // 1197000 % 250000 + 3000 = 200000.
      const std::string dir = folder + "/usage/folder_" + std::to_string(d) + (f % 3 == 0 ? "/nested" : "");
      std::filesystem::create_directories(dir);
      std::ofstream(dir + "/item_" + std::to_string(f) + "." + kinds[(d + f) % 8])
          << std::string(static_cast<std::size_t>((f + 1) * (d + 2) * 9000 % 250000 + 3000), 'x');
    }
  std::ofstream(folder + "/usage/README") << std::string(90000, 'r');
  auto [sender, receiver] = bl::channel<bl::DiskUsageEvent>();
  const std::atomic<bool> cancel{false};
  // The scan runs on this thread while the state is being built, so its tree is there from the
  // first frame and no event has to be polled. Repeated calls write the same files again, and the
  // folder stays as it was.
  bl::DiskUsageState state{std::move(receiver), std::make_shared<std::atomic<bool>>(false), folder + "/usage", {},
                           bl::scan_disk_usage(folder + "/usage", sender, cancel), 0, 0, false, {}};
  return state;
}

}  // namespace

}  // namespace bl

using namespace bl;

// Returns 2 for wrong arguments, and 1 when the window cannot be made or a picture cannot be
// written. A failed picture is only counted, so the others are still made.
int main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet window(WIDTH, HEIGHT, "Brisklane tools");
  if (!window.ok()) return 1;
  const std::string folder = sample_folder();
  Look look;
  int failures = 0;
  for (Theme theme : {Theme::Dark, Theme::Light}) {
    apply_style(look, theme, 15, 1.0f);
    // Two themes by two languages by three windows make 12 pictures here; the compare loop adds 4.
    for (std::uint8_t lang : {std::uint8_t(1), std::uint8_t(0)}) {
      UI_LANG.store(lang);
      const std::string suffix = std::string(theme == Theme::Dark ? "-dark" : "-light") + (lang == 1 ? "-en" : "-fr");
      std::optional<Dialog> dialog = Dialog{Dialog::BatchRename{rename_form(folder)}};
      DialogBodies bodies;
      bodies.batch_rename = bl::batch_rename_window;
      // Several frames before the picture, because ImGui sizes windows and tables from what it
      // measured in earlier frames.
      window.frames(look, 5, [&] { show_open_dialog(dialog, bodies); });
      if (!window.write_png(std::string(argv[1]) + "-batch_rename" + suffix + ".png")) ++failures;
      bl::SearchState state = search_state(folder);
      window.frames(look, 5, [&] {
        // The requests are made anew in each frame and dropped, so nothing the window asks for is
        // carried out.
        bl::SearchRequests requests;
        bl::search_window(state, requests, false);
      });
      if (!window.write_png(std::string(argv[1]) + "-search" + suffix + ".png")) ++failures;
      const bl::DiskUsageState usage = disk_usage_state(folder);
      window.frames(look, 5, [&] {
        bl::DiskUsageRequests requests;
        bl::disk_usage_window(usage, requests);
      });
      if (!window.write_png(std::string(argv[1]) + "-disk_usage" + suffix + ".png")) ++failures;
    }
  }
  // Built once for both themes: nothing below copies or deletes a file, so the second pass
  // compares the same trees.
  const auto [left, right] = compare_trees(folder);
  for (Theme theme : {Theme::Dark, Theme::Light}) {
    apply_style(look, theme, 15, 1.0f);
    UI_LANG.store(theme == Theme::Dark ? 1 : 0);
    bl::CompareState state = bl::open_compare_state(left, right);
    // Has to come before entries[1] is touched, since the entries come from the scan.
    bl::compare_settled(state);
    state.show_identical = true;
    state.entries[1].action = bl::SyncAction::LeftToRight;
    // Captures state by reference, so the second call draws it with the new criterion and the
    // hashes.
    const auto draw = [&] {
      bl::CompareRequests requests;
      bl::compare_window(state, requests);
    };
    const std::string suffix = theme == Theme::Dark ? "-dark-en" : "-light-fr";
    window.frames(look, 5, draw);
    if (!window.write_png(std::string(argv[1]) + "-compare" + suffix + ".png")) ++failures;
    state.criterion = bl::CompareCriterion::Sha256;
    bl::start_compare_hashing(state);
    bl::compare_settled(state);
    window.frames(look, 5, draw);
    if (!window.write_png(std::string(argv[1]) + "-compare-sha256" + suffix + ".png")) ++failures;
  }
  // Takes the usage tree and both compared trees along, as they were all made under this folder.
  std::filesystem::remove_all(folder);
  return failures ? 1 : 0;
}
