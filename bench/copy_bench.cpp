// Times our copy against cp (one 1 GiB file, a tree of 10,000 files of 4 KiB) and our SHA-256
// against `openssl dgst -sha256` and `sha256sum` (the 1 GiB file), on the same files in one run;
// compares the blocks a sparse file's copy allocates with `cp --sparse=auto`'s; and measures the
// time from Cancel to Cancelled in the middle of a 2 GiB file, as a fraction of its whole copy.
// Usage: copy_bench [folder for the temporary files, default $TMPDIR or /tmp] [rounds, default 5]
#include "briskops/briskops.h"
#include "bench_support.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace bl {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t BIG = 1ull << 30;
constexpr int TREE_FOLDERS = 100;
constexpr int FILES_PER_FOLDER = 100;
constexpr std::size_t SMALL = 4096;

// Drains the job as the interface does, by polling (here every millisecond, not once a frame),
// so that the worker never has to wake a waiting reader.
bool our_copy(const std::vector<std::string>& sources, const fs::path& destination) {
  Job job = start_copy_move_job({sources, destination.string()});
  for (;;) {
    auto got = job.progress.try_recv();
    if (got.disconnected()) return false;
    if (!got.has_value()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (std::holds_alternative<ProgressMessage::Error>(got.value->value)) return false;
    if (auto* f = std::get_if<ProgressMessage::Finished>(&got.value->value)) return f->errors == 0;
  }
}

// Our copy of one file, cancelled `after` seconds into it: the seconds from Cancel to Cancelled.
double cancel_latency(const fs::path& source, const fs::path& destination, double after) {
  Job job = start_copy_move_job({{source.string()}, destination.string()});
  bool planned = false;
  std::optional<Clock::time_point> cancelled_at;
  const auto cancel_due = Clock::now() + std::chrono::duration<double>(after);
  for (;;) {
    if (planned && !cancelled_at && Clock::now() >= cancel_due) {
      cancelled_at = Clock::now();
      job.control.send(JobControl{JobControl::Cancel{}});
    }
    auto got = job.progress.try_recv();
    if (got.disconnected()) return -1;
    if (!got.has_value()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    planned = planned || std::holds_alternative<ProgressMessage::Planned>(got.value->value);
    if (std::holds_alternative<ProgressMessage::Cancelled>(got.value->value) && cancelled_at)
      return std::chrono::duration<double>(Clock::now() - *cancelled_at).count();
    if (std::holds_alternative<ProgressMessage::Finished>(got.value->value)) return -1;  // the cancel came too late
  }
}

std::uint64_t allocated(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

struct Pair {
  std::vector<double> ours, theirs;
};

// Alternates ours and theirs; the copy target is emptied and the disk synced between runs, untimed.
Pair compare_copies(const std::vector<std::string>& sources, const fs::path& out, const std::vector<std::string>& cp_args,
                    int rounds) {
  Pair times;
  const auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directory(out);
    ::sync();
  };
  for (int i = 0; i < rounds; ++i) {
    fresh();
    times.ours.push_back(seconds([&] { return our_copy(sources, out); }));
    fresh();
    times.theirs.push_back(seconds([&] { return run_tool(cp_args); }));
  }
  fs::remove_all(out);
  return times;
}

void report(const char* what, const char* tool, const std::vector<double>& ours, const std::vector<double>& theirs) {
  fmt::print("{:<34} ours {:8.3f} s   {:<22} {:8.3f} s   ratio {:.3f}\n", what, median(ours), tool, median(theirs),
             median(ours) / median(theirs));
}
}  // namespace

int program_main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const ScratchFolder scratch(argc, argv, "brisklane_bench");
  if (scratch.path.empty()) return 1;
  const fs::path& root = scratch.path;

  std::mt19937_64 rng(42);
  const fs::path big = root / "big.bin";
  write_random(big, BIG, rng);
  const fs::path tree = root / "tree";
  for (int d = 0; d < TREE_FOLDERS; ++d) {
    const fs::path folder = tree / fmt::format("d{:03}", d);
    fs::create_directories(folder);
    for (int f = 0; f < FILES_PER_FOLDER; ++f) write_random(folder / fmt::format("f{:03}", f), SMALL, rng);
  }
  ::sync();
  fmt::print("folder {}, {} rounds, medians\n", root.string(), rounds);

  const fs::path out = root / "out";
  const auto file_times = compare_copies({big.string()}, out, {"cp", big.string(), out.string() + "/"}, rounds);
  report("copy, one 1 GiB file", "cp", file_times.ours, file_times.theirs);
  const auto tree_times = compare_copies({tree.string()}, out, {"cp", "-r", tree.string(), out.string() + "/"}, rounds);
  report("copy, 10,000 files of 4 KiB", "cp -r", tree_times.ours, tree_times.theirs);
  // For context: cp doing the metadata work ours does (mode and modification time).
  const auto kept_times = compare_copies(
      {tree.string()}, out, {"cp", "-r", "--preserve=mode,timestamps", tree.string(), out.string() + "/"}, rounds);
  report("copy, 10,000 files of 4 KiB", "cp -r --preserve=...", kept_times.ours, kept_times.theirs);

  // Warm cache for every hasher alike.
  (void)file_sha256(big.string());
  std::vector<double> ours, openssl, sha256sum;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(seconds([&] { return file_sha256(big.string()).has_value(); }));
    openssl.push_back(seconds([&] { return run_tool({"openssl", "dgst", "-sha256", big.string()}); }));
    sha256sum.push_back(seconds([&] { return run_tool({"sha256sum", big.string()}); }));
  }
  report("SHA-256, one 1 GiB file", "openssl dgst -sha256", ours, openssl);
  report("SHA-256, one 1 GiB file", "sha256sum", ours, sha256sum);

  // A 1 GiB file holding 16 blocks of 1 MiB, the rest holes (one at the end too).
  const fs::path sparse = root / "sparse.bin";
  {
    const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    std::vector<char> block(1 << 20, 's');
    for (int i = 0; i < 16; ++i) (void)!::pwrite(fd, block.data(), block.size(), static_cast<off_t>(i) * (60 << 20));
    (void)!::ftruncate(fd, static_cast<off_t>(BIG));
    ::close(fd);
  }
  fs::create_directory(out);
  if (!our_copy({sparse.string()}, out)) return 1;
  const std::uint64_t ours_blocks = allocated(out / "sparse.bin");
  fs::remove_all(out);
  fs::create_directory(out);
  if (!run_tool({"cp", "--sparse=auto", sparse.string(), out.string() + "/"})) return 1;
  const std::uint64_t cp_blocks = allocated(out / "sparse.bin");
  fs::remove_all(out);
  fmt::print("{:<34} ours {:8.1f} MiB {:<22} {:8.1f} MiB ratio {:.3f} (source {:.1f} MiB)\n",
             "sparse 1 GiB file, allocated", ours_blocks / 1048576.0, "cp --sparse=auto", cp_blocks / 1048576.0,
             cp_blocks ? static_cast<double>(ours_blocks) / static_cast<double>(cp_blocks) : 0.0,
             allocated(sparse) / 1048576.0);
  fs::remove(sparse);

  // Cancel half way through a 2 GiB file, against the time the whole copy takes.
  const fs::path huge = root / "huge.bin";
  write_random(huge, 2 * BIG, rng);
  ::sync();
  std::vector<double> whole, latency;
  for (int i = 0; i < rounds; ++i) {
    fs::create_directory(out);
    whole.push_back(seconds([&] { return our_copy({huge.string()}, out); }));
    fs::remove_all(out);
    fs::create_directory(out);
    const double took = cancel_latency(huge, out, whole.back() / 2);
    if (took >= 0) latency.push_back(took);
    // A round whose copy finished before the cancel rightly keeps its whole copy.
    if (took >= 0 && !fs::is_empty(out)) fmt::print(stderr, "a cancelled copy left something behind\n");
    fs::remove_all(out);
  }
  if (latency.empty()) {
    fmt::print(stderr, "every cancel came after the copy had finished\n");
    return 1;
  }
  fmt::print("{:<34} {:8.4f} s of a {:.3f} s copy: fraction {:.4f} (target <= 0.05)\n", "cancel to Cancelled, 2 GiB file",
             median(latency), median(whole), median(latency) / median(whole));
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
