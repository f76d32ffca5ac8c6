// Small pieces the benches share: random files, timing a run, the median of runs.
#pragma once
#include "platform/launch.h"
#include "platform/process.h"
#include "random_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <random>
#include <vector>

namespace bl {

// Runs a reference tool found on PATH, its output thrown away; false when it cannot start or fails.
inline bool run_tool(std::vector<std::string> args) {
  if (!args[0].starts_with('/')) {
    const char* path = std::getenv("PATH");
    const std::optional<std::string> program = find_program(args[0], path ? path : "");
    if (!program) return false;
    args[0] = *program;
  }
  const Result<ChildOutcome> outcome = run_child({.spec = {.argv = std::move(args)}});
  return outcome && outcome->exit_code == 0;
}

// Seconds `body` took; a failed run ends the bench.
inline double seconds(const std::function<bool()>& body) {
  const auto start = std::chrono::steady_clock::now();
  if (!body()) {
    fmt::print(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bl
