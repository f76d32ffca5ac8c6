// Times our copy against cp (one 1 GiB file, a tree of 10,000 files of 4 KiB) and our SHA-256
// against `openssl dgst -sha256` and `sha256sum` (the 1 GiB file), on the same files in one run.
// Usage: copy_bench [folder for the temporary files, default $TMPDIR or /tmp] [rounds, default 5]
#include "briskops/briskops.h"
#include "random_file.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t BIG = 1ull << 30;
constexpr int TREE_FOLDERS = 100;
constexpr int FILES_PER_FOLDER = 100;
constexpr std::size_t SMALL = 4096;

// Runs a tool with its output thrown away; false when it cannot start or fails.
bool run_tool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

double seconds(const std::function<bool()>& body) {
  const auto start = Clock::now();
  if (!body()) {
    fmt::print(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::string pattern = (fs::path(base) / "brisklane_bench_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    fmt::print(stderr, "cannot create a folder in {}\n", base);
    return 1;
  }
  const fs::path root = pattern;
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{root};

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
  return 0;
}
