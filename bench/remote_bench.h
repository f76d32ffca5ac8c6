// The remote bench: one program in which each backend's file (remote_bench_<backend>.cpp)
// registers its runs; `remote_bench` runs them all, `remote_bench <name>...` only those named.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace bl {

using RemoteBenchRun = int (*)(int argc, char** argv);

// Called from a static initialiser of each backend's file; returns true so it can be stored.
bool register_remote_bench(const char* name, RemoteBenchRun run);

// Best wall time of `rounds` runs of `once`.
std::chrono::duration<double> best_of(int rounds, const std::function<void()>& once);

// One line: "<what>: ours X s (Y MiB/s), <reference> Z s, ratio R (target <= 1.1)".
void print_ratio(const std::string& what, const std::string& reference, std::uint64_t bytes,
                 std::chrono::duration<double> ours, std::chrono::duration<double> theirs);

}  // namespace bl
