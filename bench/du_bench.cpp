// The disk usage scan against the reference tools on one generated tree of 200,000 entries,
// in the same run: `du -s --apparent-size` (it sums logical lengths, as the scan does) and
// `ncdu -0 -o` (its export to /dev/null, no feedback). Prints each time and the ratios (below 1 is faster).
// Each row is the median of rounds in which the three take turns, so a load that comes and goes
// weighs on each alike.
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

constexpr std::string_view ROWS =
    "usage: du_bench [--rounds N] [FOLDER]\n"
    "\n"
    "Makes a tree of 10,000 folders and 190,000 small files in a new folder inside FOLDER (an\n"
    "existing folder; default $TMPDIR or /tmp), warms the inode cache, times this row and removes\n"
    "the tree again:\n"
    "  scan  the disk usage scan  against du -s --apparent-size and ncdu -0 -x -o /dev/null\n"
    "        (target <= 1.0x each)\n";

// The scan, the tree freed included.
bool scan(const std::string& root, std::uint64_t& bytes) {
  auto [sender, receiver] = channel<DiskUsageEvent>();
  const std::atomic<bool> cancel{false};
  bytes = scan_disk_usage(root, sender, cancel).size;
  return true;
}

}  // namespace
}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "du_bench");
  if (scratch.path.empty()) return 1;
  const std::string root = scratch.path.string();
  std::printf("making %d entries in %s\n%s\n", FOLDERS * (FILES_PER_FOLDER + 1), root.c_str(),
              load_average_line().c_str());
  make_tree(root);
  ::sync();  // the tree's own writing-back would weigh on the first rounds
  run_tool({"du", "-s", root});  // warm the inode cache

  std::uint64_t bytes = 0;
  timed_row("disk usage scan", rounds, {"ours", [&] { return scan(root, bytes); }},
            {{"du -s --apparent-size", [&] { return run_tool({"du", "-s", "--apparent-size", root}); }, 1.0},
             {"ncdu -0 -x -o /dev/null", [&] { return run_tool({"ncdu", "-0", "-x", "-o", "/dev/null", root}); }, 1.0}});
  std::printf("(the scan summed %llu bytes)\n", static_cast<unsigned long long>(bytes));
  return 0;
}
