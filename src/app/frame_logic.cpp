#include "app/frame_logic.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "app/app.h"
#include "app/location_actions.h"
#include "app/remote_actions.h"
#include "app/undo.h"
#include "core/host.h"
#include "pane/location.h"

namespace bl {

namespace {

std::chrono::milliseconds whole_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(d, std::chrono::steady_clock::duration::zero()));
}

// How often a running job's progress is drawn: a copy reports far more often than its percent
// or its time left can be read, and each frame drawn costs more than the copying it shows.
constexpr auto PROGRESS_FRAME_INTERVAL = std::chrono::milliseconds(250);

// Each message of a started job asks for the frame that reads it, at most a few a second (the
// earliest asked frame stands, so a stream of messages keeps that pace); nothing is drawn while
// a job waits for an answer or is paused. Jobs start in the UI step and in the poll's
// scheduling: both are covered before the next message can matter.
void wake_on_progress(App& app) {
  FrameHost* host = app.context.host;
  if (!host) return;
  for (QueuedOperation& op : app.ops.queue)
    if (op.job && !op.finished)
      op.job->progress.wake_on_send([host] { host->repaint_after(PROGRESS_FRAME_INTERVAL); });
}

void poll_queue_step(App& app, LogicFrame& frame) {
  wake_on_progress(app);
  const PollOutcome outcome = poll_queue(app.ops, frame.now);
  wake_on_progress(app);
  settle_undos(app, outcome.settled_undos);
  if (outcome.repaint_after) app.context.host->repaint_after(whole_ms(*outcome.repaint_after));
  if (outcome.operation_ended) {
    relist_every_tab(app);
    forget_all_folder_sizes(app.folder_sizes);
  }
}

std::optional<std::string> active_watched_folder(const Pane& p) {
  const TabState& tab = active_tab(p);
  if (!caps_of(tab).watched) return std::nullopt;
  return tab.path;
}

void watch_step(App& app, LogicFrame& frame) {
  frame.hidden = app.context.host->window_hidden();
  frame.previously_visible = app.window.was_visible;
  app.window.was_visible = !frame.hidden;
  frame.left = active_watched_folder(pane(app, Side::Left));
  frame.right = active_watched_folder(pane(app, Side::Right));
  sync_watches(app.folder_watch, frame.left, frame.right);
  FolderChanges changed = folder_changes(app.folder_watch, frame.left, frame.right, frame.now);
  if (changed.left || !changed.left_names.empty()) forget_folder_size(app.folder_sizes, *frame.left);
  if (changed.right || !changed.right_names.empty()) forget_folder_size(app.folder_sizes, *frame.right);
  frame.left_entries = std::move(changed.left_names);
  frame.right_entries = std::move(changed.right_names);
  app.listings[0].changed_on_disk = app.listings[0].changed_on_disk || changed.left;
  app.listings[1].changed_on_disk = app.listings[1].changed_on_disk || changed.right;
}

// The one place listings asked are taken up: each side's shown tab is kept listed by its
// location's actions (a local folder also follows the disk there); what they ask of the host is
// asked once both have run.
void list_shown_tabs(App& app, LogicFrame& frame) {
  for (const Side side : {Side::Left, Side::Right}) {
    const ListingStep sorted = take_sorted_rows(active_tab_mut(pane(app, side)));
    if (sorted.check_after) frame.check_after = std::min(frame.check_after.value_or(*sorted.check_after), *sorted.check_after);
    frame.redraw = frame.redraw || sorted.redraw;
    actions_of(active_tab(pane(app, side))).keep_listed(app, side, frame);
  }
  if (frame.check_after) app.context.host->check_after(whole_ms(*frame.check_after));
  if (frame.redraw) app.context.host->repaint_now();
}

// The features beside the panes take their workers' results, each doing nothing until it is
// open; before the watch and the listings, so that a tab a feature changed is listed this frame.
void feature_polls(App& app, LogicFrame&) {
  for (const FeatureRow& row : feature_table())
    if (row.poll) row.poll(app);
}

constexpr LogicStep STEPS[] = {
    {"poll_queue", poll_queue_step},
    {"features", feature_polls},
    {"thumbnail_results",
     [](App& app, LogicFrame&) {
       if (app.context.textures) bl::drain_thumbnails(app.thumbnails, *app.context.textures);
     }},
    {"folder_size_results", [](App& app, LogicFrame&) { drain_folder_sizes(app.folder_sizes); }},
    {"disk_tasks", [](App& app, LogicFrame&) { disk_tasks_step(app); }},
    {"watch_folders", watch_step},
    {"list_shown_tabs", list_shown_tabs},
};

}  // namespace

std::span<const LogicStep> frame_logic_steps() { return STEPS; }

void frame_logic(App& app) {
  LogicFrame frame;
  frame.now = app.context.clock.now();
  for (const LogicStep& step : frame_logic_steps()) step.run(app, frame);
}

}  // namespace bl
