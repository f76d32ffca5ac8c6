// Runs the real window and frame loop (the program's own hooks, with a log of every frame) and
// drives it through X with synthetic key presses: the time from Enter on a folder of 1,000,000
// files to the first frame that shows its rows, the frames each Page_Down draws and the CPU they
// take, the rows a held Down moves, and the longest gap between frames while the folder loads
// and while one file appears in it (the pointer moving all the while, so frames are due every
// few milliseconds).
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" window_bench [folder for the files]
#include "app/app.h"
#include "bench_support.h"
#include "shell/shell.h"
#include "window_driver.h"  // Xlib defines Status as a macro: results below are `auto`

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <tuple>
#include <cmath>
#include <mutex>
#include <thread>

namespace bl {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t FILES = 1'000'000;
constexpr int PRESSES = 7;
// Page_Down is held as a quick tap does and as a finger commonly does, both short of the repeat.
constexpr std::chrono::milliseconds HOLDS[] = {Driver::TAP, 90ms};
constexpr auto HELD = 1000ms;  // long enough to repeat

// One frame as the loop ran it: its start, the end of its UI step and what the left pane showed.
struct FrameMark {
  Clock::time_point start, logic_end, ui_end;
  double logic_cpu = 0;  // the UI thread's CPU seconds in the logic step
  std::string_view slowest_step;  // the logic step that took most of them
  double slowest_cpu = 0;
  std::string path;
  std::size_t rows = 0;  // 0 while loading
  std::size_t cursor = 0;
  float repeat_delay = 0, repeat_rate = 0;  // ImGui's key repeat
};

struct FrameLog {
  std::mutex lock;
  std::vector<FrameMark> frames;

  std::vector<FrameMark> copy() {
    std::lock_guard guard(lock);
    return frames;
  }
  std::size_t size() {
    std::lock_guard guard(lock);
    return frames.size();
  }
};

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The program's frame hooks, each frame logged.
AppHooks logged_hooks(std::shared_ptr<Program> program, FrameLog& log) {
  AppHooks hooks;
  hooks.prepare_fonts = [program, &log] {
    {
      std::lock_guard guard(log.lock);
      log.frames.push_back({.start = Clock::now()});
    }
    return prepare_fonts(program->app);
  };
  // frame_logic's steps, run as it runs them, each one timed.
  hooks.logic = [program, &log](FrameHost&) {
    LogicFrame frame;
    frame.now = program->app.clock.now();
    FrameMark timed;
    for (const LogicStep& step : frame_logic_steps()) {
      const double cpu = thread_cpu_seconds();
      step.run(program->app, frame);
      const double took = thread_cpu_seconds() - cpu;
      timed.logic_cpu += took;
      if (took > timed.slowest_cpu) std::tie(timed.slowest_step, timed.slowest_cpu) = std::pair(step.name, took);
    }
    std::lock_guard guard(log.lock);
    FrameMark& mark = log.frames.back();
    mark.logic_end = Clock::now();
    mark.logic_cpu = timed.logic_cpu;
    mark.slowest_step = timed.slowest_step;
    mark.slowest_cpu = timed.slowest_cpu;
  };
  hooks.ui = [program, &log](FrameHost&) {
    frame_ui(program->app);
    const TabState& tab = active_tab(pane(program->app, Side::Left));
    std::lock_guard guard(log.lock);
    FrameMark& mark = log.frames.back();
    mark.ui_end = Clock::now();
    mark.path = tab.path;
    mark.rows = tab.loading ? 0 : tab.entries.size();
    mark.cursor = tab.cursor;
    mark.repeat_delay = ImGui::GetIO().KeyRepeatDelay;
    mark.repeat_rate = ImGui::GetIO().KeyRepeatRate;
  };
  hooks.on_exit = [program] { save_on_exit(program->app); };
  return hooks;
}

// Waits until no frame has started for `quiet`; false after `limit`.
bool wait_quiet(FrameLog& log, Clock::duration quiet, Clock::duration limit = 120s) {
  const auto give_up = Clock::now() + limit;
  std::size_t seen = log.size();
  auto since = Clock::now();
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
    const std::size_t now_seen = log.size();
    if (now_seen != seen) {
      seen = now_seen;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

// The first frame after `from` whose UI step ended showing `rows` rows of `path`; none after `limit`.
std::optional<FrameMark> wait_for_rows(FrameLog& log, std::size_t from, const std::string& path, std::size_t rows,
                                       Clock::duration limit) {
  const auto give_up = Clock::now() + limit;
  while (Clock::now() < give_up) {
    const std::vector<FrameMark> frames = log.copy();
    for (std::size_t i = from; i < frames.size(); ++i)
      if (frames[i].path == path && frames[i].rows == rows && frames[i].ui_end != Clock::time_point{}) return frames[i];
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

double between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void fill_folder(const fs::path& folder) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < FILES; ++i) {
    const int fd = ::open((folder / fmt::format("file_{:07}_{}.txt", i * 7919 % FILES, i)).c_str(),
                          O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("create");
      std::exit(1);
    }
    ::close(fd);
  }
}

// Moves the pointer by a pixel every 4 ms over the tool bar while it lives, from its own X
// connection, so that frames are due all the time and a frame held up shows as a gap.
class PointerMover {
 public:
  explicit PointerMover(Window window)
      : thread_([this, window] {
          Display* own = XOpenDisplay(nullptr);
          for (int step = 0; moving_; ++step) {
            XWarpPointer(own, None, window, 0, 0, 0, 0, 1000 + step % 2, 20);
            XFlush(own);
            std::this_thread::sleep_for(4ms);
          }
          XCloseDisplay(own);
        }) {}
  PointerMover(const PointerMover&) = delete;
  PointerMover& operator=(const PointerMover&) = delete;
  ~PointerMover() {
    moving_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> moving_ = true;
  std::thread thread_;
};

// The longest time between the starts of two frames, the later one starting in (from, to], and
// the frame that took it: its logic step, its UI step, then its drawing and the wait.
struct Gap {
  double seconds = 0, logic = 0, logic_cpu = 0, ui = 0, rest = 0;
  std::string_view slowest_step;
  double slowest_cpu = 0;
};
Gap longest_gap(const std::vector<FrameMark>& marks, Clock::time_point from, Clock::time_point to) {
  Gap longest;
  for (std::size_t i = 1; i < marks.size(); ++i) {
    const FrameMark& frame = marks[i - 1];
    const double gap = between(frame.start, marks[i].start);
    if (marks[i].start <= from || marks[i].start > to || gap <= longest.seconds) continue;
    longest = {gap, between(frame.start, frame.logic_end), frame.logic_cpu, between(frame.logic_end, frame.ui_end),
               between(frame.ui_end, marks[i].start), frame.slowest_step, frame.slowest_cpu};
  }
  return longest;
}

// The measuring side, on its own thread while the window runs; false when a step failed.
bool drive(FrameLog& log, const fs::path& big, const char* title) {
  Driver driver;
  if (!driver.attach(title)) return false;
  if (!wait_quiet(log, 500ms)) return false;

  // Enter on the folder (the second row, after "..").
  driver.tap(XK_Down);
  if (!wait_quiet(log, 300ms)) return false;
  std::size_t from = log.size();
  std::optional<FrameMark> shown;
  Clock::time_point pressed;
  {
    const PointerMover mover(driver.window);
    std::this_thread::sleep_for(300ms);
    pressed = Clock::now();
    driver.tap(XK_Return);
    shown = wait_for_rows(log, from, big.string(), FILES + 1, 180s);
  }
  if (!shown) {
    fmt::print(stderr, "the folder's rows never showed\n");
    return false;
  }
  fmt::print("Enter to the first frame showing {} rows: {:.3f} s; longest frame gap meanwhile {:.3f} s\n", FILES,
             between(pressed, shown->ui_end), longest_gap(log.copy(), pressed, shown->start).seconds);
  if (!wait_quiet(log, 500ms)) return false;

  for (const auto hold : HOLDS) {
    std::vector<double> frames, cpu, elapsed;
    for (int press = 0; press < PRESSES; ++press) {
      from = log.size();
      const double cpu_before = cpu_seconds();
      const auto start = Clock::now();
      driver.tap(XK_Page_Down, hold);
      if (!wait_quiet(log, 400ms)) return false;
      const std::vector<FrameMark> marks = log.copy();
      frames.push_back(static_cast<double>(marks.size() - from));
      cpu.push_back(cpu_seconds() - cpu_before);
      elapsed.push_back(marks.size() > from ? between(start, marks.back().ui_end) : 0.0);
    }
    fmt::print("Page_Down held {} ms in {} rows: {:.0f} frames per key press (median of {}), {:.1f} ms of CPU, "
               "last frame {:.1f} ms after the press\n",
               hold.count(), FILES, median(frames), PRESSES, median(cpu) * 1e3, median(elapsed) * 1e3);
  }

  // A held key repeats at ImGui's delay and rate, with the frames its repeats need.
  from = log.size();
  driver.tap(XK_Down, HELD);
  if (!wait_quiet(log, 400ms)) return false;
  {
    const std::vector<FrameMark> marks = log.copy();
    const FrameMark& last = marks.back();
    const double due = 1 + std::floor((std::chrono::duration<double>(HELD).count() - last.repeat_delay) / last.repeat_rate);
    fmt::print("Down held {} ms: the cursor moved {} rows in {} frames (ImGui's repeat delay {:.0f} ms and rate "
               "{:.0f} ms give about {:.0f})\n",
               HELD.count(), last.cursor - marks[from - 1].cursor, marks.size() - from, last.repeat_delay * 1e3,
               last.repeat_rate * 1e3, due);
  }

  // The pointer keeps moving, so a frame is due every few milliseconds; one file appears.
  std::optional<FrameMark> appeared;
  Clock::time_point created;
  {
    const PointerMover mover(driver.window);
    std::this_thread::sleep_for(500ms);
    from = log.size();
    created = Clock::now();
    std::ofstream(big / "appeared.txt") << "new";
    appeared = wait_for_rows(log, from, big.string(), FILES + 2, 180s);
    std::this_thread::sleep_for(300ms);
  }
  if (!appeared) {
    fmt::print(stderr, "the new file never showed\n");
    return false;
  }
  const std::vector<FrameMark> marks = log.copy();
  const Gap longest = longest_gap(marks, created, marks.back().start);
  const Gap before = longest_gap(marks, created - 400ms, created);
  const double shown_after = between(created, appeared->ui_end);
  const bool met = shown_after <= 0.2 && longest.seconds <= 0.05;
  fmt::print("one file appearing in {} rows: shown {:.3f} s after it was made (target <= 0.200 s); longest frame gap "
             "{:.3f} s (target <= 0.050 s; {:.3f} s in the 0.4 s before): frame logic {:.3f} s ({:.3f} s of CPU, {:.3f} "
             "s of it in {}), UI {:.3f} s, drawing and waiting {:.3f} s; target {} | {}\n",
             FILES, shown_after, longest.seconds, before.seconds, longest.logic, longest.logic_cpu, longest.slowest_cpu,
             longest.slowest_step, longest.ui, longest.rest, met ? "met" : "MISSED", load_average_line());
  return true;
}

}  // namespace

int program_main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, into a log too
  const ScratchFolder scratch(argc, argv, "brisklane_window_bench");
  if (scratch.path.empty()) return 1;
  const fs::path parent = scratch.path / "parent", big = parent / "big", home = scratch.path / "home";
  fill_folder(big);
  fs::create_directories(home);

  const UserFolders folders = bench_user_folders(home);
  const char* title = "Brisklane window bench";
  FrameLog log;
  bool driven = false;
  std::thread driver([&] { driven = drive(log, big, title); });
  const auto ran = run_program_window(title, folders, parent.string(), parent.string(),
                                      [&](std::shared_ptr<Program> program) { return logged_hooks(std::move(program), log); });
  driver.join();
  if (!ran) fmt::print(stderr, "{}\n", ran.error());
  return ran && driven ? 0 : 1;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
