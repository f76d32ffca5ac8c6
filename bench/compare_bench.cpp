// The folder compare against the reference tools, in the same run: the scan and merge of two
// trees of 100,000 files each against `rsync -an --delete --itemize-changes` between them (a dry
// run that lists every difference), and hashing 2 GiB of pairs against `sha256sum` of both
// sides. Prints each time and the ratios (below 1 is faster), and how much of the scan the bare
// walk of both trees takes. Then the compare window's frame over 200,000 entries under SHA-256
// against the same under size and date (target: at most 1.5 times).
// Usage: compare_bench [FOLDER] (the trees are made there, default a new folder in /tmp, and removed).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/thread.h"
#include "headless_app.h"
#include "platform/walker.h"
#include "tools/tools.h"

namespace bl {
namespace {

constexpr int FOLDERS = 1000;
constexpr int FILES_PER_FOLDER = 100;  // 100,000 files a side
constexpr int HASH_FILES = 16;
constexpr std::uint64_t HASH_FILE_SIZE = 64ull << 20;  // 16 x 64 MiB a side: 2 GiB of pairs

// The right tree differs from the left one in every 50th file; each side has files of its own.
void make_trees(const std::string& left, const std::string& right) {
  for (int d = 0; d < FOLDERS; ++d) {
    const std::string folder = "/d" + std::to_string(d % 20) + "/e" + std::to_string(d);
    std::filesystem::create_directories(left + folder);
    std::filesystem::create_directories(right + folder);
    for (int f = 0; f < FILES_PER_FOLDER; ++f) {
      const std::string name = folder + "/f" + std::to_string(f);
      const std::string content(static_cast<std::size_t>(f * 37 % 300), 'x');
      const int n = d * FILES_PER_FOLDER + f;
      std::ofstream(left + name + (n % 97 == 0 ? ".left" : "")) << content;
      std::ofstream(right + name + (n % 89 == 0 ? ".right" : "")) << content + (n % 50 == 0 ? "!" : "");
    }
  }
  // Equal times everywhere, so the verdicts come from sizes and names only.
  run_tool({"touch", "-d", "2024-01-01 00:00:00", left, right});
  run_tool({"find", left, right, "-exec", "touch", "-h", "-d", "2024-01-01 00:00:00", "{}", "+"});
}

constexpr int SCAN_ROUNDS = 5;

struct ScanTimes {
  std::vector<double> scan, walk, rsync;
  std::size_t entries = 0;
};

// The walker alone over both trees at once, as the scan walks them, recording nothing: the part
// of the scan that is the walker's.
double time_bare_walks(const std::string& left, const std::string& right) {
  WalkVisitor visitor;
  visitor.entry = [](const WalkEntry&) { return WalkAnswer::Continue; };
  auto [done, finished] = channel<int>();
  const auto start = std::chrono::steady_clock::now();
  spawn_detached([&visitor, &left, done = std::move(done)] {
    (void)walk(left, visitor);
    done.send(0);
  });
  (void)walk(right, visitor);
  (void)finished.recv();
  return seconds_since(start);
}

double time_scan(const std::string& left, const std::string& right, std::size_t& entries) {
  auto [sender, receiver] = channel<CompareScanEvent>();
  const auto start = std::chrono::steady_clock::now();
  compare_scan_worker(left, right, std::move(sender), std::make_shared<std::atomic<bool>>(false));
  const double took = seconds_since(start);
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv())
    if (auto* done = std::get_if<CompareScanEvent::Done>(&got.value->value)) entries = done->entries.size();
  return took;
}

// Rounds of each in turn, so a load that comes and goes on a shared machine falls on all three.
ScanTimes time_scans(const std::string& left, const std::string& right) {
  const std::vector<std::string> rsync{"rsync", "-an", "--delete", "--itemize-changes", left + "/", right + "/"};
  ScanTimes times;
  for (int round = 0; round < SCAN_ROUNDS; ++round) {
    times.scan.push_back(time_scan(left, right, times.entries));
    times.walk.push_back(time_bare_walks(left, right));
    times.rsync.push_back(seconds([&] { return run_tool(rsync); }));
  }
  return times;
}

double run_hash(const std::vector<std::string>& paths, std::size_t& digests) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto [sender, receiver] = channel<ChecksumEvent>();
    const auto start = std::chrono::steady_clock::now();
    run_checksums(std::move(sender), paths, std::make_shared<std::atomic<bool>>(false));
    best = std::min(best, seconds_since(start));
    digests = 0;
    for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv())
      if (auto* done = std::get_if<ChecksumEvent::Done>(&got.value->value))
        for (const ChecksumResult& r : done->results) digests += r.digest.has_value();
  }
  return best;
}

constexpr std::size_t WINDOW_ENTRIES = 200'000;

// Two-sided entries, every other one different by size and date and by content, all hashed.
CompareState hashed_compare() {
  CompareState state;
  state.scanning = false;
  state.left_root = "/left";
  state.right_root = "/right";
  state.entries.reserve(WINDOW_ENTRIES);
  for (std::size_t i = 0; i < WINDOW_ENTRIES; ++i) {
    CompareEntry e;
    e.rel_path = "d" + std::to_string(i / 1000) + "/f" + std::to_string(i);
    const bool same = i % 2 == 0;
    e.left = FileStamp{1000 + i, 133'000'000'000'000'000ULL};
    e.right = FileStamp{same ? 1000 + i : 999, 133'000'000'000'000'000ULL};
    e.status = same ? CompareStatus::Same : CompareStatus::Different;
    Sha256Digest digest{};
    for (std::size_t b = 0; b < digest.size(); ++b) digest[b] = static_cast<std::uint8_t>(i >> (b % 8));
    e.left_digest = digest;
    if (!same) digest[0] ^= 1;
    e.right_digest = digest;
    state.entries.push_back(std::move(e));
  }
  return state;
}

void time_window_frames() {
  with_headless_app("compare_bench_window", [](App& app, const std::filesystem::path&) {
    app.compare = hashed_compare();
    const double size_and_date = best_frame_ms(app, 30, 5);
    app.compare->criterion = CompareCriterion::Sha256;
    const double sha256 = best_frame_ms(app, 30, 5);
    std::printf("window frame, %zu entries: SHA-256 %.2f ms   size and date %.2f ms   ratio %.2fx (target <= 1.5x)\n",
                WINDOW_ENTRIES, sha256, size_and_date, sha256 / size_and_date);
  });
}

}  // namespace
}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const std::string root = bench_folder(argc, argv, "compare_bench");
  const std::string left = root + "/left", right = root + "/right";
  std::printf("making 2 x %d files in %s\n", FOLDERS * FILES_PER_FOLDER, root.c_str());
  make_trees(left, right);
  best_tool_seconds({"du", "-s", root});  // warm the inode cache

  const ScanTimes t = time_scans(left, right);
  const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("scan: best %.3f s, median %.3f s (%zu entries)   rsync -an --delete --itemize-changes: best %.3f s, "
              "median %.3f s   ratio %.2fx (best), %.2fx (median)\n",
              best(t.scan), median(t.scan), t.entries, best(t.rsync), median(t.rsync), best(t.scan) / best(t.rsync),
              median(t.scan) / median(t.rsync));
  std::printf("  of which the bare walk of both trees at once: best %.3f s, median %.3f s\n", best(t.walk),
              median(t.walk));

  std::mt19937_64 rng(7);
  std::vector<std::string> paths;
  for (int i = 0; i < HASH_FILES; ++i)
    for (const std::string& side : {left, right}) {
      paths.push_back(side + "/big" + std::to_string(i) + ".bin");
      if (side == left) write_random(paths.back(), HASH_FILE_SIZE, rng);
      else std::filesystem::copy_file(paths[paths.size() - 2], paths.back());
    }
  std::vector<std::string> sha256sum{"sha256sum"};
  sha256sum.insert(sha256sum.end(), paths.begin(), paths.end());
  best_tool_seconds(sha256sum);  // both sides in the page cache for either reader
  std::size_t digests = 0;
  const double hash = run_hash(paths, digests);
  const double reference = best_tool_seconds(sha256sum);
  std::printf("hashing: %.3f s (%zu files, %.2f GiB)   sha256sum: %.3f s   ratio %.2fx\n", hash, digests,
              static_cast<double>(HASH_FILE_SIZE * paths.size()) / (1ull << 30), reference, hash / reference);
  if (argc <= 1) std::filesystem::remove_all(root);
  time_window_frames();
  return 0;
}
