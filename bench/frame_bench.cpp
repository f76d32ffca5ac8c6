// Runs the frame UI step headless (ImGui without a renderer) with both panes showing a tab of
// 100,000 rows, then a tab of 100 rows, and prints the ratio of the frame times: drawing is
// clipped to the rows in view, so the long listing should cost about the same.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "core/format.h"
#include "headless_app.h"

namespace bl {

namespace {

constexpr int FRAMES = 300;
constexpr int RUNS = 5;

// A listing of `count` files, as a local folder gives it (".." first).
std::vector<PaneEntry> rows(std::size_t count) {
  static const std::string extensions[] = {"jpg", "pdf", "mp3", "csv", "txt"};
  std::vector<PaneEntry> out;
  out.reserve(count + 1);
  PaneEntry parent;
  parent.name.assign(2, '.');  // "..", said so to spare GCC 12 a false -Wrestrict
  parent.path = "/";
  parent.is_dir = parent.is_parent = true;
  out.push_back(parent);
  for (std::size_t i = 0; i < count; ++i) {
    PaneEntry e;
    e.extension = extensions[i % 5];
    e.name = "file_" + std::to_string(100000 + i) + "." + e.extension;
    e.path = "/bench/" + e.name;
    e.size = i * 977;
    e.modified = filetime_from_unix(1700000000 + static_cast<std::int64_t>(i), 0);
    out.push_back(std::move(e));
  }
  return out;
}

// Best time of one frame, in milliseconds, with both panes on `count` rows.
double frame_ms(App& app, std::size_t count) {
  for (Side side : {Side::Left, Side::Right}) {
    TabState& tab = active_tab_mut(pane(app, side));
    tab.entries = rows(count);
    tab.totals = listing_totals(tab.entries);
    tab.cursor = count / 2;  // mid-list: the table scrolls there once
    tab.scroll_to_cursor = true;
  }
  return best_frame_ms(app, FRAMES, RUNS);
}

}  // namespace

int program_main() {
  with_headless_app("brisklane_frame_bench", [](App& app, const std::filesystem::path&) {
    const double many = frame_ms(app, 100'000);
    const double few = frame_ms(app, 100);
    std::printf("frame UI step, both panes on 100,000 rows: %.3f ms\n", many);
    std::printf("frame UI step, both panes on 100 rows:     %.3f ms\n", few);
    std::printf("ratio: %.2fx (target at most 1.5x)\n", many / few);
  });
  return 0;
}

}  // namespace bl

int main() { return bl::program_main(); }
