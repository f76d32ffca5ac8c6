/*
 * Polls a condition against a steady clock, which changes of the system time do not move, and
 * builds the wait for ending threads on that.
 */
#include "support/wait.h"

#include <filesystem>
#include <thread>

namespace bl {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The clock is read only after `done` has failed, so even a limit of 0 asks once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::size_t running_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

bool wait_for_threads(std::size_t count, std::chrono::milliseconds limit) {
  return wait_until([count] { return running_threads() <= count; }, limit);
}

}  // namespace bl
