// The disk usage window in the frame: opening it on a disk, its requests and its scan's events.
#include "app/features/disk_usage.h"

#include "app/app.h"
#include "app/location_actions.h"
#include "pane/pane.h"
#include "platform/mounts.h"
#include "tools/ui/tools_ui.h"

namespace bl {

void open_disk_usage(App& app) {
  const TabState& tab = active_tab(pane(app, app.active_side));
  if (refused(app, tab, LocationAction::DiskUsage)) return;
  // When no root is found for the path, nothing starts and a window already open keeps its state.
  if (const auto root = bl::disk_usage_root(tab.path, current_mounts(app))) start_disk_usage_scan(app, *root);
}

void start_disk_usage_scan(App& app, const std::string& root) {
  app.features.disk_usage->state = bl::scan_disk_usage(root, frame_wake(app));
  app.features.disk_usage->state->window_focused = true;  // it takes the keyboard as it opens
}

void disk_usage_window_step(App& app) {
  std::optional<DiskUsageState>& usage = app.features.disk_usage->state;
  if (!usage) return;
  bl::DiskUsageRequests requests;
  bl::disk_usage_window(*usage, requests);
  // The callback stores a new state in the same optional that `usage` refers to, so nothing taken
  // from the old state may be used once it has run.
  bl::apply_disk_usage_requests(usage, requests, [&app](const std::string& root) { start_disk_usage_scan(app, root); });
}

void poll_disk_usage_step(App& app) {
  if (app.features.disk_usage->state) drain_disk_usage_events(*app.features.disk_usage->state);
}

// Layer 80 puts this window above the compare window at 70. Open but unfocused, it leaves the keys
// to others and still holds the palette back.
FeatureRow disk_usage_feature() {
  return {.name = "disk_usage",
          .layer = FeatureLayer{80},
          .poll = poll_disk_usage_step,
          .draw = disk_usage_window_step,
          .owns_keys =
              [](const App& app) {
                const auto& usage = app.features.disk_usage->state;
                return usage && usage->window_focused;
              },
          .holds_palette_back = [](const App& app) { return app.features.disk_usage->state.has_value(); }};
}

}  // namespace bl
