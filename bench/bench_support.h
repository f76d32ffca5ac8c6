// Small pieces the benches share: random files, timing a run, the median of runs.
#pragma once
#include "random_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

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
