// The headless frame rows once more, drawn through the real renderer: the program's own window
// (GLFW, OpenGL 3, Mesa under Xvfb) and frame loop, with the editor typing into 8 MiB in one
// wrapped line against 8 KiB of lines, and both panes on 100,000 rows against 100. A frame's
// time runs from its start to the next one's: the frame logic, the UI step, ImGui's render,
// the GL drawing and the buffer swap, what a user waits for between two frames.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" drawn_bench [--rounds N]
#include "app/app.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "bench_support.h"
#include "shell/shell.h"
#include "ui_samples.h"
#include "window_driver.h"  // Xlib defines Status as a macro: results below are `auto`
#include "peer_process.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>

#include <functional>
#include <thread>

namespace bl {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int SETTLE = 30;  // frames drawn after a setup before any is timed

// One side of a row: what the program is given before its frames, whether it still shows it
// after them, what each timed frame is handed before its UI step (a typed key, say), and
// whether the bench's own X connection turns the mouse wheel over the left pane meanwhile.
struct FrameSetup {
  std::function<bool(App&)> apply = {};
  std::function<bool(const App&)> intact = {};
  std::function<void()> before_frame = {};
  bool wheel = false;
};

// A row: its setups, run in turns, and the frames each run times.
struct FrameRow {
  int frames = 0;
  std::vector<FrameSetup> setups;
};

// Per setup of a row: the milliseconds of a drawn frame and the process's CPU milliseconds per
// frame (median, fastest and slowest run); all failed (-1) when a setup did not take or did
// not last.
struct DrawnTimes {
  RunTimes wall;
  RunTimes cpu;
};

// One run: a setup of a row, its first frame among all the window's frames and its length.
struct DrawnRun {
  std::size_t row = 0;
  std::size_t setup = 0;
  int first = 0;
  int frames = 0;
};

// Turns the mouse wheel over the left pane, down and up by turns, while `turning` holds.
void turn_wheel(const char* title, const std::atomic<bool>& turning, const std::atomic<bool>& done) {
  Driver driver;
  if (!driver.attach(title)) {
    fmt::print(stderr, "the wheel could not reach the window\n");
    return;
  }
  int notches = 0;
  while (!done) {
    if (!turning) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    driver.point(400, 400);
    const unsigned button = (notches++ / 200) % 2 == 0 ? 5 : 4;  // down, then back up
    XTestFakeButtonEvent(driver.display, button, True, 0);
    XTestFakeButtonEvent(driver.display, button, False, 0);
    XFlush(driver.display);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // faster than frames come
  }
  driver.window = 0;  // the program closes its window itself
}

// Every row's runs in one window, so the display is connected to once: `xvfb-run` without
// `-noreset` resets its server when its last client goes, and a second window could find none.
// In each round a row's setups take turns, the first to run moving on by one each round.
std::vector<std::vector<DrawnTimes>> drawn_frame_times(const UserFolders& folders, int rounds,
                                                       const std::vector<FrameRow>& rows) {
  std::vector<DrawnRun> runs;
  int total = 0;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int round = 0; round < rounds; ++round)
      for (std::size_t k = 0; k < rows[r].setups.size(); ++k) {
        runs.push_back({r, (k + static_cast<std::size_t>(round)) % rows[r].setups.size(), total, rows[r].frames});
        total += SETTLE + rows[r].frames;
      }
  std::vector<Clock::time_point> starts;  // of every frame, and one after the last run's
  std::vector<double> cpu;                // the process's CPU seconds at each
  starts.reserve(static_cast<std::size_t>(total) + 2);
  cpu.reserve(static_cast<std::size_t>(total) + 2);
  bool held = true;
  int frame = 0;
  std::size_t run = 0;
  std::atomic<bool> turning{false}, done{false};
  const char* title = "Brisklane drawn bench";
  std::thread wheel;
  const bool any_wheel = std::ranges::any_of(rows, [](const FrameRow& row) {
    return std::ranges::any_of(row.setups, [](const FrameSetup& s) { return s.wheel; });
  });
  if (any_wheel) wheel = std::thread(turn_wheel, title, std::cref(turning), std::cref(done));
  const auto hooks = [&](std::shared_ptr<Program> program) {
    AppHooks hooks;
    hooks.prepare_fonts = [&, program] {
      starts.push_back(Clock::now());
      cpu.push_back(cpu_seconds());
      return prepare_fonts(program->app);
    };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.ui = [&, program](FrameHost&) {
      App& app = program->app;
      while (run < runs.size() && frame >= runs[run].first + SETTLE + runs[run].frames) ++run;
      const int within = run < runs.size() ? frame - runs[run].first : 0;
      ++frame;
      if (run < runs.size()) {
        const FrameSetup& setup = rows[runs[run].row].setups[runs[run].setup];
        if (within == 0 && !setup.apply(app)) held = false;
        if (within >= SETTLE && setup.before_frame) setup.before_frame();
        turning = setup.wheel && within >= SETTLE - 5;  // the wheel already turns when timing starts
      } else {
        turning = false;
      }
      frame_ui(app);
      if (run < runs.size() && within == SETTLE + runs[run].frames - 1 &&
          !rows[runs[run].row].setups[runs[run].setup].intact(app)) {
        if (held) fmt::print(stderr, "setup {} of row {} did not last its frames\n", runs[run].setup, runs[run].row);
        held = false;
      }
    };
    return hooks;
  };
  RunLimits limits;
  limits.max_frames = total + 1;
  const auto ran = run_program_window(title, folders, *folders.home, *folders.home, hooks, {}, limits);
  done = true;
  if (wheel.joinable()) wheel.join();
  if (!ran) fmt::print(stderr, "{}\n", ran.error());
  std::vector<std::vector<DrawnTimes>> out;
  for (const FrameRow& row : rows) out.emplace_back(row.setups.size());
  if (!ran || !held || starts.size() < static_cast<std::size_t>(total) + 1) return out;
  std::vector<std::vector<std::vector<double>>> wall(rows.size()), per_frame_cpu(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    wall[r].resize(rows[r].setups.size());
    per_frame_cpu[r].resize(rows[r].setups.size());
  }
  for (const DrawnRun& one : runs) {
    const auto first = static_cast<std::size_t>(one.first + SETTLE), last = first + static_cast<std::size_t>(one.frames);
    wall[one.row][one.setup].push_back(std::chrono::duration<double, std::milli>(starts[last] - starts[first]).count() / one.frames);
    per_frame_cpu[one.row][one.setup].push_back(1000 * (cpu[last] - cpu[first]) / one.frames);
  }
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t k = 0; k < rows[r].setups.size(); ++k)
      out[r][k] = {run_times(wall[r][k]), run_times(per_frame_cpu[r][k])};
  return out;
}

// The editor on a sample of `bytes`, one character typed a frame, the text `bytes` plus one a
// frame long at the end of each run.
FrameSetup typing_into(const fs::path& folder, std::size_t bytes, Shape shape, int frames) {
  return {.apply = [&folder, bytes, shape](App& app) { return open_sample(app, folder, bytes, shape, Cursor::Start); },
          .intact =
              [bytes, frames](const App& app) {
                return app.features.editor->state &&
                       app.features.editor->state->buffer.size() == bytes + static_cast<std::size_t>(frames);
              },
          .before_frame = [] { ImGui::GetIO().AddInputCharacter('x'); }};
}

// Both panes on `count` rows, still shown at the end of each run. They are said to be in
// `folder`, a real empty one, which the program watches: a folder that is not there would be
// polled, and the poll's listing would replace the rows.
FrameSetup panes_on(std::size_t count, const std::string& folder) {
  return {.apply = [count, folder](App& app) {
            show_rows(app, count, [](TabState&) {}, folder);
            return true;
          },
          .intact = [count](const App& app) {
            return active_tab(pane(app, Side::Left)).entries.size() == count + 1 &&
                   active_tab(pane(app, Side::Right)).entries.size() == count + 1;
          }};
}

// The wheel turned at a fixed pace over a real folder, in ours and in the peers: the CPU a notch
// costs, the process's own (and its children's) from the first notch to a while after the last.
constexpr int NOTCH_RATE = 200;   // notches a second: faster than the display refreshes
constexpr int NOTCHES = 400;      // a run
constexpr auto NOTCH_TAIL = std::chrono::milliseconds(300);  // what the last notch still draws
constexpr std::size_t NOTCH_FILES = 100'000;
constexpr int WINDOW_WIDTH = 1440, WINDOW_HEIGHT = 880;  // ours; a peer's window is given the same

// Per run, the CPU milliseconds a notch cost: `runs` runs of NOTCHES notches through XTest with
// the pointer at (x, y) of `window`, down and up by turns, `cpu` read before the first and
// NOTCH_TAIL after the last.
std::vector<double> cpu_per_notch(Display* display, Window window, int x, int y, int runs,
                                  const std::function<double()>& cpu) {
  std::vector<double> out;
  XWarpPointer(display, 0, window, 0, 0, 0, 0, x, y);
  XSync(display, False);
  std::this_thread::sleep_for(NOTCH_TAIL);
  for (int run = 0; run < runs; ++run) {
    const unsigned button = run % 2 == 0 ? 5 : 4;
    const double before = cpu();
    auto at = Clock::now();
    for (int notch = 0; notch < NOTCHES; ++notch) {
      std::this_thread::sleep_until(at);
      XTestFakeButtonEvent(display, button, True, 0);
      XTestFakeButtonEvent(display, button, False, 0);
      XFlush(display);
      at += std::chrono::microseconds(1'000'000 / NOTCH_RATE);
    }
    std::this_thread::sleep_for(NOTCH_TAIL);
    out.push_back(1000 * (cpu() - before) / NOTCHES);
  }
  return out;
}

// Ours: the program's window on `files`, the loop free (no frame counted or forced), once both
// panes have listed it and a second has passed. The runs and the frames drawn a second.
struct OurNotches {
  std::vector<double> runs;
  double frames_per_second = 0;
};
OurNotches our_cpu_per_notch(const UserFolders& folders, const fs::path& files, int runs) {
  const char* title = "Brisklane notch bench";
  std::atomic<bool> listed{false}, given_up{false};
  std::atomic<int> frames{0};
  std::atomic<FrameHost*> shown_host{nullptr};
  OurNotches out;
  std::thread turner([&] {
    Driver driver;
    const auto listed_by = Clock::now() + std::chrono::seconds(60);
    if (driver.attach(title)) {
      while (!listed && Clock::now() < listed_by) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const int frames_before = frames;
      const auto start = Clock::now();
      if (listed) out.runs = cpu_per_notch(driver.display, driver.window, 360, 440, runs, cpu_seconds);
      out.frames_per_second = (frames - frames_before) / std::chrono::duration<double>(Clock::now() - start).count();
      return;  // the driver closes the window
    }
    fmt::print(stderr, "the wheel could not reach the window\n");
    given_up = true;
    if (FrameHost* host = shown_host) host->repaint_now();
  });
  const auto ran = run_program_window(title, folders, files.string(), files.string(), [&](std::shared_ptr<Program> program) {
    AppHooks hooks;
    hooks.prepare_fonts = [&, program] {
      ++frames;
      return prepare_fonts(program->app);
    };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.ui = [&, program](FrameHost& host) {
      shown_host = &host;
      frame_ui(program->app);
      listed = active_tab(pane(program->app, Side::Left)).entries.size() == NOTCH_FILES + 1;
      if (given_up) host.close_window();
    };
    return hooks;
  });
  turner.join();
  if (!ran || out.runs.size() != static_cast<std::size_t>(runs)) return {};
  return out;
}

// A peer file manager on `files`, started on a new HOME below `root`: the pointer's place over
// its rows as a share of its window, and what it is given before it starts.
struct NotchPeer {
  std::string label;
  std::string program;
  std::vector<std::string> args;  // after the program, before nothing: the folder is among them
  float pointer_x = 0.5f;
  std::function<void(const fs::path& home)> prepare = {};
};

// What a window reads as: a hash of its pixels (0: unreadable).
std::size_t window_pixels(Display* display, Window window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, window, &a)) return 0;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image) return 0;
  const std::string_view bytes(image->data, std::size_t(image->bytes_per_line) * std::size_t(image->height));
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  XDestroyImage(image);
  return hash;
}

// The CPU of the peer's process and its children per notch, run by run; empty when it did not
// show its window, never came quiet or did not scroll.
std::vector<double> peer_cpu_per_notch(const NotchPeer& peer, const fs::path& root,
                                       const std::vector<std::string>& shared_environment, int runs) {
  std::vector<std::string> environment = home_environment(root);
  environment.insert(environment.end(), shared_environment.begin(), shared_environment.end());
  if (peer.prepare) peer.prepare(root / "home");
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  std::vector<std::string> argv{peer.program};
  argv.insert(argv.end(), peer.args.begin(), peer.args.end());
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Result<pid_t> pid = spawn_child({.argv = argv, .env_changes = environment}, {null_fd, null_fd});
  ::close(null_fd);
  std::vector<double> out;
  const auto fail = [&](const char* why) {
    fmt::print(stderr, "{}: {}\n", peer.label, why);
    out.clear();
  };
  if (!pid) {
    fail("did not start");
  } else {
    // Its main window: a start-up notice (a missing plug-in, say) is answered with Enter.
    PeerWindow shown;
    const auto by = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < by) {
      shown = largest_window_of(display, DefaultRootWindow(display), *pid);
      if (shown.window && shown.width >= 500 && shown.height >= 300) break;
      if (shown.window) {
        XSetInputFocus(display, shown.window, RevertToPointerRoot, CurrentTime);
        const KeyCode enter = XKeysymToKeycode(display, XK_Return);
        XTestFakeKeyEvent(display, enter, True, 0);
        XTestFakeKeyEvent(display, enter, False, 0);
        XSync(display, False);
      }
      shown = {};
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!shown.window) {
      fail("showed no window");
    } else {
      XMoveResizeWindow(display, shown.window, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
      XSync(display, False);
      // Listed and drawn: a second in which it took under 20 ms of CPU.
      bool quiet = false;
      for (double before = process_tree_cpu_seconds(*pid); !quiet && Clock::now() < by + std::chrono::seconds(60);) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double now = process_tree_cpu_seconds(*pid);
        quiet = now - before < 0.02;
        before = now;
      }
      const std::size_t still = window_pixels(display, shown.window);
      if (!quiet) fail("never came quiet");
      else out = cpu_per_notch(display, shown.window, int(WINDOW_WIDTH * peer.pointer_x), WINDOW_HEIGHT / 2, runs,
                               [&] { return process_tree_cpu_seconds(*pid); });
      if (quiet && runs % 2 == 1 && window_pixels(display, shown.window) == still) fail("did not scroll");
    }
    end_child(*pid);
  }
  XCloseDisplay(display);
  return out;
}

void print_notch_row(const std::string& label, const RunTimes& times, const std::string& extra,
                     std::optional<double> ours = std::nullopt) {
  if (times.median < 0) {
    fmt::print("  {:<14} failed\n", label);
    return;
  }
  fmt::print("  {:<14} {:.2f} ms ({}){}{}\n", label, times.median, spread_text(times, "ms"), extra,
             ours ? "   " + ratio_text(*ours, times.median, 1.0) : std::string());
}

// The wheel rows: ours and each peer installed, on one folder of NOTCH_FILES empty files.
bool notch_rows(const UserFolders& folders, const fs::path& scratch, int rounds) {
  const fs::path files = scratch / "notch_files";
  fs::create_directories(files);
  for (std::size_t i = 0; i < NOTCH_FILES; ++i)
    if (const int fd = ::open((files / fmt::format("file_{:06}.txt", i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        fd >= 0)
      ::close(fd);
  const int runs = rounds % 2 == 1 ? rounds : rounds + 1;  // an odd count ends scrolled away from the start
  const OurNotches ours = our_cpu_per_notch(folders, files, runs);
  const RunTimes our_times = ours.runs.empty() ? RunTimes{} : run_times(ours.runs);
  const char* path = std::getenv("PATH");
  std::vector<NotchPeer> peers;
  if (const auto krusader = find_program("krusader", path ? path : ""))
    peers.push_back({"krusader", *krusader, {"--left", files.string(), "--right", files.string()}, 0.25f,
                     [](const fs::path& home) {
                       // Its first start opens a set-up guide instead of the panes.
                       std::ofstream(home / ".config/krusaderrc") << "First Time=false\n";
                     }});
  else fmt::print("krusader is not installed (scripts/packages/bench.list): not measured\n");
  if (const auto pcmanfm = find_program("pcmanfm-qt", path ? path : ""))
    peers.push_back({"pcmanfm-qt", *pcmanfm, {files.string()}, 0.6f});
  else fmt::print("pcmanfm-qt is not installed (scripts/packages/bench.list): not measured\n");
  SessionBus bus;
  std::vector<std::string> shared_environment;
  if (!bus.address.empty()) shared_environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address);
  fmt::print("CPU per wheel notch, {} notches a second over {} files, {} runs of {}:\n", NOTCH_RATE, NOTCH_FILES, runs,
             NOTCHES);
  print_notch_row("brisklane", our_times, fmt::format(", {:.0f} frames/s", ours.frames_per_second));
  bool all = our_times.median > 0 && !peers.empty();
  for (std::size_t i = 0; i < peers.size(); ++i) {
    const std::vector<double> got = peer_cpu_per_notch(peers[i], scratch / fmt::format("peer_{}", i), shared_environment, runs);
    const RunTimes times = got.empty() ? RunTimes{} : run_times(got);
    print_notch_row(peers[i].label, times, "", our_times.median > 0 ? std::optional(our_times.median) : std::nullopt);
    all = all && times.median > 0;
  }
  fmt::print("  {}\n", load_average_line());
  return all;
}

constexpr std::string_view ROWS =
    "usage: drawn_bench [--rounds N] [FOLDER]\n"
    "\n"
    "Runs the program's real window, 1440 x 880, under Xvfb\n"
    "(xvfb-run -a -s \"-screen 0 1920x1080x24 -noreset\"), its home and documents in a new folder\n"
    "inside FOLDER (an existing folder; default $TMPDIR or /tmp), removed at the end, and prints\n"
    "these rows, each frame drawn through the renderer and timed from its start to the next\n"
    "frame's, all rows in one window:\n"
    "  typing  a character typed a frame into 8 MiB in one wrapped line, against 8 KiB of\n"
    "          64-character lines (target <= 4x)\n"
    "  rows    both panes on 100,000 rows against 100 rows (target <= 1.5x)\n"
    "  wheel   the process's CPU per drawn frame while the mouse wheel scrolls the left pane of\n"
    "          100,000 rows (target <= 15 ms), and the frames drawn a second\n"
    "  notch   the CPU a wheel notch costs, 200 notches a second over a folder of 100,000 files,\n"
    "          the window's loop free: ours (and its frames a second) against krusader and\n"
    "          pcmanfm-qt, each installed (scripts/packages/bench.list), the peers' windows given\n"
    "          our size (target <= 1.0x each); the bench fails when a contender gives no figure\n";

}  // namespace

int program_main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "brisklane_drawn_bench");
  if (scratch.path.empty()) return 1;
  const fs::path home = scratch.path / "home";
  fs::create_directories(home);
  const UserFolders folders = bench_user_folders(home);
  constexpr int TYPED_FRAMES = 20, ROW_FRAMES = 100, WHEEL_FRAMES = 120;
  std::printf("frames drawn through the real renderer in the program's window, medians of %d rounds\n%s\n", rounds,
              load_average_line().c_str());
  const std::string empty = (scratch.path / "rows").string();
  fs::create_directories(empty);
  FrameSetup wheel = panes_on(100'000, empty);
  wheel.wheel = true;
  const auto times = drawn_frame_times(
      folders, rounds,
      // The wheel first: its X connection is long idle when the window closes.
      {{WHEEL_FRAMES, {wheel}},
       {TYPED_FRAMES,
        {typing_into(home, 8u << 20, Shape::OneLine, TYPED_FRAMES), typing_into(home, 8u << 10, Shape::Lines, TYPED_FRAMES)}},
       {ROW_FRAMES, {panes_on(100'000, empty), panes_on(100, empty)}}});
  print_frame_row("a character typed, 8 MiB in one wrapped line, drawn:", times[1][0].wall, "8 KiB", times[1][1].wall, 4);
  print_frame_row("both panes on 100,000 rows, drawn:", times[2][0].wall, "100 rows", times[2][1].wall, 1.5);
  const DrawnTimes& scrolled = times[0][0];
  constexpr double WHEEL_TARGET_MS = 15;
  if (scrolled.cpu.median < 0) {
    std::printf("%-58s failed\n", "CPU per drawn frame, the wheel over 100,000 rows:");
  } else {
    std::printf("%-58s %.3f ms (%s), %.0f frames/s (%s)   target <= %.0f ms: %s\n",
                "CPU per drawn frame, the wheel over 100,000 rows:", scrolled.cpu.median,
                spread_text(scrolled.cpu, "ms").c_str(), 1000 / scrolled.wall.median,
                spread_text(scrolled.wall, "ms a frame").c_str(), WHEEL_TARGET_MS,
                scrolled.cpu.median <= WHEEL_TARGET_MS ? "met" : "MISSED");
  }
  std::printf("%58s %s\n", "", load_average_line().c_str());
  const bool notched = notch_rows(folders, scratch.path, rounds);
  return times[1][0].wall.median > 0 && times[2][0].wall.median > 0 && scrolled.cpu.median > 0 && notched ? 0 : 1;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
