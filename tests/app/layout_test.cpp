#include "app/layout.h"

#include <gtest/gtest.h>

namespace bl {

TEST(Layout, PanelHeightsFollowTheirCountsUpToTheirCaps) {
  EXPECT_FLOAT_EQ(progress_panel_height(1), 100);
  EXPECT_FLOAT_EQ(progress_panel_height(3), 268);
  EXPECT_FLOAT_EQ(progress_panel_height(4), 268.8f);
  EXPECT_FLOAT_EQ(queue_panel_height(5), 392);
  EXPECT_FLOAT_EQ(queue_panel_height(6), 416);
  EXPECT_FLOAT_EQ(video_jobs_panel_height(1), 78);
  EXPECT_FLOAT_EQ(video_jobs_panel_height(10), 198.4f);
  EXPECT_FLOAT_EQ(journal_panel_height(2), 152);
  EXPECT_FLOAT_EQ(journal_panel_height(9), 308);
}

TEST(Layout, StripsStackOutwardsInAndTheSidebarTakesWhatIsLeft) {
  LayoutInput in;
  in.width = 1000;
  in.height = 800;
  in.scale = 2;
  in.queue_entries = 1;
  in.journal_entries = 2;
  in.show_journal = true;
  const Layout l = compute_layout(in);
  EXPECT_FLOAT_EQ(l.toolbar.y, 0);
  EXPECT_FLOAT_EQ(l.sessions_bar.y, 76);
  EXPECT_FLOAT_EQ(l.bottom_bar.y + l.bottom_bar.h, 800);
  ASSERT_TRUE(l.queue && l.journal && l.sidebar);
  EXPECT_EQ(l.queue_panel, QueuePanel::Progress);
  EXPECT_FLOAT_EQ(l.queue->y + l.queue->h, l.bottom_bar.y);    // progress sits on the bottom bar
  EXPECT_FLOAT_EQ(l.journal->y + l.journal->h, l.queue->y);    // the journal above it
  EXPECT_FALSE(l.video_jobs.has_value());
  EXPECT_FLOAT_EQ(l.sidebar->w, 448);
  EXPECT_FLOAT_EQ(l.sidebar->y, l.sessions_bar.y + l.sessions_bar.h);
  EXPECT_FLOAT_EQ(l.sidebar->h, l.journal->y - l.sidebar->y);
  EXPECT_FLOAT_EQ(l.central.x, 448);
  EXPECT_FLOAT_EQ(l.central.w, 552);
}

TEST(Layout, HiddenPanelsLeaveNoSlot) {
  LayoutInput in;
  in.width = 800;
  in.height = 600;
  in.show_sidebar = false;
  in.show_journal = true;  // but the journal is empty
  in.show_queue = true;    // but the queue is empty
  const Layout l = compute_layout(in);
  EXPECT_EQ(l.queue_panel, QueuePanel::None);
  EXPECT_FALSE(l.queue || l.journal || l.sidebar);
  EXPECT_FLOAT_EQ(l.central.w, 800);
  in.queue_entries = 6;
  EXPECT_EQ(compute_layout(in).queue_panel, QueuePanel::Queue);
  EXPECT_FLOAT_EQ(compute_layout(in).queue->h, 416);
}

TEST(WindowFit, Table) {
  struct Case {
    Rect monitor, window;
    bool resize, move;
    float w, h, x, y;  // the inner size and the outer position asked for
    std::optional<Rect> inner = std::nullopt;
  } cases[] = {
      // Larger than the monitor: shrink to it less 16, keep 8 free.
      {{0, 0, 1920, 1080}, {100, 100, 2560, 1440}, true, true, 1904, 1064, 8, 8},
      // Fits but stands partly off-screen: only moved.
      {{0, 0, 1920, 1080}, {1800, -20, 800, 600}, false, true, 800, 600, 1112, 8},
      // Fits and inside the allowed range: nothing.
      {{0, 0, 1920, 1080}, {100, 100, 800, 600}, false, false, 800, 600, 100, 100},
      // A tiny monitor: never below 400 x 300.
      {{0, 0, 300, 200}, {0, 0, 1000, 1000}, true, true, 400, 300, 8, 8},
      // A second monitor at x = 1920: the window stays on it.
      {{1920, 0, 1920, 1080}, {2000, 100, 800, 600}, false, false, 800, 600, 2000, 100},
      {{1920, 0, 1920, 1080}, {1925, 100, 800, 600}, false, true, 800, 600, 1928, 100},
      // A window manager's frame (28 above the client area): the frame fits, not only the client.
      {{0, 0, 1280, 800}, {0, 0, 1440, 908}, true, true, 1264, 756, 8, 8, Rect{0, 28, 1440, 880}},
      {{0, 0, 1280, 800}, {0, 0, 1444, 912}, true, true, 1260, 754, 8, 8, Rect{2, 28, 1440, 882}},
  };
  for (const auto& c : cases) {
    WindowInfo info;
    info.monitor_work_area = c.monitor;
    info.outer_rect = c.window;
    info.inner_rect = c.inner;
    const auto fit = fit_window(info);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->resize, c.resize) << c.window.x;
    EXPECT_EQ(fit->move, c.move) << c.window.x;
    EXPECT_FLOAT_EQ(fit->width, c.w);
    EXPECT_FLOAT_EQ(fit->height, c.h);
    EXPECT_FLOAT_EQ(fit->x, c.x);
    EXPECT_FLOAT_EQ(fit->y, c.y);
  }
  EXPECT_FALSE(fit_window(WindowInfo{}).has_value());
}

}  // namespace bl
