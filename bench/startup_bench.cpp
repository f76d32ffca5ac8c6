// Start-up of the real program against pcmanfm-qt, both started as a user starts them the first
// time: a new HOME (no configuration, an empty Mesa shader cache), on an empty folder, under the
// current DISPLAY; then once more on the same HOME. Every contender is timed by the same sign:
// exec to its window mapped and painted, watched from X (a damage report, then the window's
// pixels read to tell a painted window from a cleared one). Ours also says on stdout, with
// BRISKLANE_ANNOUNCE_ROWS set, which frame showed both panes' rows whole: a first painted frame
// that lacked them is told in the row. The memory of each is read from /proc/PID/smaps_rollup
// once its window is painted.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" startup_bench [--rounds N]
#include "bench_support.h"
#include "peer_process.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace bl {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto START_LIMIT = std::chrono::seconds(30);
// After the frame is timed: Mesa writes the shaders it compiled to its cache meanwhile, so the
// next start on the same HOME finds them, as it would after a user's first session.
constexpr auto KEPT_OPEN = std::chrono::milliseconds(700);

// One start: exec to the window's first painted frame, the frame the program said held the
// rows whole (ours; 1 is the first painted) and its memory then.
struct Started {
  double seconds = -1;
  int frame = 0;
  long resident_kib = 0;
  long private_kib = 0;
  long dirty_kib = 0;  // of the private: written, so owned whatever else maps the same files
};

// A contender, and the most ours may take of its start-up time and of its memory (0: none): a
// peer's private memory, the bare window's resident memory (a GL context's floor, which a
// program's own private pages cannot be told from).
struct Contestant {
  std::string label;
  std::string program;
  bool announces = false;  // says which frame held the rows (BRISKLANE_ANNOUNCE_ROWS)
  double time_target = 0;
  double memory_target = 0;
  long Started::*memory = &Started::private_kib;
};

int ignore_x_error(Display*, XErrorEvent*) { return 0; }  // a window gone before it was watched

// A window the X server only cleared holds one colour; a painted one more.
bool painted(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                            ZPixmap);
  if (!image) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool varied = false;
  for (int y = 0; y < image->height && !varied; y += 2)
    for (int x = 0; x < image->width && !varied; x += 2) varied = XGetPixel(image, x, y) != first;
  XDestroyImage(image);
  return varied;
}

// The whole process's resident, private and private dirty kibibytes. A clean page counts as
// private only while no other process maps it: another program on the same libraries (a second
// Mesa client) makes the private figure smaller, never the dirty one.
void read_memory(pid_t pid, Started& out) {
  std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
  for (std::string line; std::getline(rollup, line);) {
    std::istringstream fields(line);
    std::string name;
    long kib = 0;
    fields >> name >> kib;
    if (name == "Rss:") out.resident_kib = kib;
    else if (name == "Private_Clean:") out.private_kib += kib;
    else if (name == "Private_Dirty:") out.private_kib += kib, out.dirty_kib = kib;
  }
}

// Watches the X server for the windows of one start.
struct WindowWatch {
  Display* display = nullptr;
  int damage_event = 0;
  std::map<Window, Damage> damages;  // every top-level window made since the start
  std::optional<Window> shown;       // the started program's, once mapped

  ~WindowWatch() {
    if (!display) return;
    forget();
    XCloseDisplay(display);
  }
  void forget() {
    for (const auto& [window, damage] : damages) XDamageDestroy(display, damage);
    damages.clear();
    shown.reset();
    XSync(display, True);
  }
  // Takes the waiting events; with `looking`, true when the program's window was damaged and
  // shows a picture (each look reads the whole window, which a start should not pay for later).
  bool paint_seen(pid_t pid, bool looking) {
    bool seen = false;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display)) {
        // Its own map is told to the window itself too: a window manager puts it in a frame of
        // its own before mapping it, and the root then sees only the frame's.
        XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask);
        damages.emplace(event.xcreatewindow.window,
                        XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty));
      } else if (event.type == MapNotify && damages.contains(event.xmap.window) &&
                 window_pid(display, event.xmap.window) == pid) {
        shown = event.xmap.window;
      } else if (event.type == damage_event + XDamageNotify) {
        const auto& damaged = reinterpret_cast<const XDamageNotifyEvent&>(event);
        XDamageSubtract(display, damaged.damage, 0, 0);
        if (looking && shown && damaged.drawable == *shown && painted(display, *shown)) seen = true;
      }
    }
    return seen;
  }
};

// The program's line "rows shown in frame N at T": the frame (T, when it reached the window, is
// not used: the window's paint times every contender alike).
std::optional<int> announced_frame(const std::string& told) {
  const std::string_view lead = "rows shown in frame ";
  const auto line = told.find(lead);
  const auto end = told.find('\n', line);
  if (line == std::string::npos || end == std::string::npos) return std::nullopt;
  int frame = 0;
  if (std::sscanf(told.c_str() + line + lead.size(), "%d", &frame) != 1) return std::nullopt;
  return frame;
}

// One start of `who` with the HOME below `root`, timed from exec; none when it failed.
std::optional<Started> start_once(WindowWatch& watch, const Contestant& who, const fs::path& root,
                                  const std::vector<std::string>& shared_environment) {
  const fs::path empty = root / "empty";
  fs::create_directories(empty);
  std::vector<std::string> environment = home_environment(root);
  environment.insert(environment.end(), shared_environment.begin(), shared_environment.end());
  if (who.announces) environment.push_back("BRISKLANE_ANNOUNCE_ROWS=1");
  int said[2] = {-1, -1};
  if (::pipe2(said, O_CLOEXEC) != 0) return std::nullopt;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  XSync(watch.display, True);  // only this start's events from here on
  const auto start = Clock::now();
  const Result<pid_t> pid =
      spawn_child({.argv = {who.program, empty.string()}, .env_changes = environment}, {said[1], null_fd});
  ::close(said[1]);
  ::close(null_fd);
  if (!pid) {
    ::close(said[0]);
    fmt::print(stderr, "{} did not start: {}\n", who.label, pid.error());
    return std::nullopt;
  }
  Started out;
  std::string told;
  const auto deadline = start + START_LIMIT;
  bool failed = false, gone = false;
  const auto finished = [&] { return out.seconds >= 0 && (!who.announces || out.frame > 0); };
  while (!finished() && !failed) {
    if (watch.paint_seen(*pid, out.seconds < 0)) {
      out.seconds = seconds_since(start);
      // Read at the paint, before the program goes on (what the bare window holds then).
      read_memory(*pid, out);
    }
    if (finished()) break;
    pollfd waits[2] = {{ConnectionNumber(watch.display), POLLIN, 0}, {said[0], POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      fmt::print(stderr, "{} showed no first frame within {} s\n", who.label, START_LIMIT.count());
      failed = true;
    } else if (::poll(waits, 2, int(std::min<long>(left, 100))) > 0 && (waits[1].revents & (POLLIN | POLLHUP))) {
      char chunk[256];
      const ssize_t got = ::read(said[0], chunk, sizeof chunk);
      if (got > 0) told.append(chunk, std::size_t(got));
      if (const auto shown = announced_frame(told)) {
        out.frame = *shown;
      } else if (got <= 0) {
        fmt::print(stderr, "{} ended before its first frame\n", who.label);
        failed = true;
      }
    }
    if (const auto ended = poll_child(*pid); !ended || *ended) {
      gone = true;
      if (!failed && !finished()) fmt::print(stderr, "{} ended before its first frame\n", who.label);
      failed = failed || !finished();
    }
  }
  ::close(said[0]);
  if (!failed) std::this_thread::sleep_for(KEPT_OPEN);
  if (!gone) end_child(*pid);
  watch.forget();
  if (failed) return std::nullopt;
  return out;
}

struct Rounds {
  std::vector<std::vector<Started>> first, again;  // per contender: first starts, second starts
};

// Each round starts every contender on a new HOME and again on it, the first to start moving
// on by one each round. A contender that fails is not started again.
Rounds run_rounds(int rounds, const std::vector<Contestant>& who, const fs::path& scratch,
                  const std::vector<std::string>& shared_environment, WindowWatch& watch) {
  Rounds out{std::vector<std::vector<Started>>(who.size()), std::vector<std::vector<Started>>(who.size())};
  std::vector<bool> failed(who.size(), false);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < who.size(); ++k) {
      const std::size_t i = (k + std::size_t(round)) % who.size();
      if (failed[i]) continue;
      const fs::path root = scratch / fmt::format("{}_{}", i, round);
      const auto first = start_once(watch, who[i], root, shared_environment);
      const auto again = first ? start_once(watch, who[i], root, shared_environment) : std::nullopt;
      std::error_code ignored;
      fs::remove_all(root, ignored);
      if (!first || !again) {
        failed[i] = true;
        continue;
      }
      out.first[i].push_back(*first);
      out.again[i].push_back(*again);
    }
  }
  for (std::size_t i = 0; i < who.size(); ++i)
    if (failed[i]) out.first[i].clear(), out.again[i].clear();
  return out;
}

RunTimes times_of(const std::vector<Started>& runs, double Started::*field) {
  if (runs.empty()) return {};
  std::vector<double> values;
  for (const Started& run : runs) values.push_back(run.*field);
  return run_times(values);
}

// A memory figure of the runs in MiB: median, fastest and slowest.
RunTimes mib_of(const std::vector<Started>& runs, long Started::*field) {
  if (runs.empty()) return {};
  std::vector<double> values;
  for (const Started& run : runs) values.push_back(double(run.*field) / 1024.0);
  return run_times(values);
}

// "68.2 MiB private (spread ...), 34.4 dirty, 129.5 MiB resident (spread ...)"
std::string memory_text(const std::vector<Started>& runs) {
  const RunTimes resident = mib_of(runs, &Started::resident_kib);
  const RunTimes owned = mib_of(runs, &Started::private_kib);
  return fmt::format("{:6.1f} MiB private ({}), {:.1f} dirty, {:6.1f} MiB resident ({})", owned.median,
                     spread_text(owned, "MiB"), mib_of(runs, &Started::dirty_kib).median, resident.median,
                     spread_text(resident, "MiB"));
}

// The rows; false when a contender gave no figure.
bool print_rows(const Rounds& taken, const std::vector<Contestant>& who, int rounds) {
  std::vector<std::string> labels;
  std::vector<double> first_targets, no_targets(who.size(), 0.0);
  for (const Contestant& each : who) {
    labels.push_back(each.label);
    first_targets.push_back(each.time_target);
  }
  const auto row = [&](std::string_view name, const std::vector<std::vector<Started>>& runs,
                       const std::vector<double>& targets) {
    std::vector<RunTimes> times;
    for (const auto& each : runs) times.push_back(times_of(each, &Started::seconds));
    print_timed_row(name, rounds, labels, targets, times);
  };
  row("start-up, new HOME: exec to the paint", taken.first, first_targets);
  if (const auto& ours = taken.first[0]; !ours.empty()) {
    const auto later = std::ranges::count_if(ours, [](const Started& run) { return run.frame != 1; });
    fmt::print("{:<40} ours: the rows whole in the first painted frame in {} of {} starts\n", "",
               ours.size() - std::size_t(later), ours.size());
  }
  row("start-up again on the same HOME", taken.again, no_targets);

  bool all_ran = std::ranges::none_of(taken.first, &std::vector<Started>::empty);
  if (taken.first[0].empty()) {
    fmt::print("memory at the rows' frame: ours failed\n");
    return false;
  }
  fmt::print("{:<40} {:<34} {}\n", "memory at the paint, new HOME", who[0].label, memory_text(taken.first[0]));
  for (std::size_t i = 1; i < who.size(); ++i) {
    const RunTimes peer = mib_of(taken.first[i], who[i].memory);
    if (peer.median < 0) {
      fmt::print("{:<40} {:<34} failed   {}\n", "", who[i].label, ratio_against(1, 0, who[i].memory_target));
      continue;
    }
    fmt::print("{:<40} {:<34} {}   {} {}\n", "", who[i].label, memory_text(taken.first[i]),
               who[i].memory == &Started::private_kib ? "private" : "resident",
               ratio_against(mib_of(taken.first[0], who[i].memory).median, peer.median, who[i].memory_target));
  }
  fmt::print("{:<40} medians of {} rounds, {}\n", "", rounds, load_average_line());
  return all_ran;
}

constexpr std::string_view ROWS =
    "usage: startup_bench [PROGRAM] [--rounds N]\n"
    "\n"
    "Starts PROGRAM (default ../src/shell/brisklane beside this bench) and pcmanfm-qt on an empty\n"
    "folder with a new HOME, then again on the same HOME, under the current DISPLAY (run under\n"
    "Xvfb: xvfb-run -a -s \"-screen 0 1920x1080x24 -noreset\"). Rows:\n"
    "  exec to the window's first painted frame, for every contender (ours also says on stdout\n"
    "  whether that frame showed both panes' rows whole),\n"
    "  against a bare GLFW window's first textured frame (bare_window beside this bench, target\n"
    "  <= 1.3x) and exec to pcmanfm-qt's window painted (target <= 1.0x), on a new HOME and again;\n"
    "  private and resident memory (smaps_rollup) at that paint (resident <= 1.15x the bare window,\n"
    "  private <= 1.0x pcmanfm-qt). The bench fails when a contender gives no figure.\n"
    "pcmanfm-qt comes from scripts/packages/bench.list; without it the peer is not run. It gets\n"
    "a session bus of the bench's own when none is given.\n\n";

}  // namespace

}  // namespace bl

int main(int argc, char** argv) {
  using namespace bl;
  const std::string usage = rounds_help(ROWS);
  const BenchArgs args = check_bench_args(argc, argv, usage, {"rounds"}, 1);
  const int rounds = args.number("rounds", 5, 3);
  const std::string program =
      !args.plain.empty() ? args.plain[0] : (fs::path(argv[0]).parent_path() / "../src/shell/brisklane").string();
  if (!fs::exists(program)) {
    fmt::print(stderr, "no program at {}\n", program);
    return 1;
  }
  XSetErrorHandler(ignore_x_error);
  WindowWatch watch;
  watch.display = XOpenDisplay(nullptr);
  int damage_error = 0;
  if (!watch.display || !XDamageQueryExtension(watch.display, &watch.damage_event, &damage_error)) {
    fmt::print(stderr, "no X display with the DAMAGE extension (DISPLAY={})\n",
               std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 1;
  }
  XSelectInput(watch.display, DefaultRootWindow(watch.display), SubstructureNotifyMask);

  std::vector<Contestant> who{{"brisklane", fs::canonical(program).string(), true},
                              {"bare GLFW window, one textured draw",
                               fs::absolute(fs::path(argv[0]).parent_path() / "bare_window").string(), false, 1.3,
                               1.15, &Started::resident_kib}};
  const char* path = std::getenv("PATH");
  const auto peer = find_program("pcmanfm-qt", path ? path : "");
  if (peer) who.push_back({"pcmanfm-qt", *peer, false, 1.0, 1.0});
  else fmt::print("pcmanfm-qt is not installed (scripts/packages/bench.list): the peer is not run\n");

  SessionBus bus;
  std::vector<std::string> shared_environment;
  if (!bus.address.empty()) shared_environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address);
  else fmt::print("no session bus could be started: pcmanfm-qt may end at once\n");

  const ScratchFolder scratch(std::nullopt, "startup_bench");
  if (scratch.path.empty()) return 1;
  const Rounds taken = run_rounds(rounds, who, scratch.path, shared_environment, watch);
  // A row whose peer did not run is no figure: the bench fails.
  return print_rows(taken, who, rounds) && peer ? 0 : 1;
}
