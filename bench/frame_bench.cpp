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
#include "core/host.h"

namespace bl {

namespace {

constexpr int FRAMES = 300;
constexpr int RUNS = 5;

using Clock = std::chrono::steady_clock;

struct NullHost final : FrameHost {
  void repaint_now() override {}
  void repaint_after(std::chrono::milliseconds) override {}
  WindowInfo window_info() const override { return {}; }
  void set_inner_size(float, float) override {}
  void set_outer_position(float, float) override {}
};

struct NullTextures final : TextureFactory {
  std::uintptr_t next = 1;
  Texture create_rgba(std::span<const unsigned char>, int w, int h) override { return {next++, w, h}; }
  void destroy(const Texture&) override {}
};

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

void frame(App& app) {
  prepare_fonts(app);
  ImGui::NewFrame();
  frame_ui(app);
  ImGui::Render();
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
  for (int i = 0; i < 30; ++i) frame(app);  // warm: atlas, icons, scroll
  double best = 1e9;
  for (int run = 0; run < RUNS; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < FRAMES; ++i) frame(app);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count() / FRAMES);
  }
  return best;
}

}  // namespace

int program_main() {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "brisklane_frame_bench";
  std::filesystem::create_directories(home);
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1600, 1000);
  io.DeltaTime = 1.0f / 60.0f;

  NullHost host;
  NullTextures textures;
  AppContext app_context;
  app_context.host = &host;
  app_context.textures = &textures;
  app_context.store.folders = UserFolders{home.string(), (home / "config").string(), (home / "data").string(),
                                          (home / "cache").string(), std::nullopt};
  AppConfig config = default_config(app_context.store.folders);
  config.hide_about_on_startup = true;
  {
    App app = create_app(std::move(app_context), std::move(config), std::nullopt);
    const double many = frame_ms(app, 100'000);
    const double few = frame_ms(app, 100);
    std::printf("frame UI step, both panes on 100,000 rows: %.3f ms\n", many);
    std::printf("frame UI step, both panes on 100 rows:     %.3f ms\n", few);
    std::printf("ratio: %.2fx (target at most 1.5x)\n", many / few);
  }
  ImGui::DestroyContext(context);
  std::filesystem::remove_all(home);
  return 0;
}

}  // namespace bl

int main() { return bl::program_main(); }
