// Test helper: how a piece of work grows with its size, told by time without depending on how
// fast or busy the machine is.
#pragma once
#include <cstddef>
#include <functional>

namespace bl {

// Work at a size: `prepare(count)` sets it up untimed and returns the work itself, timed.
using PreparedWork = std::function<std::function<void()>(std::size_t count)>;

// The best of a few runs at 10,000 over the best at 1,000, each timed in the calling thread's
// CPU time (the work runs on it alone): about 10 for work that grows with its size, about 100
// for work that grows with its square. Time spent waiting for a core on a busy machine is not
// counted, so a generous bound between the two holds under load.
double growth_from_1000_to_10000(const PreparedWork& prepare);

// The bound a test holds such a ratio to: far above linear, far below quadratic.
inline constexpr double LINEAR_GROWTH_BOUND = 35.0;
// The bound for work that must not grow with its size (a frame that draws only what is in
// view): far above constant, far below linear.
inline constexpr double CONSTANT_GROWTH_BOUND = 4.0;

}  // namespace bl
