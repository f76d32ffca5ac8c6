#include "core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace bl {

using namespace std::chrono_literals;

TEST(ScopedThread, ItsEndWaitsForTheBodyAndWhatTheBodyHeld) {
  auto held = std::make_shared<int>(0);
  std::atomic<bool> done = false;
  {
    std::vector<ScopedThread> threads;
    threads.reserve(1);  // then a move: the moved-from one must not wait on anything
    threads.emplace_back([&done, held] {
      std::this_thread::sleep_for(100ms);
      done = true;
    });
    std::vector<ScopedThread> moved;
    moved.push_back(std::move(threads.front()));
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace bl
