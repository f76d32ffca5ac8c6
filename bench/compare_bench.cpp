// The folder compare against the reference tools, in the same run: the scan and merge of two
// trees of 100,000 files each against `rsync -an --delete --itemize-changes` between them (a dry
// run that lists every difference), and hashing 2 GiB of pairs against `sha256sum` of both
// sides. Prints each time and the ratios (below 1 is faster), and how much of the scan the bare
// walk of both trees takes. Then the compare window's frame over 200,000 entries under SHA-256
// against the same under size and date (target: at most 1.5 times). Every row is the median of
// rounds in which the sides take turns.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/features/compare.h"
#include "bench_support.h"
#include "core/thread.h"
#include "headless_app.h"
#include "platform/walker.h"
#include "tools/compare.h"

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

constexpr std::string_view ROWS =
    "usage: compare_bench [--rounds N] [FOLDER]\n"
    "\n"
    "Makes two trees of 100,000 files each and 2 GiB of file pairs in a new folder inside FOLDER\n"
    "(an existing folder; default $TMPDIR or /tmp), times these rows and removes them again:\n"
    "  scan     the compare scan of both trees   against rsync -an --delete --itemize-changes\n"
    "           (and the bare walk of both trees, the walker's share of the scan)\n"
    "  hashing  SHA-256 of the 2 GiB of pairs    against sha256sum of both sides\n"
    "  window   a frame of the compare window over 200,000 entries under SHA-256 against the\n"
    "           same under size and date (target <= 1.5x)\n";

// The walker alone over both trees at once, as the scan walks them, recording nothing: the part
// of the scan that is the walker's.
bool bare_walks(const std::string& left, const std::string& right) {
  WalkVisitor visitor;
  visitor.entry = [](const WalkEntry&) { return WalkAnswer::Continue; };
  auto [done, finished] = channel<int>();
  spawn_detached([&visitor, &left, done = std::move(done)] {
    (void)walk(left, visitor);
    done.send(0);
  });
  (void)walk(right, visitor);
  (void)finished.recv();
  return true;
}

bool scan(const std::string& left, const std::string& right, std::size_t& entries) {
  auto [sender, receiver] = channel<CompareScanEvent>();
  compare_scan_worker(left, right, std::move(sender), std::make_shared<std::atomic<bool>>(false));
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv())
    if (auto* done = std::get_if<CompareScanEvent::Done>(&got.value->value)) entries = done->entries.size();
  return true;
}

bool hash(const std::vector<std::string>& paths, std::size_t& digests) {
  auto [sender, receiver] = channel<ChecksumEvent>();
  run_checksums(std::move(sender), paths, std::make_shared<std::atomic<bool>>(false));
  digests = 0;
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv())
    if (auto* done = std::get_if<ChecksumEvent::Done>(&got.value->value))
      for (const ChecksumResult& r : done->results) digests += r.digest.has_value();
  return digests == paths.size();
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

void time_window_frames(int rounds) {
  with_headless_app("compare_bench_window", [rounds](App& app, const std::filesystem::path&) {
    app.features.compare->state = hashed_compare();
    const auto criterion = [](CompareCriterion c) { return [c](App& app) { app.features.compare->state->criterion = c; }; };
    const std::vector<RunTimes> ms = alternating_frame_times(
        app, rounds, 30, {criterion(CompareCriterion::Sha256), criterion(CompareCriterion::SizeAndDate)});
    print_frame_row(fmt::format("window frame without drawing, {} entries: SHA-256", WINDOW_ENTRIES), ms[0],
                    "size and date", ms[1], 1.5);
    std::printf("%58s medians of %d rounds, %s\n", "", rounds, load_average_line().c_str());
  });
}

}  // namespace
}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS), {"rounds"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  {
    const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "compare_bench");
    if (scratch.path.empty()) return 1;
    const std::string left = scratch.path / "left", right = scratch.path / "right";
    std::printf("making 2 x %d files in %s\n%s\n", FOLDERS * FILES_PER_FOLDER, scratch.path.c_str(),
                load_average_line().c_str());
    make_trees(left, right);
    run_tool({"du", "-s", scratch.path.string()});  // warm the inode cache

    std::size_t entries = 0;
    timed_row("compare scan of 2 x 100,000 files", rounds, {"ours", [&] { return scan(left, right, entries); }},
              {{"rsync -an --delete -i", [&] {
                  return run_tool({"rsync", "-an", "--delete", "--itemize-changes", left + "/", right + "/"});
                }},
               {"our bare walk (no target)", [&] { return bare_walks(left, right); }}});
    std::printf("(the scan gave %zu entries)\n", entries);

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
    run_tool(sha256sum);  // both sides in the page cache for either reader
    std::size_t digests = 0;
    timed_row(fmt::format("SHA-256 of {} files, {:.2f} GiB", paths.size(),
                          static_cast<double>(HASH_FILE_SIZE * paths.size()) / (1ull << 30)),
              rounds, {"ours", [&] { return hash(paths, digests); }},
              {{"sha256sum", [&] { return run_tool(sha256sum); }}});
  }
  time_window_frames(rounds);
  return 0;
}
