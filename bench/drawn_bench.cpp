// The headless frame rows once more, drawn through the real renderer: the program's own window
// (GLFW, OpenGL 3, Mesa under Xvfb) and frame loop, with the editor typing into 8 MiB in one
// wrapped line against 8 KiB of lines, and both panes on 100,000 rows against 100. A frame's
// time runs from its start to the next one's: the frame logic, the UI step, ImGui's render,
// the GL drawing and the buffer swap, what a user waits for between two frames.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" drawn_bench [--rounds N]
#include "app/app.h"
#include "bench_support.h"
#include "shell/shell.h"
#include "ui_samples.h"
#include "window_driver.h"  // Xlib defines Status as a macro: results below are `auto`

#include <fmt/format.h>
#include <imgui.h>

#include <chrono>
#include <functional>

namespace bl {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int SETTLE = 30;  // frames drawn after a setup before any is timed

// One side of a row: what the program is given before its frames, whether it still shows it
// after them, and what each timed frame is handed before its UI step (a typed key, say).
struct FrameSetup {
  std::function<bool(App&)> apply = {};
  std::function<bool(const App&)> intact = {};
  std::function<void()> before_frame = {};
};

// The milliseconds of a drawn frame in each setup (median, fastest and slowest run) over
// `rounds` rounds in which the setups take turns, the first to run moving on by one each round,
// all in one window; all failed (-1) when a setup did not take or did not last.
std::vector<RunTimes> drawn_frame_times(const UserFolders& folders, int rounds, int frames,
                                        const std::vector<FrameSetup>& setups) {
  const int span = SETTLE + frames;
  std::vector<std::size_t> order;  // the setup of each run
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < setups.size(); ++k) order.push_back((k + static_cast<std::size_t>(round)) % setups.size());
  std::vector<Clock::time_point> starts;  // of every frame, and one after the last run's
  bool held = true;
  int frame = 0;
  const auto hooks = [&](std::shared_ptr<Program> program) {
    AppHooks hooks;
    hooks.prepare_fonts = [&, program] {
      starts.push_back(Clock::now());
      return prepare_fonts(program->app);
    };
    hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
    hooks.ui = [&, program](FrameHost&) {
      App& app = program->app;
      const std::size_t run = static_cast<std::size_t>(frame / span);
      const int within = frame % span;
      ++frame;
      if (run < order.size()) {
        const FrameSetup& setup = setups[order[run]];
        if (within == 0 && !setup.apply(app)) held = false;
        if (within >= SETTLE && setup.before_frame) setup.before_frame();
      }
      frame_ui(app);
      if (run < order.size() && within == span - 1 && !setups[order[run]].intact(app)) {
        if (held) fmt::print(stderr, "setup {} of run {} did not last its frames\n", order[run], run);
        held = false;
      }
    };
    return hooks;
  };
  RunLimits limits;
  limits.max_frames = static_cast<int>(order.size()) * span + 1;
  const auto ran = run_program_window("Brisklane drawn bench", folders, *folders.home, *folders.home, hooks, {}, limits);
  if (!ran) fmt::print(stderr, "{}\n", ran.error());
  if (!ran || !held || starts.size() < order.size() * static_cast<std::size_t>(span) + 1)
    return std::vector<RunTimes>(setups.size());
  std::vector<std::vector<double>> ms(setups.size());
  for (std::size_t run = 0; run < order.size(); ++run) {
    const std::size_t first = run * static_cast<std::size_t>(span) + SETTLE;
    const auto took = std::chrono::duration<double, std::milli>(starts[first + static_cast<std::size_t>(frames)] -
                                                                starts[first]);
    ms[order[run]].push_back(took.count() / frames);
  }
  std::vector<RunTimes> out;
  for (const std::vector<double>& t : ms)
    out.push_back(run_times(t));
  return out;
}

// The editor on a sample of `bytes`, one character typed a frame, the text `bytes` plus one a
// frame long at the end of each run.
FrameSetup typing_into(const fs::path& folder, std::size_t bytes, Shape shape, int frames) {
  return {.apply = [&folder, bytes, shape](App& app) { return open_sample(app, folder, bytes, shape, Cursor::Start); },
          .intact = [bytes, frames](const App& app) {
            return app.text_editor && app.text_editor->buffer.size() == bytes + static_cast<std::size_t>(frames);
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
    "Runs the program's real window under Xvfb (xvfb-run -a -s \"-screen 0 1920x1080x24\"), its\n"
    "home and documents in a new folder inside FOLDER (an existing folder; default $TMPDIR or\n"
    "/tmp), removed at the end, and prints these rows, each frame drawn through the renderer\n"
    "and timed from its start to the next frame's:\n"
    "  typing  a character typed a frame into 8 MiB in one wrapped line, against 8 KiB of\n"
    "          64-character lines (target <= 4x)\n"
    "  rows    both panes on 100,000 rows against 100 rows (target <= 1.5x)\n";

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
  constexpr int TYPED_FRAMES = 20, ROW_FRAMES = 100;
  std::printf("frames drawn through the real renderer in the program's window, medians of %d rounds\n%s\n", rounds,
              load_average_line().c_str());
  const std::vector<RunTimes> typed =
      drawn_frame_times(folders, rounds, TYPED_FRAMES,
                        {typing_into(home, 8u << 20, Shape::OneLine, TYPED_FRAMES),
                         typing_into(home, 8u << 10, Shape::Lines, TYPED_FRAMES)});
  print_frame_row("a character typed, 8 MiB in one wrapped line, drawn:", typed[0], "8 KiB", typed[1], 4);
  const std::string empty = (scratch.path / "rows").string();
  fs::create_directories(empty);
  const std::vector<RunTimes> listed =
      drawn_frame_times(folders, rounds, ROW_FRAMES, {panes_on(100'000, empty), panes_on(100, empty)});
  print_frame_row("both panes on 100,000 rows, drawn:", listed[0], "100 rows", listed[1], 1.5);
  std::printf("%58s %s\n", "", load_average_line().c_str());
  return typed[0].median > 0 && listed[0].median > 0 ? 0 : 1;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
