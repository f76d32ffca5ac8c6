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
#include "core/format.h"
#include "headless_app.h"

namespace bl {

namespace {

constexpr int FRAMES = 300;
constexpr int RUNS = 5;

// A listing of `count` files with names of 30 to 60 bytes, as a local folder gives it (".." first).
std::vector<PaneEntry> rows(std::size_t count) {
  static const std::string extensions[] = {"jpg", "pdf", "mp3", "csv", "txt"};
  static const std::string words[] = {"holiday_photos", "quarterly_report", "meeting-notes", "invoice", "draft"};
  std::vector<PaneEntry> out;
  out.reserve(count + 1);
  PaneEntry parent;
  parent.name.assign(2, '.');  // "..", said so to spare GCC 12 a false -Wrestrict
  parent.path = "/";
  parent.is_dir = parent.is_parent = true;
  out.push_back(parent);
  for (std::size_t i = 0; i < count; ++i) {
    PaneEntry e;
    e.extension = extensions[i % 5];
    const std::string padding(i % 31, 'x');
    e.name = words[i % 5] + "_" + std::to_string(100000 + i) + "_" + padding + "." + e.extension;
    e.path = "/bench/" + e.name;
    e.size = i * 977;
    e.modified = filetime_from_unix(1700000000 + static_cast<std::int64_t>(i), 0);
    out.push_back(std::move(e));
  }
  return out;
}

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

// Best time of one frame, in milliseconds, with both panes on `count` rows in `state`.
double frame_ms(App& app, std::size_t count, const State& state) {
  for (Side side : {Side::Left, Side::Right}) {
    TabState& tab = active_tab_mut(pane(app, side));
    tab = TabState{};
    tab.path = "/bench";
    tab.entries = rows(count);
    rows_changed(tab);
    tab.totals = listing_totals(tab.entries);
    tab.cursor = count / 2;  // mid-list: the table scrolls there once
    tab.scroll_to_cursor = true;
    state.set(tab);
  }
  return best_frame_ms(app, FRAMES, RUNS);
}

// Best time of one frame with the delete confirmation open on `count` paths, over panes of 100 rows.
double delete_confirmation_ms(App& app, std::size_t count) {
  std::vector<std::string> paths;
  for (const PaneEntry& e : rows(count))
    if (!e.is_parent) paths.push_back(e.path);
  app.dialog = Dialog{Dialog::DeleteConfirm{std::move(paths), Side::Left, false}};
  const double ms = frame_ms(app, 100, STATES[0]);
  app.dialog.reset();
  return ms;
}

// The time of the frame logic and frame in which a copy's end is seen, best of `runs`.
double copy_end_frame_ms(App& app, const std::filesystem::path& home, int runs) {
  using Clock = std::chrono::steady_clock;
  const std::filesystem::path from = home / "copy_from.txt", to = home / "copy_to";
  std::ofstream(from) << "x";
  std::filesystem::create_directories(to);
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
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
      if (ended()) best = std::min(best, ms);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return best;
}

}  // namespace

int program_main() {
  with_headless_app("brisklane_frame_bench", [](App& app, const std::filesystem::path& home) {
    std::printf("frame UI step, both panes on the rows (names of 30 to 60 bytes), best of %d x %d frames\n", RUNS,
                FRAMES);
    for (const State& state : STATES) {
      const double many = frame_ms(app, 100'000, state);
      const double few = frame_ms(app, 100, state);
      std::printf("  %-20s 100,000 rows %.3f ms, 100 rows %.3f ms, ratio %.2fx (target at most 1.5x)\n", state.name,
                  many, few, many / few);
    }
    const double many = delete_confirmation_ms(app, 100'000), few = delete_confirmation_ms(app, 100);
    std::printf("  %-20s 100,000 paths %.3f ms, 100 paths %.3f ms, ratio %.2fx (target at most 1.5x)\n",
                "delete confirmation", many, few, many / few);

    // A real folder of 100,000 files behind a hidden tab of the left pane.
    const std::filesystem::path big = home / "big";
    std::filesystem::create_directories(big);
    for (int i = 0; i < 100'000; ++i) std::ofstream(big / ("file_" + std::to_string(i) + ".txt"));
    for (Side side : {Side::Left, Side::Right}) pane(app, side) = new_pane(home.string(), false);
    const double without = copy_end_frame_ms(app, home, 5);
    Pane& left = pane(app, Side::Left);
    left.tabs.push_back(new_tab_state(big.string(), false));
    left.active = 0;
    const double with = copy_end_frame_ms(app, home, 5);
    std::printf("frame in which a copy ends: %.3f ms with a hidden tab on 100,000 files, %.3f ms without, ratio %.2fx\n",
                with, without, with / without);
  });
  return 0;
}

}  // namespace bl

int main() { return bl::program_main(); }
