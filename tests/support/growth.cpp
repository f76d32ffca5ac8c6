#include "support/growth.h"

#include <time.h>

#include <algorithm>

namespace bl {

namespace {

constexpr int RUNS = 3;

// The calling thread's CPU time: a thread waiting for a core on a busy machine spends none, so
// preemption, which a wall clock counts, cannot weigh on one size more than the other.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double best_seconds(const PreparedWork& prepare, std::size_t count) {
  double best = 1e300;
  for (int run = 0; run < RUNS; ++run) {
    const std::function<void()> work = prepare(count);
    const double start = thread_seconds();
    work();
    best = std::min(best, thread_seconds() - start);
  }
  return best;
}

}  // namespace

double growth_from_1000_to_10000(const PreparedWork& prepare) {
  // Below some 10 us a page fault or a cache refill lasts as long as the work itself, so a
  // smaller time is taken as 10 us: work that small at 1,000 cannot be quadratic anyway.
  const double small = std::max(best_seconds(prepare, 1000), 1e-5);
  return best_seconds(prepare, 10000) / small;
}

}  // namespace bl
