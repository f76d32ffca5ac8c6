// Owns: starting worker threads, detached, awaited (the program waits for those before it
// ends) or scoped (their owner waits for them); a thread that cannot start ends the process.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace bl {

// Runs `body` on a new detached thread; aborts with "failed to spawn thread" when the
// system refuses one. `stack_bytes` 0 keeps the default stack.
void spawn_detached(std::function<void()> body, std::size_t stack_bytes = 0);

// Runs `body` on a new thread that is remembered until it has ended and been joined, so that
// the process never exits while it runs (closing a connection, a server task).
void spawn_awaited(std::function<void()> body);
// Joins every awaited thread that ends within `limit`; false when some still run after it.
bool join_awaited_threads(std::chrono::milliseconds limit);

// A helper thread that lives as long as its owner: `body` runs on a detached thread, and
// destroying the ScopedThread waits until `body` has returned and what it captured is gone.
class ScopedThread {
 public:
  explicit ScopedThread(std::function<void()> body);
  ~ScopedThread();
  ScopedThread(ScopedThread&&) noexcept = default;
  ScopedThread& operator=(ScopedThread&&) = delete;

 private:
  struct Ending;
  std::shared_ptr<Ending> ending_;  // none once moved from
};

}  // namespace bl
