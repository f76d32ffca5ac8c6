#include "remote_bench.h"

#include "bench_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace bl {
namespace {

struct Entry {
  const char* name;
  RemoteBenchRun run;
};

std::vector<Entry>& entries() {
  static std::vector<Entry> all;
  return all;
}

}  // namespace

bool register_remote_bench(const char* name, RemoteBenchRun run) {
  entries().push_back({name, run});
  return true;
}

std::chrono::duration<double> best_of(int rounds, const std::function<void()>& once) {
  std::chrono::duration<double> best(1e9);
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    once();
    best = std::min<std::chrono::duration<double>>(best, std::chrono::steady_clock::now() - start);
  }
  return best;
}

void print_ratio(const std::string& what, const std::string& reference, std::uint64_t bytes,
                 std::chrono::duration<double> ours, std::chrono::duration<double> theirs) {
  const double mib = static_cast<double>(bytes) / (1 << 20);
  fmt::print("{}: ours {:.3f} s ({:.0f} MiB/s), {} {:.3f} s ({:.0f} MiB/s), ratio {:.2f} (target <= 1.1)\n", what,
             ours.count(), mib / ours.count(), reference, theirs.count(), mib / theirs.count(),
             ours.count() / theirs.count());
}

}  // namespace bl

int main(int argc, char** argv) {
  // A run may start this program again with its own arguments ("<name> --child ...").
  if (argc > 2 && std::string_view(argv[2]) == "--child") {
    for (const auto& entry : bl::entries())
      if (std::string_view(argv[1]) == entry.name) return entry.run(argc, argv);
    return 2;
  }
  std::string usage =
      "usage: remote_bench [NAME...] [MIB [ROUNDS]]\n"
      "\n"
      "Starts the test servers on 127.0.0.1 and times our transfers against the reference clients\n"
      "(curl, sftp); runs every backend, or those NAMEd:\n";
  for (const auto& entry : bl::entries()) usage += fmt::format("  {}\n", entry.name);
  usage += "MIB and ROUNDS (ftp and webdav): the file's size and the rounds per row.\n"
           "The load average is printed beside the figures.\n\noptions:\n  --help  this text\n";
  const bl::BenchArgs args = bl::check_bench_args(argc, argv, usage, {}, static_cast<std::size_t>(argc));
  for (const std::string& arg : args.plain) {
    const bool name = std::ranges::any_of(bl::entries(), [&](const auto& entry) { return arg == entry.name; });
    if (!name && arg.find_first_not_of("0123456789") != std::string::npos) {
      fmt::print(stderr, "unknown argument {}\n\n{}", arg, usage);
      return 2;
    }
  }
  int failures = 0;
  for (const auto& entry : bl::entries()) {
    bool chosen = argc < 2;
    for (int i = 1; i < argc; ++i) chosen = chosen || std::string_view(argv[i]) == entry.name;
    if (!chosen) continue;
    fmt::print("== {}\n", entry.name);
    failures += entry.run(argc, argv) != 0;
    fmt::print("{}\n", bl::load_average_line());
  }
  return failures == 0 ? 0 : 1;
}
