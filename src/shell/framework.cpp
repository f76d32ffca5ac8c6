#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "platform/exit_signals.h"
#include "shell/display_lost.h"
#include "shell/kept_frame.h"
#include "shell/shell.h"
#include "shell/xdnd.h"
#include "view/keys.h"

namespace bl {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int MAX_SETTLING_FRAMES = 4;
// Start-up frames left undrawn at most, so that one that never settles still shows.
constexpr int MAX_HELD_BACK_FRAMES = 8;
// What the smallest window leaves of the monitor's work area: the first frame's fit keeps 8
// pixels free on each side, and a window manager adds its frame.
constexpr int WORK_AREA_ROOM = 64;

std::string glfw_error_text;

void remember_glfw_error(int code, const char* text) {
  glfw_error_text = std::string(text ? text : "unknown GLFW error") + " (" + std::to_string(code) + ")";
}

KeyInput* key_input = nullptr;
WakeInput wake_input;

void queue_glfw_key(GLFWwindow*, int key, int, int action, int) {
  if (!key_input || action == GLFW_REPEAT) return;
  queue_key(*key_input, key, action == GLFW_PRESS);
  (action == GLFW_PRESS ? wake_input.key_press : wake_input.key_release) = true;
}
void queue_glfw_character(GLFWwindow*, unsigned character) {
  if (!key_input) return;
  queue_character(*key_input, character);
  wake_input.other = true;
}

// Installed before ImGui's backend, which calls them before its own (it has no motion callback).
void seen_button(GLFWwindow*, int, int action, int) {
  wake_input.other = true;
  if (action == GLFW_PRESS) wake_input.button_press = true;
  else if (wake_input.button_press) wake_input.whole_click = true;
}
void seen_motion(GLFWwindow*, double, double) { wake_input.other = true; }
void seen_wheel(GLFWwindow*, double, double) { wake_input.wheel = true; }
void seen_flag(GLFWwindow*, int) { wake_input.other = true; }  // focus, pointer entering or leaving
// Uncovered, resized or closed: drawn (and the close looked at) even when the wake came with a
// request that only plans the wait again.
void seen_window(GLFWwindow*) { wake_input.other = true; }
void seen_resize(GLFWwindow*, int, int) { wake_input.other = true; }  // no exposure comes when it shrinks
bool window_exposed = true;  // the window system lost what the window showed
// As the window manager last said; asking the window system is a round trip each time.
bool window_iconified = false;
void seen_iconify(GLFWwindow*, int iconified) { window_iconified = iconified == GLFW_TRUE; }
void seen_refresh(GLFWwindow* window) {
  window_exposed = true;
  seen_window(window);
}

class GlfwHost final : public FrameHost {
 public:
  explicit GlfwHost(GLFWwindow* window) : window_(window) {}

  void repaint_now() override {
    // During a frame the loop is about to plan its wait: no event needed, and pacing applies.
    if (std::this_thread::get_id() == ui_thread_) {
      continuous_ = true;
      return;
    }
    wake_now_.store(true, std::memory_order_relaxed);
    glfwPostEmptyEvent();
  }

  void close_window() override { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

  void repaint_after(std::chrono::milliseconds delay) override {
    // Another thread wakes a waiting loop only to shorten its wait; the UI thread never needs to.
    if (set_earlier(deadline_, delay)) replan();
  }

  WindowInfo window_info() const override {
    WindowInfo info;
    info.minimized = window_iconified;
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window_, &x, &y);
    glfwGetWindowSize(window_, &w, &h);
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
    info.outer_rect = Rect{float(x - left), float(y - top), float(w + left + right), float(h + top + bottom)};
    info.inner_rect = Rect{float(x), float(y), float(w), float(h)};
    float scale = 1;
    glfwGetWindowContentScale(window_, &scale, nullptr);
    if (std::isfinite(scale) && scale > 0) info.content_scale = scale;
    if (GLFWmonitor* monitor = monitor_of_window()) {
      int mx = 0, my = 0, mw = 0, mh = 0;
      glfwGetMonitorWorkarea(monitor, &mx, &my, &mw, &mh);
      info.monitor_work_area = Rect{float(mx), float(my), float(mw), float(mh)};
    }
    return info;
  }

  bool window_hidden() const override { return window_iconified; }  // X11 reports no occlusion

  void set_inner_size(float width, float height) override {
    glfwSetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
  }

  std::optional<std::uintptr_t> window_handle() const override { return reinterpret_cast<std::uintptr_t>(window_); }

  Result<FileDragOutcome> drag_files(std::uintptr_t window, const std::vector<std::string>& paths) override {
    if (window != reinterpret_cast<std::uintptr_t>(window_)) return fail("unsupported window handle");
    return xdnd_drag_files(window_, paths);
  }

  void set_outer_position(float x, float y) override {
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
    glfwSetWindowPos(window_, static_cast<int>(x) + left, static_cast<int>(y) + top);
  }

  void check_after(std::chrono::milliseconds delay) override {
    if (set_earlier(check_deadline_, delay)) replan();
  }

  // Waits for events, a repaint request, the nearest delayed repaint or a held key's next
  // repeat; never spins. Input, owed frames and another thread's requests wait for their paced
  // moment: a wheel turned or a worker reporting a thousand times a second still gets one frame
  // a display refresh. A logic-only look due before any of them ends the wait without a frame
  // (Woke::Check).
  enum class Woke { Draw, Check };
  struct Owed {
    bool at_once = false;  // not paced: a frame held back or counted
    bool paced = false;
  };
  Woke wait(Owed owed, std::optional<Clock::time_point> key_repeat) {
    for (;;) {
      LoopWake wake;
      wake.frame_at_once = owed.at_once;
      wake.frames_owed = owed.paced;
      wake.input = wake_input.any();
      wake.repaint_now = wake_now_.load(std::memory_order_relaxed);
      wake.continuous = continuous_;
      wake.deadline = key_repeat;
      if (const auto deadline = deadline_.load(std::memory_order_relaxed); deadline != 0) {
        const Clock::time_point asked{Clock::duration(deadline)};
        wake.deadline = std::min(wake.deadline.value_or(asked), asked);
      }
      wake.last_frame = last_frame_;
      const LoopWait plan = plan_wait(wake, Clock::now());
      if (plan.kind == LoopWait::Kind::Poll) {
        glfwPollEvents();
        break;
      }
      if (const auto check = check_deadline_.load(std::memory_order_relaxed); check != 0) {
        const Clock::time_point at{Clock::duration(check)};
        if (plan.kind == LoopWait::Kind::Forever || at < plan.until) {
          const auto left = at - Clock::now();
          if (left > Clock::duration::zero()) glfwWaitEventsTimeout(std::chrono::duration<double>(left).count());
          else glfwPollEvents();
          if (Clock::now() < at) continue;  // woke before it: plan again (input waits for its pace)
          auto current = check;
          check_deadline_.compare_exchange_strong(current, 0, std::memory_order_relaxed);
          return Woke::Check;
        }
      }
      if (plan.kind == LoopWait::Kind::Forever) {
        glfwWaitEvents();
      } else {
        const auto left = plan.until - Clock::now();
        if (left > Clock::duration::zero()) glfwWaitEventsTimeout(std::chrono::duration<double>(left).count());
        else glfwPollEvents();
      }
      // The planned time or a wake for none of these: draw. Input or a request (an empty event, a
      // frame asked for or a deadline moved): plan again, so input gathers until its paced moment
      // and a worker's look draws nothing.
      const bool due = plan.kind == LoopWait::Kind::Until && Clock::now() >= plan.until;
      const bool replanned = replan_.exchange(false, std::memory_order_relaxed);
      if (due || !(wake_input.any() || wake_now_.load(std::memory_order_relaxed) || replanned)) break;
    }
    wake_now_.store(false, std::memory_order_relaxed);
    continuous_ = false;
    last_frame_ = Clock::now();
    const auto now = last_frame_.time_since_epoch().count();
    auto current = deadline_.load(std::memory_order_relaxed);
    while (current != 0 && current <= now &&
           !deadline_.compare_exchange_weak(current, 0, std::memory_order_relaxed)) {
    }
    // A frame runs the logic too: a look due by now is done by it.
    current = check_deadline_.load(std::memory_order_relaxed);
    while (current != 0 && current <= now &&
           !check_deadline_.compare_exchange_weak(current, 0, std::memory_order_relaxed)) {
    }
    return Woke::Draw;
  }

 private:
  GLFWmonitor* monitor_of_window() const {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    if (count == 0) return nullptr;
    int wx = 0, wy = 0;
    glfwGetWindowPos(window_, &wx, &wy);
    for (int i = 0; i < count; ++i) {
      int mx = 0, my = 0;
      glfwGetMonitorPos(monitors[i], &mx, &my);
      const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
      if (mode && wx >= mx && wx < mx + mode->width && wy >= my && wy < my + mode->height) return monitors[i];
    }
    return monitors[0];
  }

  // From another thread: the waiting loop plans its wait again (it draws only when that says so).
  void replan() {
    if (std::this_thread::get_id() == ui_thread_) return;
    replan_.store(true, std::memory_order_relaxed);
    glfwPostEmptyEvent();
  }

  // The deadline becomes now + `delay` unless an earlier one is set; true when it moved.
  static bool set_earlier(std::atomic<Clock::rep>& deadline, std::chrono::milliseconds delay) {
    const auto when = (Clock::now() + delay).time_since_epoch().count();
    auto current = deadline.load(std::memory_order_relaxed);
    bool earlier = false;
    while ((current == 0 || when < current) &&
           !(earlier = deadline.compare_exchange_weak(current, when, std::memory_order_relaxed))) {
    }
    return earlier;
  }

  GLFWwindow* window_;
  std::thread::id ui_thread_ = std::this_thread::get_id();
  bool continuous_ = false;
  Clock::time_point last_frame_{};
  std::atomic<bool> wake_now_{false};
  std::atomic<bool> replan_{false};  // a deadline moved by another thread: its empty event draws nothing
  std::atomic<Clock::rep> deadline_{0};
  std::atomic<Clock::rep> check_deadline_{0};  // the earliest logic-only look
};

struct GlfwSession {
  ~GlfwSession() { glfwTerminate(); }
};

// The window, sized by the primary monitor's scale, its GL context current. Its smallest size
// fits the monitor's work area, so the first frame can fit the window to it.
Result<GLFWwindow*> create_window(const WindowOptions& options) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  // A 2D interface tests no depth and no stencil: without them the driver keeps no buffer of
  // the window's size for them (5 MiB at 1440 x 900 under Mesa's software renderer).
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_DECORATED, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());

  float scale = 1.0f;
  int room_w = INT_MAX, room_h = INT_MAX;
  if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
    glfwGetMonitorContentScale(primary, &scale, nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetMonitorWorkarea(primary, &x, &y, &w, &h);
    if (w > WORK_AREA_ROOM && h > WORK_AREA_ROOM) {
      room_w = w - WORK_AREA_ROOM;
      room_h = h - WORK_AREA_ROOM;
    }
  }
  if (!(scale > 0)) scale = 1.0f;
  const int min_w = std::min(static_cast<int>(options.min_width * scale), room_w);
  const int min_h = std::min(static_cast<int>(options.min_height * scale), room_h);
  const int width = std::max(min_w, static_cast<int>(options.width * scale));
  const int height = std::max(min_h, static_cast<int>(options.height * scale));

  GLFWwindow* window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
  if (!window) return fail("cannot create the window: " + glfw_error_text);
  glfwSetWindowSizeLimits(window, min_w, min_h, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (options.icon && options.icon->width > 0) {
    GLFWimage image{options.icon->width, options.icon->height, const_cast<unsigned char*>(options.icon->pixels.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

// ImGui's context and its GLFW and OpenGL backends on `window`, the loop's own input callbacks
// installed first.
Status start_imgui(GLFWwindow* window) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  glfwSetMouseButtonCallback(window, seen_button);
  glfwSetScrollCallback(window, seen_wheel);
  glfwSetWindowFocusCallback(window, seen_flag);
  glfwSetCursorEnterCallback(window, seen_flag);
  glfwSetCursorPosCallback(window, seen_motion);
  glfwSetWindowRefreshCallback(window, seen_refresh);
  glfwSetWindowIconifyCallback(window, seen_iconify);
  glfwSetWindowCloseCallback(window, seen_window);
  glfwSetFramebufferSizeCallback(window, seen_resize);
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 330")) {
    ImGui::DestroyContext();
    return fail("cannot start the OpenGL renderer: " + glfw_error_text);
  }
  // The application uploads its own font atlas: the backend's stays out of the way.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  return {};
}

// The frame loop's parts and what it carries from one frame to the next.
struct FrameLoop {
  GLFWwindow* window;
  GlfwHost& host;
  AppHooks& hooks;
  KeyInput& keys;
  const RunLimits& limits;
  KeptFrame kept = {};
  int frames = 0;
  int frames_owed = 1;
  bool at_once = false;  // the frame owed is held back: the next runs without waiting for the pace
  int settling = 0;      // frames in a row asked for by ImGui's settling
  bool shown = false;    // a frame has reached the window
  int held_back = 0;
  // Kept apart from the delayed repaints, so a released key asks for no more frames.
  std::optional<Clock::time_point> key_repeat = {};
  bool last = false;
};

// False once the window is to close; a close the application asks the user about first goes on.
bool window_stays_open(FrameLoop& loop) {
  if (!glfwWindowShouldClose(loop.window) && !session_ending()) return true;
  // A logout or a kill by the session leaves no one to answer a question.
  if (loop.last || session_ending() || !loop.hooks.may_close || loop.hooks.may_close()) return false;
  glfwSetWindowShouldClose(loop.window, GLFW_FALSE);  // the application asks the user first
  loop.frames_owed = std::max(loop.frames_owed, 1);
  return true;
}

// ImGui's new frame, with the fonts prepared and the next repeat of a held key planned.
void begin_frame(FrameLoop& loop) {
  // Windows sized themselves with the old atlas's glyphs: a new one settles in the next frame.
  if (loop.hooks.prepare_fonts && loop.hooks.prepare_fonts()) ask_for_settling_frame();
  begin_key_frame(loop.keys);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  // Held keys get their frames when ImGui's repeat is due, not in between.
  loop.key_repeat.reset();
  if (const std::optional<double> due = next_key_repeat(loop.keys)) {
    const std::chrono::duration<double> after(*due + 0.001);  // a wait cut short still lands past it
    loop.key_repeat = Clock::now() + std::chrono::duration_cast<Clock::duration>(after);
  }
}

// After the UI step: whether the frame is held back, and the settling frames it asks for.
struct Settling {
  bool unsettled = false;
  bool hold_back = false;
};
Settling settle_frame(FrameLoop& loop) {
  // Without input a frame is drawn once; a window that measured itself unseen or a scroll it
  // asked for shows only in the next one, paced like any other; a few in a row at most, so
  // something that never settles cannot keep the loop drawing. A window opened meanwhile gets
  // its own (it may open while others settle), once per opening.
  if (a_window_opened()) loop.settling = 0;
  Settling out{.unsettled = frame_left_unsettled()};
  // Until a first frame has reached the window, one that left something to finish (a window
  // measuring itself, a font or icon the atlas lacked) is not drawn: none of it would stay on
  // screen, and a software renderer pays for the whole window. The next one runs at once.
  const int max_frames = loop.limits.max_frames;
  out.hold_back = !loop.shown && out.unsettled && loop.held_back < MAX_HELD_BACK_FRAMES &&
                  !(max_frames > 0 && loop.frames + 1 >= max_frames);
  if (out.hold_back) {
    ++loop.held_back;
    loop.frames_owed = std::max(loop.frames_owed, 1);
    loop.at_once = true;
  } else if (out.unsettled && loop.settling < MAX_SETTLING_FRAMES) {
    loop.host.repaint_now();
    ++loop.settling;
  } else {
    loop.settling = 0;
  }
  return out;
}

// ImGui's frame rendered, drawn into the kept frame where it changed and given to the window.
void draw_frame(FrameLoop& loop, const Settling& settled) {
  ImGui::Render();
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(loop.window, &fb_w, &fb_h);
  Damage drawn;
  if (!settled.hold_back && fb_w > 0 && fb_h > 0) {  // an iconified window has no pixels
    fit_kept_frame(loop.kept, fb_w, fb_h, loop.window);
    drawn = draw_kept_frame(loop.kept, *ImGui::GetDrawData(), std::exchange(window_exposed, false));
  }
  ++loop.frames;
  loop.last = loop.limits.max_frames > 0 && loop.frames >= loop.limits.max_frames;
  if (loop.last && !loop.limits.screenshot_png.empty() && loop.kept.width > 0)
    write_screenshot(loop.kept, loop.limits.screenshot_png);
  if (!present_kept_frame(loop.kept, drawn, loop.window)) loop.frames_owed = std::max(loop.frames_owed, 1);
  loop.shown = loop.shown || !drawn.none();
  if (loop.hooks.frame_done) loop.hooks.frame_done({.drawn = !drawn.none(), .settled = !settled.unsettled});
  if (loop.last) glfwSetWindowShouldClose(loop.window, GLFW_TRUE);
}

// Frames until the window closes: each waits for its moment, runs the application's steps and
// draws; a logic-only look runs the logic alone.
void run_frames(FrameLoop& loop) {
  while (window_stays_open(loop)) {
    const GlfwHost::Owed owed{.at_once = std::exchange(loop.at_once, false) || loop.limits.max_frames > 0,
                              .paced = loop.frames_owed > 0 || keys_pending(loop.keys)};
    if (loop.host.wait(owed, loop.key_repeat) == GlfwHost::Woke::Check) {
      // Outside any ImGui frame: the logic step reads no input and draws nothing.
      if (loop.hooks.logic) loop.hooks.logic(loop.host);
      continue;
    }
    loop.frames_owed = frames_owed_after(loop.frames_owed, std::exchange(wake_input, {}));
    begin_frame(loop);
    if (loop.hooks.logic) loop.hooks.logic(loop.host);
    if (loop.hooks.ui) loop.hooks.ui(loop.host);
    draw_frame(loop, settle_frame(loop));
  }
}

}  // namespace

int frames_owed_after(int owed, const WakeInput& input) {
  const int settle = input.whole_click ? 2 : input.key_press || input.other ? 1 : 0;
  return owed > 0 ? std::max(owed - 1, settle) : settle;
}

LoopWait plan_wait(const LoopWake& wake, LoopClock::time_point now) {
  if (wake.frame_at_once) return {LoopWait::Kind::Poll};
  std::optional<LoopClock::time_point> until = wake.deadline;
  if (wake.frames_owed || wake.input || wake.continuous || wake.repaint_now) {
    const auto paced = wake.last_frame + FRAME_INTERVAL;
    until = until ? std::min(*until, paced) : paced;
  }
  if (!until) return {LoopWait::Kind::Forever};
  if (*until <= now) return {LoopWait::Kind::Poll};
  return {LoopWait::Kind::Until, *until};
}

Status run_framework(const WindowOptions& options, AppCreator creator, const RunLimits& limits) {
  glfwSetErrorCallback(remember_glfw_error);
  if (!glfwInit()) return fail("cannot start the window system: " + glfw_error_text);
  GlfwSession session;
  const Result<GLFWwindow*> window = create_window(options);
  if (!window) return fail(window.error());
  if (Status started = start_imgui(*window); !started) {
    glfwDestroyWindow(*window);
    return started;
  }
  // The backend's key and character callbacks would hand them to ImGui at once; they are queued
  // instead, in the order they came.
  KeyInput keys;
  key_input = &keys;
  glfwSetKeyCallback(*window, queue_glfw_key);
  glfwSetCharCallback(*window, queue_glfw_character);

  GlfwHost host(*window);
  watch_exit_signals([] { glfwPostEmptyEvent(); });
  AppHooks hooks = creator(host);
  creator = nullptr;
  // Without the display no frame comes again: the exit hook runs before Xlib ends the process.
  on_display_lost([&hooks] {
    if (auto on_exit = std::exchange(hooks.on_exit, nullptr)) on_exit();
  });
  FrameLoop loop{.window = *window, .host = host, .hooks = hooks, .keys = keys, .limits = limits};
  run_frames(loop);

  on_display_lost(nullptr);
  if (hooks.on_exit) hooks.on_exit();
  hooks = {};
  glfwSetKeyCallback(*window, nullptr);
  glfwSetCharCallback(*window, nullptr);
  key_input = nullptr;
  free_kept_frame(loop.kept);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(*window);
  return {};
}

}  // namespace bl
