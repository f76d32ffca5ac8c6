// Times our copy against `cp -a` on cold files (one 1 GiB file, a tree of 10,000 files of
// 4 KiB, the tree also against `cp -r --preserve=mode,timestamps`, which keeps what ours keeps,
// and over an older copy of itself, against `cp -a` with and without a `sync -f` and `rsync -a
// --fsync`), plain and verified (the tools followed by `sha256sum` of both sides); the tree moved
// from a RAM disk against `mv` + `sync -f` and `rsync --remove-source-files`; our SHA-256 against
// `openssl dgst -sha256` and `sha256sum` (warm, the 1 GiB file and the 10,000 small files);
// compares the blocks a sparse file's copy allocates with `cp --sparse=auto`'s; and measures the
// time from Cancel to Cancelled in the middle of a 2 GiB file, as a fraction of its whole copy.
// First it measures the peak memory of planning a copy of 2,000,000 entries against cp -a's.
// Every row is the median of rounds in which ours and the tools take turns.
#include "briskops/briskops.h"
#include "bench_support.h"
#include "drain_job.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
#include <string_view>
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

bool our_copy(const std::vector<std::string>& sources, const fs::path& destination, bool verify = false) {
  Job job = start_copy_move_job({sources, destination.string(), false, verify});
  return finished_cleanly(job);
}

bool our_move(const std::vector<std::string>& sources, const fs::path& destination) {
  Job job = start_copy_move_job({sources, destination.string(), true});
  return finished_cleanly(job);
}

// `tool` followed by one `sync -f` of `folder`: the same durability as ours, had at the end.
bool then_synced(const std::vector<std::string>& tool, const fs::path& folder) {
  return run_tool(tool) && run_tool({"sync", "-f", folder.string()});
}

// Syncs, then drops the cached pages of every regular file at or under each path.
void drop_cached_pages(const std::vector<fs::path>& roots) {
  ::sync();
  const auto drop = [](const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  for (const fs::path& root : roots) {
    if (fs::is_regular_file(root)) drop(root);
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) drop(entry.path());
  }
}

// `sha256sum` of every file of both sides, as one would check a copy by hand.
bool sha256sum_both(const fs::path& source, const fs::path& copy) {
  return run_tool({"find", source.string(), copy.string(), "-type", "f", "-exec", "sha256sum", "{}", "+"});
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

constexpr std::string_view ROWS =
    "usage: copy_bench [--rounds N] [--rows copy|over|plan|deep] [FOLDER]\n"
    "\n"
    "Makes a 1 GiB file, a tree of 10,000 files of 4 KiB and later a sparse 1 GiB file and a\n"
    "2 GiB file in a new folder inside FOLDER (an existing folder; default $TMPDIR or /tmp),\n"
    "times these rows and removes them again:\n"
    "  copy           cold, the 1 GiB file against cp -a; the tree against cp -a and\n"
    "                 cp -r --preserve=mode,timestamps (the metadata ours keeps; target <= 1.0x)\n"
    "  copy over      cold, the tree over an older copy of it (ours answers \"overwrite all\"; each\n"
    "                 file and its name are on the disk before it counts) against cp -a, cp -a\n"
    "                 followed by sync -f (target <= 1.5x) and rsync -a --fsync (target <= 1.0x)\n"
    "  durable move   the tree moved from a RAM disk (/dev/shm) into FOLDER against mv followed by\n"
    "                 sync -f (target <= 2.0x) and rsync -a --fsync --remove-source-files (<= 1.0x)\n"
    "  verified copy  the same with SHA-256 verification (ours flushes each copy and drops its\n"
    "                 cached pages, so it reads the copy back from the disk), against the tools\n"
    "                 and sha256sum of both sides\n"
    "  SHA-256        warm, the 1 GiB file against openssl dgst -sha256 and sha256sum; the\n"
    "                 tree against find -exec sha256sum\n"
    "  sparse         the blocks a sparse file's copy allocates, against cp --sparse=auto\n"
    "  cancel         from Cancel to Cancelled half way through the 2 GiB file, as a fraction\n"
    "                 of its whole copy (target <= 0.05)\n"
    "  plan memory    the peak memory of planning a copy of 2,000 folders of 999 empty files\n"
    "                 against the bytes its names take and 8 bytes an entry (target <= 1.5x), and\n"
    "                 of planning a copy of a chain of 30,000 folders\n"
    "  deep           a copy of a chain of 20,000 folders against cp -a (target <= 1.5x), and\n"
    "                 ours per level against ours at 2,000 levels (target <= 1.3x); a chain of\n"
    "                 10,000 folders with a file of 4 KiB in each, per level against 1,000 (<= 1.3x)\n";

// A tool's copy of `source` into `out`.
struct ToolCopy {
  std::string label;
  std::vector<std::string> argv;  // the source and the target folder are added
  double target = 0;              // of the plain copy; 0: none
};

// The plain and the verified copy of `source` into `out`, each against the tools, on cold files:
// before each run the copy target is emptied and the cached pages of both sides dropped, untimed.
void compare_copies(const std::string& what, const fs::path& source, const fs::path& out,
                    const std::vector<ToolCopy>& tools, int rounds) {
  const fs::path copy = out / source.filename();
  const auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directory(out);
    drop_cached_pages({source, out});
  };
  const auto run = [&](const ToolCopy& tool) {
    std::vector<std::string> argv = tool.argv;
    argv.push_back(source.string());
    argv.push_back(out.string() + "/");
    return run_tool(argv);
  };
  for (const bool verify : {false, true}) {
    std::vector<Contender> peers;
    for (const ToolCopy& tool : tools)
      peers.push_back(verify ? Contender{tool.label + ", sha256sum both",
                                         [&] { return run(tool) && sha256sum_both(source, copy); }}
                             : Contender{tool.label, [&] { return run(tool); }, tool.target});
    timed_row(fmt::format("{}, {}", verify ? "verified copy" : "copy", what), rounds,
              {"ours", [&, verify] { return our_copy({source.string()}, out, verify); }}, peers, fresh);
  }
  fs::remove_all(out);
}

// The tree copied over an older copy of itself, each file replaced, ours against `cp -a` (which
// rewrites the older files in place): before each run the older copy is made again and the
// cached pages of both sides dropped, untimed.
void copy_over(const fs::path& tree, const fs::path& out, int rounds) {
  const auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directory(out);
    (void)run_tool({"cp", "-r", tree.string(), out.string() + "/"});
    drop_cached_pages({tree, out});
  };
  const std::vector<std::string> cp_a{"cp", "-a", tree.string(), out.string() + "/"};
  timed_row("copy over, 10,000 files of 4 KiB", rounds, {"ours", [&] { return our_copy({tree.string()}, out); }},
            {{"cp -a", [&] { return run_tool(cp_a); }},
             {"cp -a, sync -f", [&] { return then_synced(cp_a, out); }, 1.5},
             {"rsync -a --fsync", [&] { return run_tool({"rsync", "-a", "--fsync", tree.string(), out.string() + "/"}); },
              1.0}},
            fresh);
  fs::remove_all(out);
}

// The tree moved from a RAM disk into `out` on the disk, ours (each file and its name on the disk
// before its source goes) against `mv` with one `sync -f` after and `rsync --fsync
// --remove-source-files`: before each run the RAM disk's copy is made again, untimed.
int durable_move(const fs::path& tree, const fs::path& out, int rounds) {
  const ScratchFolder ram(std::optional<std::string>("/dev/shm"), "brisklane_move");
  if (ram.path.empty()) return 1;
  const fs::path moved = ram.path / tree.filename();
  const auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directory(out);
    fs::remove_all(moved);
    (void)run_tool({"cp", "-a", tree.string(), ram.path.string() + "/"});
    ::sync();
  };
  timed_row("move from a RAM disk, 10,000 files of 4 KiB", rounds,
            {"ours", [&] { return our_move({moved.string()}, out); }},
            {{"mv, sync -f", [&] { return then_synced({"mv", moved.string(), out.string() + "/"}, out); }, 2.0},
             {"rsync -a --fsync --remove-source-files", [&] {
                return run_tool({"rsync", "-a", "--fsync", "--remove-source-files", moved.string(), out.string() + "/"});
              }, 1.0}},
            fresh);
  fs::remove_all(out);
  return 0;
}

// The plan's rows: the peak memory of planning a copy of a wide tree and of a deep one, each
// planned by a child forked from this process while it is small, against the peak of `cp -a`.
constexpr int WIDE_FOLDERS = 2000;
constexpr int WIDE_FILES_PER_FOLDER = 999;  // with the folders, 2,000,000 entries
constexpr int DEEP_LEVELS = 30000;

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
long own_status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  return -1;
}

// The high-water mark of a child forked from this process that runs `body`, in KiB, as it reads
// it itself at the end; it counts what this process held at the fork too. None when it failed.
std::optional<long> forked_peak_kib(const std::function<bool()>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const long kib = body() ? own_status_kib("VmHWM:") : -1;
    (void)!::write(pipe_fds[1], &kib, sizeof kib);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  long kib = -1;
  const bool got = pid > 0 && ::read(pipe_fds[0], &kib, sizeof kib) == sizeof kib;
  ::close(pipe_fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return got && kib > 0 ? std::optional(kib) : std::nullopt;
}

// Empty files in folders, made through descriptors, so no path is built per file.
bool make_wide_tree(const fs::path& root) {
  if (::mkdir(root.c_str(), 0755) != 0) return false;
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool made = root_fd >= 0;
  for (int d = 0; made && d < WIDE_FOLDERS; ++d) {
    const std::string folder = fmt::format("d{:04}", d);
    const int fd = ::mkdirat(root_fd, folder.c_str(), 0755) == 0
                       ? ::openat(root_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : -1;
    made = fd >= 0;
    for (int f = 0; made && f < WIDE_FILES_PER_FOLDER; ++f) {
      const int file = ::openat(fd, fmt::format("f{:03}", f).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      made = file >= 0 && ::close(file) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  if (root_fd >= 0) ::close(root_fd);
  return made;
}

// Where a deep chain holds files: an empty one at the bottom, or one of 4 KiB at every level.
enum class ChainFiles { Bottom, EveryLevel };

bool write_file_at(int folder, const char* name, std::size_t size) {
  const int file = ::openat(folder, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const std::string content(size, 'f');
  const bool written = file >= 0 && ::write(file, content.data(), size) == static_cast<ssize_t>(size);
  return file >= 0 && ::close(file) == 0 && written;
}

// A chain of folders "d" below `root` with its files, deeper than any path can name.
bool make_deep_chain(const fs::path& root, int levels = DEEP_LEVELS, ChainFiles files = ChainFiles::Bottom) {
  if (::mkdir(root.c_str(), 0755) != 0) return false;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; fd >= 0 && level < levels; ++level) {
    if (files == ChainFiles::EveryLevel && !write_file_at(fd, "f", SMALL)) return false;
    const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  const bool made = write_file_at(fd, "bottom", files == ChainFiles::EveryLevel ? SMALL : 0);
  ::close(fd);
  return made;
}

struct Peaks {
  std::vector<double> mib;
  std::vector<double> seconds;
};

std::string peak_text(const Peaks& peaks) {
  if (peaks.mib.empty()) return "failed";
  const RunTimes mib = run_times(peaks.mib);
  return fmt::format("{:8.1f} MiB ({})", mib.median, spread_text(mib, "MiB"));
}

// One planning of a copy of `source` in a forked child: its peak and the seconds it took.
bool plan_peak(const fs::path& source, const fs::path& destination, std::size_t want_entries, Peaks& peaks) {
  const auto start = Clock::now();
  const auto kib = forked_peak_kib([&] {
    const CopyMovePlan plan = plan_copy_move({source.string()}, destination.string());
    return plan.unreadable.empty() && plan.entries.size() == want_entries;
  });
  if (!kib) return false;
  peaks.seconds.push_back(seconds_since(start));
  peaks.mib.push_back(*kib / 1024.0);
  return true;
}

int plan_rows(const fs::path& root, int rounds) {
  const fs::path wide = root / "wide";
  const fs::path deep = root / "deep";
  const fs::path out = root / "out";
  const auto start = Clock::now();
  if (!make_wide_tree(wide) || !make_deep_chain(deep) || ::mkdir(out.c_str(), 0755) != 0) {
    fmt::print(stderr, "cannot make the trees to plan\n");
    return 1;
  }
  ::sync();
  const long forking_kib = own_status_kib("VmRSS:");
  fmt::print("plan memory: {} entries made in {:.0f} s; this process holds {} KiB (VmRSS) when it forks, which every\n"
             "peak below counts too\n",
             WIDE_FOLDERS * (WIDE_FILES_PER_FOLDER + 1), seconds_since(start), forking_kib);
  Peaks planned, planned_deep;
  const std::size_t wide_entries = 1 + WIDE_FOLDERS * (WIDE_FILES_PER_FOLDER + 1);
  for (int round = 0; round < rounds; ++round) {
    if (!plan_peak(wide, out, wide_entries, planned) || !plan_peak(deep, out, DEEP_LEVELS + 2, planned_deep)) {
      fmt::print(stderr, "a run failed\n");
      return 1;
    }
  }
  // What a plan cannot do without: every name, and 8 bytes an entry (its folder and its name's place).
  const double names = 4 + WIDE_FOLDERS * 5.0 + WIDE_FOLDERS * WIDE_FILES_PER_FOLDER * 4.0;  // "wide", "d0000", "f000"
  const double must_hold_mib = (names + 8.0 * static_cast<double>(wide_entries)) / (1 << 20);
  const double ours = median(planned.mib) - forking_kib / 1024.0;
  fmt::print("{:<40} ours {} in {:.1f} s, {:.1f} MiB above the fork\n{:<40} names + 8 bytes an entry {:.1f} MiB   {}\n",
             "peak memory, planning a copy of", peak_text(planned), median(planned.seconds), ours,
             fmt::format("{} entries", wide_entries - 1), must_hold_mib, ratio_text(ours, must_hold_mib, 1.5));
  fmt::print("{:<40} ours {} in {:.1f} s\n{:<40} medians of {} rounds, {}\n", "peak memory, planning 30,000 levels",
             peak_text(planned_deep), median(planned_deep.seconds), "", rounds, load_average_line());
  // Deeper than a path can name: too deep for std::filesystem.
  return run_tool({"rm", "-rf", deep.string(), wide.string(), out.string()}) ? 0 : 1;
}

// The deep rows: a copy of a chain of 20,000 folders against cp -a's, and ours per level
// against ours per level at a tenth of the depth. cp -a copies the chain but cannot give the
// folders past PATH_MAX their permissions and says so: its exit status is not asked.
constexpr int COPY_LEVELS = 20000;
constexpr int FILED_LEVELS = 10000;

int deep_rows(const fs::path& root, int rounds) {
  const fs::path chain = root / "chain";
  const fs::path shallow = root / "shallow";
  const fs::path out = root / "out";
  if (!make_deep_chain(chain, COPY_LEVELS) || !make_deep_chain(shallow, COPY_LEVELS / 10)) {
    fmt::print(stderr, "cannot make the chains to copy\n");
    return 1;
  }
  const auto empty_out = [&] { return run_tool({"rm", "-rf", out.string()}) && ::mkdir(out.c_str(), 0755) == 0; };
  const auto ours = [&](const fs::path& source) { return our_copy({source.string()}, out); };
  const std::vector<double> deep =
      timed_row(fmt::format("copy, a chain of {} folders", COPY_LEVELS), rounds, {"ours", [&] { return ours(chain); }},
                {{"cp -a", [&] {
                   (void)run_tool({"cp", "-a", chain.string(), out.string() + "/"});
                   return true;
                 }, 1.5}},
                [&] { (void)empty_out(); });
  const std::vector<double> tenth =
      timed_row(fmt::format("copy, a chain of {} folders", COPY_LEVELS / 10), rounds,
                {"ours", [&] { return ours(shallow); }}, {}, [&] { (void)empty_out(); });
  fmt::print("{:<40} ours per level at {} levels against at {}: {}\n", "copy, depth", COPY_LEVELS, COPY_LEVELS / 10,
             ratio_text(deep[0] / COPY_LEVELS, tenth[0] / (COPY_LEVELS / 10), 1.3));
  if (!run_tool({"rm", "-rf", chain.string(), shallow.string()})) return 1;

  // A file at every level: each is copied in a folder found from the one above.
  if (!make_deep_chain(chain, FILED_LEVELS, ChainFiles::EveryLevel) ||
      !make_deep_chain(shallow, FILED_LEVELS / 10, ChainFiles::EveryLevel)) {
    fmt::print(stderr, "cannot make the chains to copy\n");
    return 1;
  }
  const std::vector<double> filed =
      timed_row(fmt::format("copy, {} folders, a file in each", FILED_LEVELS), rounds,
                {"ours", [&] { return ours(chain); }}, {}, [&] { (void)empty_out(); });
  const std::vector<double> filed_tenth =
      timed_row(fmt::format("copy, {} folders, a file in each", FILED_LEVELS / 10), rounds,
                {"ours", [&] { return ours(shallow); }}, {}, [&] { (void)empty_out(); });
  fmt::print("{:<40} ours per level at {} levels against at {}: {}\n", "copy, depth with files", FILED_LEVELS,
             FILED_LEVELS / 10, ratio_text(filed[0] / FILED_LEVELS, filed_tenth[0] / (FILED_LEVELS / 10), 1.3));
  return run_tool({"rm", "-rf", chain.string(), shallow.string(), out.string()}) ? 0 : 1;
}

}  // namespace

int program_main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, into a log too
  const std::string_view rows_option =
      "  --rows R    only the copy rows (copy), the copy-over row (over), the durable move row\n"
      "              (move), the plan memory rows (plan) or the deep chain rows (deep)\n";
  const BenchArgs args = check_bench_args(argc, argv, rounds_help(ROWS, rows_option), {"rounds", "rows"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const std::string rows = args.options.contains("rows") ? args.options.at("rows") : "";
  if (!rows.empty() && rows != "copy" && rows != "over" && rows != "move" && rows != "plan" && rows != "deep") {
    fmt::print(stderr, "--rows wants copy, over, move, plan or deep, not \"{}\"\n", rows);
    return 2;
  }
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "brisklane_bench");
  if (scratch.path.empty()) return 1;
  const fs::path& root = scratch.path;
  // First, while this process is small: every figure of the plan rows counts it.
  if ((rows.empty() || rows == "plan") && plan_rows(root, rounds) != 0) return 1;
  if (rows == "plan") return 0;
  if ((rows.empty() || rows == "deep") && deep_rows(root, rounds) != 0) return 1;
  if (rows == "deep") return 0;

  std::mt19937_64 rng(42);
  const fs::path big = root / "big.bin";
  if (rows != "over" && rows != "move") write_random(big, BIG, rng);
  const fs::path tree = root / "tree";
  for (int d = 0; d < TREE_FOLDERS; ++d) {
    const fs::path folder = tree / fmt::format("d{:03}", d);
    fs::create_directories(folder);
    for (int f = 0; f < FILES_PER_FOLDER; ++f) write_random(folder / fmt::format("f{:03}", f), SMALL, rng);
  }
  ::sync();
  fmt::print("folder {}; cold: before each copy every source and target file is synced and its cached pages\n"
             "dropped with posix_fadvise(DONTNEED) (the inode and folder caches stay warm)\n{}\n",
             root.string(), load_average_line());

  const fs::path out = root / "out";
  if (rows == "over") {
    copy_over(tree, out, rounds);
    return 0;
  }
  if (rows == "move") return durable_move(tree, out, rounds);
  const ToolCopy cp_a{"cp -a", {"cp", "-a"}};
  compare_copies("one 1 GiB file", big, out, {cp_a}, rounds);
  compare_copies("10,000 files of 4 KiB", tree, out,
                 {cp_a, {"cp -r --preserve=mode,timestamps", {"cp", "-r", "--preserve=mode,timestamps"}, 1.0}}, rounds);
  copy_over(tree, out, rounds);
  if (durable_move(tree, out, rounds) != 0) return 1;

  // Warm cache for every hasher alike.
  std::vector<std::string> small_files;
  for (const auto& entry : fs::recursive_directory_iterator(tree))
    if (entry.is_regular_file()) small_files.push_back(entry.path().string());
  const auto hash_all = [](const std::vector<std::string>& paths) {
    return std::ranges::all_of(paths, [](const std::string& path) { return file_sha256(path).has_value(); });
  };
  (void)hash_all({big.string()});
  (void)hash_all(small_files);
  timed_row("SHA-256, one 1 GiB file (warm)", rounds, {"ours", [&] { return hash_all({big.string()}); }},
            {{"openssl dgst -sha256", [&] { return run_tool({"openssl", "dgst", "-sha256", big.string()}); }},
             {"sha256sum", [&] { return run_tool({"sha256sum", big.string()}); }}});
  timed_row("SHA-256, 10,000 files of 4 KiB (warm)", rounds, {"ours", [&] { return hash_all(small_files); }},
            {{"find -exec sha256sum", [&] {
               return run_tool({"find", tree.string(), "-type", "f", "-exec", "sha256sum", "{}", "+"});
             }}});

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
  fmt::print("{:<40} ours {:8.1f} MiB {:<22} {:8.1f} MiB ratio {:.3f} (source {:.1f} MiB)\n",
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
  fmt::print("{:<40} {:8.4f} s of a {:.3f} s copy: fraction {:.4f} (target <= 0.05)\n{:<40} medians of {} rounds, {}\n",
             "cancel to Cancelled, 2 GiB file", median(latency), median(whole), median(latency) / median(whole), "",
             rounds, load_average_line());
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
