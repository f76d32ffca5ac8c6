/*
 * Collects the backends' runs in one list, runs the chosen ones from main and times file transfers
 * against curl for a run that asks for it. The list is filled by static initialisers before main,
 * which then only reads it. curl_transfer_rows writes the source files, has both clients timed in
 * alternation and prints two rows, each judged by spread_verdict. A failed run shows as a negative
 * median, which turns the rows' result false.
 */
#include "remote_bench.h"

#include "bench_support.h"
#include "core/format.h"
#include "random_file.h"
#include "support/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace bl {
namespace {

struct Entry {
  const char* name;
  RemoteBenchRun run;
};

// The list is a local static, built on the first call, so a backend's static initialiser can
// register whatever order the files are initialised in.
std::vector<Entry>& entries() {
  static std::vector<Entry> all;
  return all;
}

// Digits alone count: an empty text, "-5" and "1.5" are refused, and main then reports them as
// unknown arguments.
bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool register_remote_bench(const char* name, RemoteBenchRun run) {
  entries().push_back({name, run});
  return true;
}

bool run_curl(const CurlPeer& peer, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = peer.curl;
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ProcessResult result = run_process(argv);
  if (result.exit_code != 0) fmt::print(stderr, "{}: curl failed: {}\n", peer.name, result.err);
  return result.exit_code == 0;
}

bool curl_transfer_rows(const CurlPeer& peer, std::uint64_t bytes, int rounds) {
  // Seeded with the size, so the same size gives the same bytes on every start; the upload file
  // takes the generator's next values and differs from big.bin.
  std::mt19937_64 random(bytes);
  write_random(peer.server_root / "big.bin", bytes, random);
  const std::filesystem::path up = peer.local / "up.bin";
  write_random(up, bytes, random);
  // Each round connects, moves the file and closes, on both sides.
  const auto ours = [&](bool download) {
    // The direction is copied because ours() has returned by the time the run is called; what is
    // held by reference outlives both rows.
    return [&, download] {
      Result<std::unique_ptr<RemoteFs>> fs = peer.connect();
      if (!fs) {
        fmt::print(stderr, "{}: {}\n", peer.name, fs.error());
        return false;
      }
      ByteCounter counter{0};
      const TransferOutcome outcome =
          download ? (*fs)->download("/big.bin", (peer.local / "ours.bin").string(), counter, CancelSignal::never())
                   : (*fs)->upload(up.string(), "/ours-up.bin", counter, CancelSignal::never());
      if (outcome.kind != TransferKind::Done) fmt::print(stderr, "{} transfer failed: {}\n", peer.name, outcome.error);
      return outcome.kind == TransferKind::Done;
    };
  };
  // Every round's files go before the next run, so no run writes while the last one's pages are
  // still being written back to the shared disk.
  const auto remove_round_files = [&] {
    // The error code keeps a missing file from throwing, as when a run failed before writing. The
    // sources big.bin and up.bin stay, since later rounds read them again.
    std::error_code ignored;
    for (const char* name : {"ours.bin", "curl.bin"}) std::filesystem::remove(peer.local / name, ignored);
    for (const char* name : {"ours-up.bin", "curl-up.bin"}) std::filesystem::remove(peer.server_root / name, ignored);
  };
  const std::string size = format_size(bytes);
  const auto row = [&](const std::string& what, const std::function<bool()>& ours_run,
                       const std::function<bool()>& curl_run) {
    const std::vector<RunTimes> times = alternating_times(rounds, {ours_run, curl_run}, remove_round_files);
    remove_round_files();
    const auto time = [](const RunTimes& t) {
      return t.median < 0 ? std::string("failed") : fmt::format("{:.3f} s ({})", t.median, spread_text(t));
    };
    fmt::print("{:<40} ours {}   curl {}   {}\n{:<40} medians of {} alternating rounds, {}\n", what, time(times[0]),
               time(times[1]), spread_verdict(times[0], times[1], kCurlTarget), "", rounds, load_average_line());
    std::fflush(stdout);
    return times[0].median >= 0 && times[1].median >= 0;
  };
  const bool down = row(fmt::format("{} download of {}", peer.name, size), ours(true), [&] {
    return run_curl(peer, {"-o", (peer.local / "curl.bin").string(), peer.url + "big.bin"});
  });
  // Runs even when the download row failed, so both rows are always printed.
  const bool upload = row(fmt::format("{} upload of {}", peer.name, size), ours(false), [&] {
    const std::vector<std::string> plain{"-T", up.string(), peer.url + "curl-up.bin"};
    return run_curl(peer, peer.store_as_ours ? peer.store_as_ours(up.string(), "curl-up.bin") : plain);
  });
  return down && upload;
}

std::string spread_verdict(const RunTimes& ours, const RunTimes& peer, double target) {
  if (ours.median < 0 || peer.median <= 0) return ratio_text(ours.median, peer.median, target);
  // The two extremes pair one side's fastest run with the other's slowest. Ours at 0.9 to 1.2 s
  // against 1.0 to 1.1 s gives 0.82 to 1.20, and a target of 1.1 lies between them: no verdict.
  const double best = ours.fastest / peer.slowest;
  const double worst = ours.slowest / peer.fastest;
  const std::string span = fmt::format("runs {:.2f}-{:.2f}x", best, worst);
  if (best <= target && target < worst)
    return fmt::format("ratio {:.2f}x (target <= {:.2f}x: no verdict, inside the spread, {})", ours.median / peer.median,
                       target, span);
  return fmt::format("{}, {}", ratio_against(ours.median, peer.median, target), span);
}

}  // namespace bl

int main(int argc, char** argv) {
  std::string usage =
      "usage: remote_bench [NAME...] [MIB] [--rounds N]\n"
      "\n"
      "Starts the test servers on 127.0.0.1 and times our transfers against the reference clients\n"
      "(curl, sftp); runs every backend, or those NAMEd:\n";
  for (const auto& entry : bl::entries()) usage += fmt::format("  {}\n", entry.name);
  usage += "MIB (ftp and webdav): the size of the file the transfer rows move (default 200).\n";
  usage += bl::rounds_help("");
  const bl::BenchArgs args = bl::check_bench_args(argc, argv, usage, {"rounds"}, static_cast<std::size_t>(argc));
  bl::RemoteBenchArgs run_args;
  run_args.rounds = args.number("rounds", 5, 1);
  std::vector<std::string> chosen;
  for (const std::string& arg : args.plain) {
    // Names are tried before numbers; when several sizes are given, the last one holds.
    if (std::ranges::any_of(bl::entries(), [&](const auto& entry) { return arg == entry.name; })) {
      chosen.push_back(arg);
    } else if (bl::is_number(arg)) {
      run_args.mib = std::stoull(arg);
    } else {
      fmt::print(stderr, "unknown argument {}\n\n{}", arg, usage);
      return 2;
    }
  }
  int failures = 0;
  for (const auto& entry : bl::entries()) {
    // Backends run in the order they registered, not the order named, and one named twice runs
    // once.
    if (!chosen.empty() && std::ranges::find(chosen, entry.name) == chosen.end()) continue;
    fmt::print("== {}\n", entry.name);
    // Counts one per failed backend, whatever its code, and goes on to the next.
    failures += entry.run(run_args) != 0;
    fmt::print("{}\n", bl::load_average_line());
  }
  return failures == 0 ? 0 : 1;
}
