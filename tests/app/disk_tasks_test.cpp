#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app_fixture.h"
#include "await_disk_tasks.h"

namespace bl {

namespace {

// A task no longer wanted is dropped before its answer is taken: its clean-up runs once, what
// stops its worker is let go, and its follow-up never runs, even when the worker answers later.
TEST(DiskTasks, ATaskNoLongerWantedIsDroppedUnfinished) {
  AppFixture f;
  App app = f.make();
  await_disk_tasks(app);
  bool wanted = true;
  int cleaned = 0;
  bool followed = false;
  auto stop = std::make_shared<int>(0);
  const std::weak_ptr<int> stopped = stop;
  {
    HeldDiskWork held(app);
    start_disk_work(
        app, [] { return DiskFollowUp([](App&) {}); },
        {.wanted = [&](const App&) { return wanted; }, .dropped = [&] { ++cleaned; }, .stop_on_drop = std::move(stop)});
    start_disk_work(app, [&followed] { return DiskFollowUp([&followed](App&) { followed = true; }); },
                    {.wanted = [&](const App&) { return wanted; }});
    disk_tasks_step(app);
    EXPECT_EQ(app.disk_tasks.pending.size(), 2u) << "still wanted";
    EXPECT_FALSE(stopped.expired());
    wanted = false;
    disk_tasks_step(app);
    EXPECT_TRUE(app.disk_tasks.pending.empty());
    EXPECT_TRUE(stopped.expired()) << "the worker is told to stop";
    EXPECT_EQ(cleaned, 1);
  }
  ASSERT_TRUE(join_awaited_threads(std::chrono::seconds(10)));
  disk_tasks_step(app);
  EXPECT_FALSE(followed) << "an answer for a dropped task is never carried out";
  EXPECT_EQ(cleaned, 1);
}

}  // namespace

}  // namespace bl
