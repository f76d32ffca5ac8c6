// Test helpers: waiting for an event with a deadline, never for a fixed time, and knowing when
// the worker threads a test started have ended.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>

namespace bl {

// Asks `done` until it holds or `limit` has passed; true when it held. The default limit is
// generous: a loaded machine makes events late, never wrong.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The threads of this process, the calling one included.
std::size_t running_threads();

// True once at most `count` threads are left: a detached worker has returned and its thread
// has ended, so the process never exits while one is still ending.
bool wait_for_threads(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace bl
