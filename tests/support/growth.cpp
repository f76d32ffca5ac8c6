#include "support/growth.h"

#include <algorithm>
#include <chrono>

namespace bl {

namespace {

constexpr int RUNS = 3;

double best_seconds(const PreparedWork& prepare, std::size_t count) {
  double best = 1e300;
  for (int run = 0; run < RUNS; ++run) {
    const std::function<void()> work = prepare(count);
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

double growth_from_1000_to_10000(const PreparedWork& prepare) {
  const double small = std::max(best_seconds(prepare, 1000), 1e-6);
  return best_seconds(prepare, 10000) / small;
}

}  // namespace bl
