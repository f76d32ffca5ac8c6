// Test helper: a forked copy of the test process that runs some real work, held at a chosen
// point of it or watched from outside, for a kill -9 there. Fork it before the test starts any thread.
#pragma once
#include <sys/types.h>

#include <functional>

namespace bl {

// Runs `body` in a child; `body` calls `hold` where the child is to stay (hold never returns).
// Returns the child's id once it is held there, or -1 when it ended without reaching `hold`.
pid_t fork_held(const std::function<void(const std::function<void()>& hold)>& body);

// Runs `body` in a child that ends when it returns: for work the test watches from outside.
pid_t fork_running(const std::function<void()>& body);

// SIGKILL, then waits for the child to be gone; true when the kill is what ended it.
bool kill_and_reap(pid_t child);

}  // namespace bl
