// Bench helper: files of random bytes, written in large blocks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

// Refills the block from the caller's generator before every write, so a second file continues its
// sequence.
inline void write_random(const std::filesystem::path& path, std::uint64_t size, std::mt19937_64& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) word = rng();
    // A block is 131072 words of 8 bytes, 1 MiB; a size of 2.5 MiB goes out as 1, 1 and 0.5.
    const std::uint64_t n = std::min<std::uint64_t>(size - written, block.size() * sizeof block[0]);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}
