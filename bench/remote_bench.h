// The remote transfer bench: each backend's file adds a part that times our transfers against
// a reference client on the same server in the same run and prints the ratios.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace bl {

struct RemoteBenchPart {
  std::string name;
  // Runs against `bytes`-byte files, keeping the best of `rounds` runs.
  std::function<void(std::uint64_t bytes, int rounds)> run;
};

// Called from a static initialiser of each part's file.
bool add_remote_bench_part(RemoteBenchPart part);

// Best wall time of `rounds` runs of `once`.
std::chrono::duration<double> best_of(int rounds, const std::function<void()>& once);

// One line: "<what>: ours X s (Y MiB/s), <reference> Z s, ratio R (target <= 1.1)".
void print_ratio(const std::string& what, const std::string& reference, std::uint64_t bytes,
                 std::chrono::duration<double> ours, std::chrono::duration<double> theirs);

}  // namespace bl
