// Runs the frame UI step headless (ImGui without a renderer) with the editor open on an 8 MiB
// document, then on an 8 KiB one, and prints the ratio of the frame times.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/editor_actions.h"
#include "core/host.h"

namespace bl {

namespace {

constexpr int FRAMES = 60;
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

void frame(App& app) {
  prepare_fonts(app);
  ImGui::NewFrame();
  frame_ui(app);
  ImGui::Render();
}

// Best time of one frame, in milliseconds, with the editor open on a text of `bytes` bytes
// (lines of 64 characters), the cursor in the text area as after opening.
double frame_ms(App& app, const std::filesystem::path& folder, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += std::string(63, 'a' + static_cast<char>(text.size() / 64 % 26)) + "\n";
  text.resize(bytes);
  const std::filesystem::path file = folder / ("doc_" + std::to_string(bytes) + ".txt");
  { std::FILE* f = std::fopen(file.c_str(), "wb"); std::fwrite(text.data(), 1, text.size(), f); std::fclose(f); }
  app.text_editor.reset();
  open_editor(app, EditOrigin{}, file.string(), file.filename().string(), folder.string(), std::nullopt);
  if (!app.text_editor) return -1;
  for (int i = 0; i < 30; ++i) frame(app);  // warm: atlas, icons, the field's first activation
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
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "brisklane_editor_bench";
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
    const double big = frame_ms(app, home, 8u << 20);
    const double small = frame_ms(app, home, 8u << 10);
    std::printf("frame UI step, editor on an 8 MiB document: %.3f ms\n", big);
    std::printf("frame UI step, editor on an 8 KiB document: %.3f ms\n", small);
    std::printf("ratio: %.2fx (target at most 4x)\n", big / small);
  }
  ImGui::DestroyContext(context);
  std::filesystem::remove_all(home);
  return 0;
}

}  // namespace bl

int main() { return bl::program_main(); }
