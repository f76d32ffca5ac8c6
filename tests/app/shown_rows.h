// Waits for the rows of both panes' shown tabs through the application's own background
// listings, the per-side state the frame logic keeps.
#pragma once
#include "app/app.h"
#include "support/await_rows.h"

#include <gtest/gtest.h>

namespace bl {

inline bool shown_rows_in(App& app) {
  bool in = true;
  for (const Side side : {Side::Left, Side::Right})
    in = await_rows(active_tab_mut(pane(app, side)), app.listings[static_cast<std::size_t>(side)],
                    app.config.show_hidden, app.clock.now()) && in;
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
