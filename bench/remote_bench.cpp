// Usage: remote_bench [MiB per file, default 200] [rounds, default 3] [part names...]
#include "remote_bench.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bl {

namespace {
std::vector<RemoteBenchPart>& parts() {
  static std::vector<RemoteBenchPart> all;
  return all;
}
}  // namespace

bool add_remote_bench_part(RemoteBenchPart part) {
  parts().push_back(std::move(part));
  return true;
}

std::chrono::duration<double> best_of(int rounds, const std::function<void()>& once) {
  std::chrono::duration<double> best(1e9);
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    once();
    best = std::min<std::chrono::duration<double>>(best, std::chrono::steady_clock::now() - start);
  }
  return best;
}

void print_ratio(const std::string& what, const std::string& reference, std::uint64_t bytes,
                 std::chrono::duration<double> ours, std::chrono::duration<double> theirs) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  fmt::print("{}: ours {:.3f} s ({:.0f} MiB/s), {} {:.3f} s ({:.0f} MiB/s), ratio {:.2f} (target <= 1.1)\n", what,
             ours.count(), mib / ours.count(), reference, theirs.count(), mib / theirs.count(),
             ours.count() / theirs.count());
}

}  // namespace bl

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::vector<std::string> wanted(argv + std::min(argc, 3), argv + argc);
  for (const bl::RemoteBenchPart& part : bl::parts()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), part.name) == wanted.end()) continue;
    part.run(mib << 20, rounds);
  }
}
