// Owns: the per-frame logic step and its steps: the queue's poll, the folder watch, the shown
// tabs' listings, the features' polls and the disk tasks.
// Does not: draw (frame_ui does).
#pragma once
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace bl {

// What the steps of one logic run share.
struct LogicFrame {
  AppTime now;
  bool hidden = false;
  bool previously_visible = true;
  std::optional<std::string> left;  // the active watched folder of each pane
  std::optional<std::string> right;
  std::vector<std::string> left_entries;  // entries the watcher saw change in each of them
  std::vector<std::string> right_entries;
  // What the sides' listings ask of the host, once both have run: a look that draws nothing, a
  // frame at once.
  std::optional<std::chrono::steady_clock::duration> check_after;
  bool redraw = false;
};

struct LogicStep {
  std::string_view name;
  void (*run)(App& app, LogicFrame& frame);
};
// The steps of the logic step, in the order they run.
std::span<const LogicStep> frame_logic_steps();
// Brings the workers' results into the App; once per frame, before the UI step.
void frame_logic(App& app);

}  // namespace bl
