// Owns: starting detached worker threads; a thread that cannot start ends the process.
#pragma once
#include <cstddef>
#include <functional>

namespace bl {

// Runs `body` on a new detached thread; aborts with "failed to spawn thread" when the
// system refuses one. `stack_bytes` 0 keeps the default stack.
void spawn_detached(std::function<void()> body, std::size_t stack_bytes = 0);

}  // namespace bl
