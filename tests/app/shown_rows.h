// Waits for the rows of both panes' shown tabs through the application's own background
// listings, the per-side state the frame logic keeps.
#pragma once
#include "app/app.h"
#include "support/await_rows.h"

#include <gtest/gtest.h>

namespace bl {

inline void await_shown_rows(App& app) {
  for (const Side side : {Side::Left, Side::Right})
    ASSERT_TRUE(await_rows(active_tab_mut(pane(app, side)), app.listings[static_cast<std::size_t>(side)],
                           app.config.show_hidden))
        << "a listing never came back";
}

}  // namespace bl
