// The compare window in the frame: opening it, its requests and a sync's end.
#include "app/features/compare.h"

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/location_actions.h"
#include "core/paths.h"
#include "pane/pane.h"
#include "tools/ui/tools_ui.h"

namespace bl {

void open_compare(App& app) {
  const TabState& left = active_tab(pane(app, Side::Left));
  const TabState& right = active_tab(pane(app, Side::Right));
  // A remote or archive pseudo-path is no folder on disk: a sync would create it as one.
  if (refused(app, left, LocationAction::Compare) || refused(app, right, LocationAction::Compare)) return;
  std::optional<CompareState>& compare = app.features.compare->state;
  if (compare) take_compare_requests(*compare, {.close = true}, compare->criterion);
  compare = bl::open_compare_state(left.path, right.path, frame_wake(app));
}

void compare_window_step(App& app) {
  std::optional<CompareState>& compare = app.features.compare->state;
  if (!compare) return;
  const CompareCriterion before = compare->criterion;
  bl::CompareRequests requests;
  bl::compare_window(*compare, requests);
  if (bl::take_compare_requests(*compare, requests, before)) compare.reset();
}

namespace {

// A sync wrote below both roots, deeper than the folder watches see: the sizes there are
// forgotten and the tabs showing a folder there listed again.
void after_sync(App& app, const std::array<std::string, 2>& roots) {
  for (const std::string& root : roots) forget_folder_size(app.folder_sizes, root, ForgetBelow::Yes);
  relist_tabs(app, [&](const TabState& tab) {
    return caps_of(tab).watched &&
           std::ranges::any_of(roots, [&](const std::string& root) { return path_within(tab.path, root); });
  });
}

}  // namespace

void poll_compare_step(App& app) {
  std::optional<CompareState>& compare = app.features.compare->state;
  if (!compare) return;
  const bool was_syncing = compare->syncing;
  if (bl::drain_compare_events(*compare)) schedule_repaint(app);
  if (was_syncing && !compare->syncing) after_sync(app, {compare->left_root, compare->right_root});
}

FeatureRow compare_feature() {
  return {.name = "compare",
          .layer = FeatureLayer{70},
          .poll = poll_compare_step,
          .draw = compare_window_step,
          .owns_keys =
              [](const App& app) {
                const std::optional<CompareState>& compare = app.features.compare->state;
                return compare && compare->window_focused;
              },
          .holds_palette_back = [](const App& app) { return app.features.compare->state.has_value(); }};
}

}  // namespace bl
