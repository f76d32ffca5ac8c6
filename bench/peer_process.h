// What the benches that start a peer program share: a HOME of its own, a session bus, its
// window found by its process id, its ending, and the CPU time of it and its children.
#pragma once
#include "bench_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <fstream>
#include <sstream>

namespace bl {

inline std::optional<long> window_pid(Display* display, Window window) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> pid;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32 && count == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

// The largest viewable window of process `pid` below `under`, with its size; none when it shows none.
struct PeerWindow {
  Window window = 0;
  int width = 0;
  int height = 0;
};
inline PeerWindow largest_window_of(Display* display, Window under, long pid) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  PeerWindow best;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return best;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
        window_pid(display, children[i]) == pid && a.width * a.height > best.width * best.height)
      best = {children[i], a.width, a.height};
  }
  if (children) XFree(children);
  return best;
}

// The user's folders of one HOME below `root`, and the environment a start gets for them.
inline std::vector<std::string> home_environment(const std::filesystem::path& root) {
  const std::filesystem::path home = root / "home";
  for (const char* folder : {".config", ".local/share", ".cache", "runtime"}) std::filesystem::create_directories(home / folder);
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  // A cache or a configuration of the machine's own would make a first start a warm one.
  return {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
          "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR",
          "MESA_SHADER_CACHE_DISABLE", "XDG_CONFIG_DIRS"};
}

inline void end_child(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    const auto ended = poll_child(pid);
    if (!ended || *ended) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill_child(pid);
}

// A session bus of the bench's own for a peer that wants one (pcmanfm-qt ends without it),
// unless the bench already runs in one: its address, none when dbus-daemon cannot start.
struct SessionBus {
  pid_t pid = -1;
  std::string address;
  SessionBus() {
    if (const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      address = given;
      return;
    }
    const char* path = std::getenv("PATH");
    const std::optional<std::string> daemon = find_program("dbus-daemon", path ? path : "");
    int out[2] = {-1, -1};
    if (!daemon || ::pipe2(out, O_CLOEXEC) != 0) return;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const Result<pid_t> started =
        spawn_child({.argv = {*daemon, "--session", "--nofork", "--nopidfile", "--print-address=1"}}, {out[1], null_fd});
    ::close(out[1]);
    ::close(null_fd);
    if (started) {
      pid = *started;
      std::string text;
      char chunk[256];
      pollfd wait{out[0], POLLIN, 0};
      while (!text.ends_with('\n') && ::poll(&wait, 1, 5000) > 0) {
        const ssize_t got = ::read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, std::size_t(got));
      }
      if (text.ends_with('\n')) address = text.substr(0, text.size() - 1);
    }
    ::close(out[0]);
  }
  ~SessionBus() {
    if (pid > 0) kill_child(pid);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
};

// The CPU seconds of process `pid` and of every process below it, all their threads.
inline double process_tree_cpu_seconds(pid_t pid) {
  std::map<long, std::vector<long>> children;
  std::map<long, double> cpu;
  const double tick = double(::sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');  // the command in parentheses may hold spaces
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long parent = 0, user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 4) parent = std::stol(field);
      if (i == 14) user = std::stol(field);
      if (i == 15) system = std::stol(field);
    }
    const long id = std::stol(name);
    children[parent].push_back(id);
    cpu[id] = double(user + system) / tick;
  }
  double total = 0;
  std::vector<long> todo{pid};
  while (!todo.empty()) {
    const long id = todo.back();
    todo.pop_back();
    total += cpu[id];
    for (const long child : children[id]) todo.push_back(child);
  }
  return total;
}

}  // namespace bl
