// Owns: starting worker threads, detached or awaited (the program waits for those before it
// ends); a thread that cannot start ends the process.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>

namespace bl {

// Runs `body` on a new detached thread; aborts with "failed to spawn thread" when the
// system refuses one. `stack_bytes` 0 keeps the default stack.
void spawn_detached(std::function<void()> body, std::size_t stack_bytes = 0);

// Runs `body` on a new thread that is remembered until it has ended and been joined, so that
// the process never exits while it runs (closing a connection, a server task).
void spawn_awaited(std::function<void()> body);
// Joins every awaited thread that ends within `limit`; false when some still run after it.
bool join_awaited_threads(std::chrono::milliseconds limit);

}  // namespace bl
