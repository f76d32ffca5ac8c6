// The disk usage scan against the reference tools on one generated tree of 200,000 entries,
// in the same run: `du -s --apparent-size` (it sums logical lengths, as the scan does) and
// `ncdu -0 -o` (its export to /dev/null, no feedback). Prints each time and the ratios (below 1 is faster).
// The three take turns, round after round, so a load that comes and goes weighs on each alike;
// each keeps its best round.
// Usage: du_bench [FOLDER] (the tree is made there, default a new folder in /tmp, and removed).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tools/disk_usage.h"

namespace bl {
namespace {

constexpr int FOLDERS = 10000;
constexpr int FILES_PER_FOLDER = 19;  // 10,000 folders + 190,000 files = 200,000 entries

void make_tree(const std::string& root) {
  for (int d = 0; d < FOLDERS; ++d) {
    const std::string folder = root + "/d" + std::to_string(d % 100) + "/e" + std::to_string(d);
    std::filesystem::create_directories(folder);
    for (int f = 0; f < FILES_PER_FOLDER; ++f)
      std::ofstream(folder + "/f" + std::to_string(f)) << std::string(static_cast<std::size_t>(f * 37 % 500), 'x');
  }
}

constexpr int ROUNDS = 5;

// The scan's time, the tree freed included.
double scan_seconds(const std::string& root, std::uint64_t& bytes) {
  auto [sender, receiver] = channel<DiskUsageEvent>();
  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  bytes = scan_disk_usage(root, sender, cancel).size;
  return seconds_since(start);
}

// A tool's time; below 0 when it cannot run.
double tool_seconds(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  return run_tool(args) ? seconds_since(start) : -1;
}

}  // namespace
}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const std::string root = bench_folder(argc, argv, "du_bench");
  std::printf("making %d entries in %s\n", FOLDERS * (FILES_PER_FOLDER + 1), root.c_str());
  make_tree(root);
  ::sync();  // the tree's own writing-back would weigh on the first rounds
  best_tool_seconds({"du", "-s", root});  // warm the inode cache

  std::uint64_t bytes = 0;
  double scan = 1e9, du = 1e9, ncdu = 1e9;
  for (int round = 0; round < ROUNDS; ++round) {
    scan = std::min(scan, scan_seconds(root, bytes));
    du = std::min(du, tool_seconds({"du", "-s", "--apparent-size", root}));
    ncdu = std::min(ncdu, tool_seconds({"ncdu", "-0", "-x", "-o", "/dev/null", root}));
  }
  std::printf("scan: %.3f s (%llu bytes)   du -s --apparent-size: %.3f s   ratio %.2fx", scan,
              static_cast<unsigned long long>(bytes), du, scan / du);
  if (ncdu < 0)
    std::printf("   ncdu: not installed\n");
  else
    std::printf("   ncdu -o: %.3f s   ratio %.2fx\n", ncdu, scan / ncdu);
  if (argc <= 1) std::filesystem::remove_all(root);
  return 0;
}
