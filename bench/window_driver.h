// What the benches of the real window share: the program's record, the bench's own X
// connection that finds the window and types into it through XTest, and the process's CPU time.
// Include after the program's headers: Xlib defines Status as a macro.
#pragma once
#include "app/app.h"
#include "shell/gl_textures.h"
#include "shell/shell.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace bl {

// The textures outlive the application that draws with them, as in the program.
struct Program {
  GlTextureFactory textures;
  App app;
};

inline Window find_window(Display* display, Window under, const char* title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::string_view(name) == title) found = children[i];
      XFree(name);
    }
    if (!found) found = find_window(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// The per-user folders of a bench's program, all below `home`.
inline UserFolders bench_user_folders(const std::filesystem::path& home) {
  return {home.string(), (home / "config").string(), (home / "data").string(), (home / "cache").string(),
          std::nullopt};
}

// Runs the program's window titled `title` on the defaults with both panes on these folders,
// without the About window, until it closes or has drawn the frames `limits` allows; `hooks`
// makes the frame hooks from the program, and `adjust` may change its context first. The
// framework's status.
inline auto run_program_window(const char* title, const UserFolders& folders, const std::string& left,
                               const std::string& right,
                               const std::function<AppHooks(std::shared_ptr<Program>)>& hooks,
                               const std::function<void(AppContext&)>& adjust = {}, const RunLimits& limits = {}) {
  AppConfig config = default_config(folders);
  config.hide_about_on_startup = true;
  config.left_path = left;
  config.right_path = right;
  WindowOptions options;
  options.title = title;
  return run_framework(options, [&](FrameHost& host) {
    auto program = std::make_shared<Program>();
    AppContext context;
    context.host = &host;
    context.textures = &program->textures;
    context.store.folders = folders;
    context.font_bakes = FontBakes::OnWorkers;
    if (adjust) adjust(context);
    program->app = create_app(std::move(context), std::move(config), std::nullopt);
    return hooks(std::move(program));
  }, limits);
}

// The bench's own X connection: keys through XTest, the pointer warped inside the window.
struct Driver {
  static constexpr auto TAP = std::chrono::milliseconds(15);  // press to release, as xdotool does
  Display* display = nullptr;
  Window window = 0;

  Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver() { detach(); }

  // Opens the connection, waits for the window of that title to be viewable and focused and
  // puts the pointer over its tool bar, away from the rows; false when there is no display, no
  // XTest or no such window within ten seconds. The window is asked to close with the driver.
  bool attach(const char* title) {
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) return false;
    const auto viewable = [&] {
      XWindowAttributes attributes{};
      return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    };
    for (int i = 0; i < 1000 && !(window && viewable()); ++i) {
      window = find_window(display, DefaultRootWindow(display), title);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!window || !viewable()) return false;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    point(1000, 20);
    return true;
  }
  void detach() {
    if (window) close();
    if (display) XCloseDisplay(display);
    display = nullptr;
  }

  void tap(KeySym symbol, std::chrono::milliseconds hold = TAP) const {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, 0);
    XFlush(display);
    std::this_thread::sleep_for(hold);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
  }
  void point(int x, int y) const {
    XWarpPointer(display, 0, window, 0, 0, 0, 0, x, y);
    XFlush(display);
  }
  // The primary button pressed and let go where the pointer is.
  void press_button() const {
    XTestFakeButtonEvent(display, 1, True, 0);
    XFlush(display);
    std::this_thread::sleep_for(TAP);
    XTestFakeButtonEvent(display, 1, False, 0);
    XFlush(display);
  }
  void close() const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
};

// The CPU seconds of `who` (RUSAGE_SELF, RUSAGE_CHILDREN: the children reaped so far).
inline double cpu_seconds_of(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto part = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return part(usage.ru_utime) + part(usage.ru_stime);
}
// The whole process's CPU seconds: the UI thread, Mesa's drawing threads and every worker.
inline double cpu_seconds() { return cpu_seconds_of(RUSAGE_SELF); }

}  // namespace bl
