// The headless frame rows once more, drawn through the real renderer: the program's own window
// (GLFW, OpenGL 3, Mesa under Xvfb) and frame loop, with the editor typing into 8 MiB in one
// wrapped line against 8 KiB of lines, and both panes on 100,000 rows against 100. A frame's
// time runs from its start to the next one's: the frame logic, the UI step, ImGui's render,
// the GL drawing and the buffer swap, what a user waits for between two frames.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" drawn_bench [--rounds N]
#include "app/app.h"
#include "bench_support.h"
#include "shell/shell.h"
#include "ui_samples.h"
#include "window_driver.h"  // Xlib defines Status as a macro: results below are `auto`

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    "          100,000 rows (target <= 15 ms), and the frames drawn a second; pcmanfm-qt's\n"
    "          updates a second are not measured by this bench\n";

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
  return times[1][0].wall.median > 0 && times[2][0].wall.median > 0 && scrolled.cpu.median > 0 ? 0 : 1;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
