// Waits for the rows of both panes' shown tabs through the application's own background
// listings, the per-side state the frame logic keeps.
#pragma once
#include "app/app.h"
#include "app/disk_tasks.h"
#include "support/await_rows.h"
#include "support/step_until.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace bl {

inline bool any_archive_opening(const App& app) {
  for (const Pane& each : app.panes)
    for (const TabState& tab : each.tabs)
      if (tab.opening) return true;
  return false;
}

// The archives being entered are read as the frames take them (their reads are disk tasks): a
// failure opens the message box.
inline bool shown_rows_in(App& app) {
  if (!step_until([&] { return !any_archive_opening(app); }, [&] { disk_tasks_step(app); })) return false;
  bool in = true;
  for (const Side side : {Side::Left, Side::Right}) {
    BackgroundListing& listing = app.listings[static_cast<std::size_t>(side)];
    in = await_rows(active_tab_mut(pane(app, side)), listing, app.config.show_hidden, app.context.clock.now()) && in;
    settle_fallback(listing, pane(app, side));  // as the frame logic does after each step
  }
  return in;
}

inline void await_shown_rows(App& app) { ASSERT_TRUE(shown_rows_in(app)) << "a listing never came back"; }

// Every tab shown in turn until its rows are in, as a user clicking through the tabs would see
// them; the active tabs are kept.
inline void await_every_tab(App& app) {
  for (Pane& each : app.panes) {
    const std::size_t active = each.active;
    for (each.active = 0; each.active < each.tabs.size(); ++each.active) await_shown_rows(app);
    each.active = active;
  }
}

}  // namespace bl
