// Owns: the GUI framework (GLFW window, OpenGL 3 renderer, Dear ImGui frame loop), the
// program's start-up steps and the screenshot runner.
// Does not: hold application state; the application comes in through AppHooks.
#pragma once
#include <chrono>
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

// How the frame loop waits before its next frame: the loop never spins and never oversleeps.
// Frames come at most once a display refresh: input that comes faster is gathered into the next
// one, while the first input after a quiet spell is drawn at once.
using LoopClock = std::chrono::steady_clock;
struct LoopWait {
  enum class Kind { Poll, Forever, Until };  // draw at once; until an event; until `until` or an event
  Kind kind = Kind::Forever;
  LoopClock::time_point until{};
};
struct LoopWake {
  bool frame_at_once = false;  // a frame the window will not show (held back) or one counted by the caller
  bool frames_owed = false;    // input still settling, or key transitions queued: paced
  bool input = false;          // the window system delivered input since the last frame: paced
  bool repaint_now = false;    // asked by another thread (a worker's message): paced
  bool continuous = false;     // asked during a frame: paced
  std::optional<LoopClock::time_point> deadline = {};  // the earliest delayed repaint
  LoopClock::time_point last_frame{};
};
// The input the window system delivered while the loop waited.
struct WakeInput {
  bool key_press = false;
  bool key_release = false;
  bool wheel = false;  // the wheel turned: ImGui scrolls in the frame that reads it
  bool other = false;  // pointer, buttons, text, focus
  // A mouse button pressed, then released within the same wait (a quick tap): ImGui reads the
  // press in one frame and the release in the next, so what the click did shows only in a third.
  bool button_press = false;
  bool whole_click = false;
  bool any() const { return key_press || key_release || wheel || other; }
};
// The frames owed after the one about to be drawn, `owed` being what was owed before the wait.
// Input needs a frame to settle (hover, a button's release) after the one that reads it; a wake
// that only releases keys or turns the wheel needs none (its one frame hands ImGui all of it),
// and neither does a wake without input (a request, a delayed repaint): the loop owes a further
// frame only when ImGui left that frame unsettled (a scroll asked for, a window measuring itself).
int frames_owed_after(int owed, const WakeInput& input);

// The display's refresh, to which frames are paced even without vsync.
inline constexpr auto FRAME_INTERVAL = std::chrono::microseconds(16'667);
LoopWait plan_wait(const LoopWake& wake, LoopClock::time_point now);

// Creates the window, the renderer and the ImGui context, calls `creator` once, runs the
// frame loop until the window closes, then calls the exit hook.
Status run_framework(const WindowOptions& options, AppCreator creator, const RunLimits& limits = {});

// The first argument (after the program's name) naming an existing object, links followed.
std::optional<std::string> pick_start_path(const std::vector<std::string>& args);

// Whether `folder` (or, while it is not there yet, the folder it would be made in) can take a
// file the size of Mesa's shader cache index, which Mesa maps: on a full disk it dies of SIGBUS.
bool takes_shader_cache(const std::string& folder);
// Before the window: Mesa's shader cache off (MESA_SHADER_CACHE_DISABLE) where the folder it
// would use (MESA_SHADER_CACHE_DIR, else the user's cache folder `cache`) cannot take it.
void keep_shader_cache_off_a_full_disk(const std::optional<std::string>& cache);

// The embedded application icon, decoded; none when decoding fails.
std::optional<RgbaImage> app_icon();

}  // namespace bl
