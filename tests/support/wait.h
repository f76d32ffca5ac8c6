// Test helpers: waiting for an event with a deadline, never for a fixed time, and knowing when
// the worker threads a test started have ended.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>

namespace bl {

// The one limit for waiting on an event, generous: a loaded machine makes events late, never
// wrong. Waits on a condition variable or a future take it too.
inline constexpr std::chrono::seconds WAIT_LIMIT{30};

// Asks `done` until it holds or `limit` has passed; true when it held. A shorter limit only
// stands where a test checks that something does not happen within that span.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = WAIT_LIMIT);

// The threads of this process, the calling one included.
std::size_t running_threads();

// True once at most `count` threads are left: a detached worker has returned and its thread
// has ended, so the process never exits while one is still ending.
bool wait_for_threads(std::size_t count, std::chrono::milliseconds limit = WAIT_LIMIT);

}  // namespace bl
