// Runs the frame UI step headless (ImGui without a renderer) with both panes showing a tab of
// 100,000 rows, then of 100 rows, in the states that once made a frame cost grow with the rows
// (every row selected, the quick filter on, sorted by size), and prints the ratio of the frame
// times. Then a frame in which a copy ends, with and without a hidden tab on a real folder of
// 100,000 files: the hidden tab is only marked for a later listing.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "headless_app.h"
#include "ui_samples.h"

namespace bl {

namespace {

constexpr int FRAMES = 300;

struct State {
  const char* name;
  std::function<void(TabState&)> set;
};
const State STATES[] = {
    {"plain", [](TabState&) {}},
    {"every row selected", [](TabState& tab) { select_all(tab); }},
    {"quick filter on", [](TabState& tab) {
       tab.filter = "report";
       tab.filter_active = true;
     }},
    {"sorted by size", [](TabState& tab) {
       tab.sort_column = SortColumn::Size;
       sort_entries(tab.entries, SortColumn::Size, SortOrder::Asc, nullptr);
       rows_changed(tab);
     }},
};

// The delete confirmation open on `count` paths, over panes of 100 rows.
void confirm_delete(App& app, std::size_t count) {
  std::vector<std::string> paths;
  for (const PaneEntry& e : rows(count))
    if (!e.is_parent) paths.push_back(entry_path(e));
  show_rows(app, 100, STATES[0].set);
  app.dialog = Dialog{Dialog::DeleteConfirm{std::move(paths), Side::Left, false}};
}

// The time of the frame logic and frame in which a copy's end is seen.
double copy_end_frame_ms(App& app, const std::filesystem::path& home) {
  using Clock = std::chrono::steady_clock;
  const std::filesystem::path from = home / "copy_from.txt", to = home / "copy_to";
  std::ofstream(from) << "x";
  std::filesystem::create_directories(to);
  double took = -1;
  {
    std::filesystem::remove(to / "copy_from.txt");
    const std::uint64_t id = enqueue_copy_move(app, OperationKind::Copy, {from.string()}, to.string());
    const auto ended = [&] {
      const auto op = std::find_if(app.ops.queue.begin(), app.ops.queue.end(),
                                   [&](const QueuedOperation& q) { return q.id == id; });
      return op == app.ops.queue.end() || op->finished;
    };
    // Frames until the copy has ended; only the frame that sees the end is timed.
    for (int i = 0; i < 5000 && !ended(); ++i) {
      const auto start = Clock::now();
      frame_logic(app);
      bench_frame(app);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (ended()) took = ms;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return took;
}

constexpr std::string_view ROWS =
    "usage: frame_bench [--rounds N]\n"
    "\n"
    "Runs the frame UI step headless, without drawing (no renderer turns the frames into\n"
    "pixels), and prints these rows:\n"
    "  rows      a frame with both panes on 100,000 rows against 100 rows, plain, every row\n"
    "            selected, the quick filter on and sorted by size (target <= 1.5x each)\n"
    "  delete    a frame with the delete confirmation on 100,000 paths against 100 (<= 1.5x)\n"
    "  copy end  the frame in which a copy ends, with a hidden tab on a real folder of\n"
    "            100,000 files against without (made in a new folder of $TMPDIR or /tmp)\n";

void print_ratio(const std::string& what, const std::vector<RunTimes>& ms) {
  print_frame_row("  " + what, ms[0], "against", ms[1], 1.5);
}

}  // namespace

int program_main(int argc, char** argv) {
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 0);
  const int rounds = args.number("rounds", 5, 5);
  with_headless_app("brisklane_frame_bench", [rounds](App& app, const std::filesystem::path& home) {
    std::printf("frame UI step without drawing (ImGui builds the frame, no renderer draws it), medians of %d rounds "
                "of %d frames; 100,000 rows (names of 30 to 60 bytes) against 100\n%s\n",
                rounds, FRAMES, load_average_line().c_str());
    for (const State& state : STATES) {
      const auto on = [&state](std::size_t count) { return [&state, count](App& app) { show_rows(app, count, state.set); }; };
      print_ratio(state.name, alternating_frame_times(app, rounds, FRAMES, {on(100'000), on(100)}));
    }
    const auto confirming = [](std::size_t count) { return [count](App& app) { confirm_delete(app, count); }; };
    print_ratio("delete confirmation", alternating_frame_times(app, rounds, FRAMES, {confirming(100'000), confirming(100)}));
    app.dialog.reset();

    // A real folder of 100,000 files behind a hidden tab of the left pane, there or not by turns.
    const std::filesystem::path big = home / "big";
    std::filesystem::create_directories(big);
    for (int i = 0; i < 100'000; ++i) std::ofstream(big / ("file_" + std::to_string(i) + ".txt"));
    for (Side side : {Side::Left, Side::Right}) pane(app, side) = new_pane(home.string());
    std::vector<double> with, without;
    for (int round = 0; round < rounds; ++round)
      for (int k = 0; k < 2; ++k) {
        const bool hidden_tab = (k + round) % 2 == 0;
        Pane& left = pane(app, Side::Left);
        left.tabs.resize(1);
        if (hidden_tab) left.tabs.push_back(new_tab_state(big.string()));
        left.active = 0;
        (hidden_tab ? with : without).push_back(copy_end_frame_ms(app, home));
      }
    std::printf("frame in which a copy ends: %.3f ms with a hidden tab on 100,000 files, %.3f ms without, ratio %.2fx "
                "(no target)\n%s\n", median(with), median(without), median(with) / median(without),
                load_average_line().c_str());
  });
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
