#include "app/pane_keys.h"

#include <algorithm>
#include <ranges>

#include "app/command_actions.h"
#include "pane/pane_actions.h"
#include "view/keys.h"

namespace bl {

namespace {

// Typed text joins the active tab's filter; the cursor goes to the first row that passes.
void filter_typing(const CommandFrame& f) {
  const std::string typed = strip_whitespace(typed_text());
  if (typed.empty()) return;
  TabState& tab = f.tab();
  tab.filter += typed;
  tab.filter_active = true;
  const std::vector<std::size_t>& shown = filtered_entries(tab);  // kept for the frame's table
  if (shown.empty()) return;
  tab.cursor = shown.front();
  tab.scroll_to_cursor = true;
}

}  // namespace

void handle_always_keys(App& app) {
  const CommandFrame frame{app, app.active_side};
  dispatch_command_keys(frame, KeyContext::Always, KeyRun::FirstOnly);
}

void handle_pane_action(App& app) {
  const std::span<const FeatureRow> features = feature_table();
  // The topmost window with keys of its own takes them (the editor over the quick preview); any
  // other window holding the keyboard keeps them from the panes.
  for (const FeatureRow& row : features | std::views::reverse)
    if (row.keys && row.owns_keys(app)) return row.keys(app);
  if (text_field_focused() || std::ranges::any_of(features, [&](const FeatureRow& row) {
        return row.owns_keys && row.owns_keys(app);
      }))
    return;
  const CommandFrame frame{app, app.active_side};
  dispatch_command_keys(frame, KeyContext::Panes);
  filter_typing(frame);
}

}  // namespace bl
