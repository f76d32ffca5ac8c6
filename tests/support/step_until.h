// Test helper: waiting on work that moves on only when the test steps it (a frame, a poll of a
// worker's channel), with the shared limit.
#pragma once
#include <chrono>
#include <functional>

#include "support/wait.h"

namespace bl {

// Runs `step` until `done` holds, asking `done` before each step; true when it held in time.
inline bool step_until(const std::function<bool()>& done, const std::function<void()>& step,
                       std::chrono::milliseconds limit = WAIT_LIMIT) {
  return wait_until(
      [&] {
        if (done()) return true;
        step();
        return done();
      },
      limit);
}

}  // namespace bl
