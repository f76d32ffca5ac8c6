// For the frame benches: an App without a window (ImGui without a renderer) in a temporary home,
// its frame UI step, and the median time of a frame.
#pragma once
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "bench_support.h"
#include "core/host.h"

namespace bl {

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

inline void bench_frame(App& app) {
  prepare_fonts(app);
  ImGui::NewFrame();
  frame_ui(app);
  ImGui::Render();
}

// The milliseconds of a frame in each setup (median, fastest and slowest run) over `rounds`
// rounds in which the setups take turns (the first to run moves on by one each round): a run
// applies its setup, draws 30 frames to settle, then times `frames` frames, each after
// `before_frame` (input, say).
inline std::vector<RunTimes> alternating_frame_times(App& app, int rounds, int frames,
                                                     const std::vector<std::function<void(App&)>>& setups,
                                                     const std::function<void()>& before_frame = {}) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> times(setups.size());
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < setups.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % setups.size();
      setups[i](app);
      for (int frame = 0; frame < 30; ++frame) bench_frame(app);
      const auto start = Clock::now();
      for (int frame = 0; frame < frames; ++frame) {
        if (before_frame) before_frame();
        bench_frame(app);
      }
      times[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames);
    }
  std::vector<RunTimes> out;
  for (const std::vector<double>& t : times)
    out.push_back(run_times(t));
  return out;
}

// Runs `body` with an App on a 1600 x 1000 display whose home is a fresh temporary folder
// named `name`, removed afterwards.
inline void with_headless_app(const std::string& name, const std::function<void(App&, const std::filesystem::path&)>& body) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / name;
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
    body(app, home);
  }
  ImGui::DestroyContext(context);
  std::filesystem::remove_all(home);
}

}  // namespace bl
