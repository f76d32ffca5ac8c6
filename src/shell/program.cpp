#include "shell/program.h"

#include <imgui.h>

#include <cstdio>
#include <memory>

#include "briskops/briskops.h"
#include "config/config.h"
#include "core/text.h"

namespace {

// Until the application record exists, the creator builds this placeholder: an empty frame
// and an exit hook that writes the configuration back.
struct PlaceholderApp {
  AppConfig config;
  ConfigStore store;
  std::optional<std::string> start_path;
};

AppHooks create_placeholder(PlaceholderApp app) {
  auto state = std::make_shared<PlaceholderApp>(std::move(app));
  AppHooks hooks;
  hooks.ui = [](FrameHost&) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::Begin("###main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::End();
  };
  hooks.on_exit = [state] { save_config(state->config, state->store); };
  return hooks;
}

}  // namespace

int run_program(const std::vector<std::string>& args, const RunLimits& limits) {
  ConfigStore store = system_config_store();
  AppConfig config = load_config(store);
  const auto lang = static_cast<std::uint8_t>(config.lang);
  UI_LANG.store(lang, std::memory_order_relaxed);
  OPS_LANG.store(lang, std::memory_order_relaxed);
  std::optional<std::string> start_path = pick_start_path(args);

  WindowOptions options;
  const auto [width, height] = effective_window_size(config);
  options.width = width;
  options.height = height;
  options.icon = app_icon();

  AppCreator creator = [config = std::move(config), store = std::move(store),
                        start_path = std::move(start_path)](FrameHost&) mutable {
    return create_placeholder(PlaceholderApp{std::move(config), std::move(store), std::move(start_path)});
  };
  const Status status = run_framework(options, std::move(creator), limits);
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().c_str());
    return 1;
  }
  return 0;
}
