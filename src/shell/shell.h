// Owns: the GUI framework (GLFW window, OpenGL 3 renderer, Dear ImGui frame loop), the
// program's start-up steps and the screenshot runner.
// Does not: hold application state; the application comes in through AppHooks.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/result.h"
#include "view/view.h"

namespace bl {

struct WindowOptions {
  std::string title = "Brisklane Light";
  std::string app_name = "Brisklane";
  float width = 1440;
  float height = 880;
  float min_width = 760;
  float min_height = 480;
  std::optional<RgbaImage> icon;
};

// For the screenshot tool and tests: stop after a number of frames and save the last one.
struct RunLimits {
  int max_frames = 0;  // 0: until the window closes
  std::string screenshot_png;
};

using AppCreator = std::function<AppHooks(FrameHost&)>;

// Creates the window, the renderer and the ImGui context, calls `creator` once, runs the
// frame loop until the window closes, then calls the exit hook.
Status run_framework(const WindowOptions& options, AppCreator creator, const RunLimits& limits = {});

// The first argument (after the program's name) naming an existing object, links followed.
std::optional<std::string> pick_start_path(const std::vector<std::string>& args);

// The embedded application icon, decoded; none when decoding fails.
std::optional<RgbaImage> app_icon();

}  // namespace bl
