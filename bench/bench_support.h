// Small pieces the benches share: random files, timing a run, the median of runs.
#pragma once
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

inline void write_random(const std::filesystem::path& path, std::uint64_t size, std::mt19937_64& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) word = rng();
    const std::uint64_t n = std::min<std::uint64_t>(size - written, block.size() * sizeof block[0]);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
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
