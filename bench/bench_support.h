// Small pieces the benches share: random files, timing a run, the median of runs.
#pragma once
#include "platform/launch.h"
#include "platform/process.h"
#include "random_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bl {

// The tool's argv with its program found on PATH; none when it is not there.
inline std::optional<std::vector<std::string>> tool_argv(std::vector<std::string> args) {
  if (!args[0].starts_with('/')) {
    const char* path = std::getenv("PATH");
    const std::optional<std::string> program = find_program(args[0], path ? path : "");
    if (!program) return std::nullopt;
    args[0] = *program;
  }
  return args;
}

// Runs a reference tool found on PATH, its output thrown away; false when it cannot start or
// fails. Not for a search: grep and rg notice /dev/null and stop at their first match.
inline bool run_tool(std::vector<std::string> args) {
  std::optional<std::vector<std::string>> argv = tool_argv(std::move(args));
  if (!argv) return false;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Result<pid_t> pid = spawn_child({.argv = std::move(*argv)}, {null_fd, null_fd});
  ::close(null_fd);
  return pid && wait_child(*pid) == 0;
}

// Runs a reference tool found on PATH with its output going to a pipe this process reads
// whole, as a search's hits must all be written out; the lines it wrote, none when it cannot
// start or fails.
inline std::optional<std::uint64_t> tool_output_lines(std::vector<std::string> args) {
  std::optional<std::vector<std::string>> argv = tool_argv(std::move(args));
  int fds[2];
  if (!argv || ::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Result<pid_t> pid = spawn_child({.argv = std::move(*argv)}, {fds[1], null_fd});
  ::close(null_fd);
  ::close(fds[1]);
  std::uint64_t lines = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    lines += static_cast<std::uint64_t>(std::count(buffer.data(), buffer.data() + got, '\n'));
  }
  ::close(fds[0]);
  if (!pid || wait_child(*pid) != 0) return std::nullopt;
  return lines;
}

// Seconds `body` took; a failed run ends the bench.
inline double seconds(const std::function<bool()>& body) {
  const auto start = std::chrono::steady_clock::now();
  if (!body()) {
    fmt::print(stderr, "a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A new folder for a bench's files inside `base` (which must exist), else $TMPDIR, else /tmp;
// removed with the record. `path` is empty when it could not be made.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder(int argc, char** argv, const std::string& prefix)
      : ScratchFolder(argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt, prefix) {}
  ScratchFolder(const std::optional<std::string>& inside, const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = inside ? *inside : (tmp ? tmp : "/tmp");
    std::string pattern = (std::filesystem::path(base) / (prefix + "_XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path = pattern;
    else fmt::print(stderr, "cannot create a folder in {}\n", base);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A bench's command line once checked: option values by name ("--rounds" gives "rounds") and
// the plain arguments.
struct BenchArgs {
  std::map<std::string, std::string> options;
  std::vector<std::string> plain;

  // The option as a whole number of at least `least`, `fallback` when it is not given; a value
  // that is not one ends the bench.
  int number(const std::string& name, int fallback, int least) const {
    const auto found = options.find(name);
    if (found == options.end()) return fallback;
    int value = 0;
    const auto [end, error] = std::from_chars(found->second.data(), found->second.data() + found->second.size(), value);
    if (error != std::errc() || end != found->second.data() + found->second.size() || value < least) {
      fmt::print(stderr, "--{} wants a whole number of at least {}, not \"{}\"\n", name, least, found->second);
      std::exit(2);
    }
    return value;
  }
};

// Checks a bench's arguments before it makes or writes anything: "--help" prints `usage` and
// ends the bench; an argument that starts with "-" and is not one of `options` (each takes
// one value: "--rounds 7"), an option without its value, or more than `most_plain` plain
// arguments print `usage` to stderr and end it with status 2.
inline BenchArgs check_bench_args(int argc, char** argv, std::string_view usage, std::vector<std::string> options,
                                  std::size_t most_plain) {
  BenchArgs args;
  const auto refuse = [&](const std::string& why) {
    fmt::print(stderr, "{}\n\n{}", why, usage);
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", usage);
      std::exit(0);
    }
    if (!arg.starts_with('-')) {
      args.plain.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(arg.find_first_not_of('-'));
    if (!arg.starts_with("--") || std::ranges::find(options, name) == options.end()) refuse("unknown option " + arg);
    if (i + 1 >= argc) refuse(arg + " wants a value");
    args.options[name] = argv[++i];
  }
  if (args.plain.size() > most_plain) refuse("too many arguments");
  return args;
}

// A bench's help: `rows` (its usage line and what it times), then how its rows are taken and
// its options, `extra_options` (lines of its own) beside --rounds and --help.
inline std::string rounds_help(std::string_view rows, std::string_view extra_options = "") {
  return fmt::format("{}Each row is the median of N rounds (default 5, at least 5) in which ours and the peers\n"
                     "take turns; the load average is printed beside the figures.\n\noptions:\n"
                     "  --rounds N  rounds per row\n{}  --help      this text\n",
                     rows, extra_options);
}

// "load average 3.10 2.95 2.80 on 8 cores": what else the machine was doing beside a figure.
inline std::string load_average_line() {
  double load[3] = {-1, -1, -1};
  if (::getloadavg(load, 3) != 3) return "load average unknown";
  return fmt::format("load average {:.2f} {:.2f} {:.2f} on {} cores", load[0], load[1], load[2],
                     std::thread::hardware_concurrency());
}

// The seconds of one row's side over its rounds: the median and how far the runs lay apart.
struct RunTimes {
  double median = -1;  // -1: the body failed
  double fastest = -1;
  double slowest = -1;
};

// The median, fastest and slowest of runs (at least one).
inline RunTimes run_times(const std::vector<double>& runs) {
  return {median(runs), *std::ranges::min_element(runs), *std::ranges::max_element(runs)};
}

// "spread 0.98-1.10 s (12%)": the fastest and slowest run, in `unit`, and their gap as a share
// of the median.
inline std::string spread_text(const RunTimes& times, std::string_view unit = "s") {
  if (times.median <= 0) return "spread unknown";
  return fmt::format("spread {:.3f}-{:.3f} {} ({:.0f}%)", times.fastest, times.slowest, unit,
                     100 * (times.slowest - times.fastest) / times.median);
}

// The times of each body over `rounds` rounds, in which every body runs once and the first to
// run moves on by one each round, so that none always runs on a warmer or a cooler machine.
// `before_each` (emptying a target, dropping cached pages) runs untimed before every run. A
// body that fails gets -1 and is not run again.
inline std::vector<RunTimes> alternating_times(int rounds, const std::vector<std::function<bool()>>& bodies,
                                               const std::function<void()>& before_each = {}) {
  std::vector<std::vector<double>> times(bodies.size());
  std::vector<bool> failed(bodies.size(), false);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < bodies.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % bodies.size();
      if (failed[i]) continue;
      if (before_each) before_each();
      const auto start = std::chrono::steady_clock::now();
      failed[i] = !bodies[i]();
      times[i].push_back(seconds_since(start));
    }
  }
  std::vector<RunTimes> out;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    if (failed[i]) out.push_back({});
    else out.push_back(run_times(times[i]));
  }
  return out;
}

// How many times each body of a row runs in one timed run so that even the quickest run lasts
// at least `least` seconds: a run of a tenth of a second moves with every hiccup of a loaded
// machine. Each body runs once, untimed but for this; a failure gives 1.
inline int repeats_to_last(double least, const std::vector<std::function<bool()>>& bodies) {
  double quickest = least;
  for (const auto& body : bodies) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) return 1;
    quickest = std::min(quickest, seconds_since(start));
  }
  return static_cast<int>(std::ceil(least / std::max(quickest, 1e-6)));
}

// `body` run `times` times in a row, failing at the first failure.
inline std::function<bool()> repeated(int times, std::function<bool()> body) {
  return [times, body = std::move(body)] {
    for (int i = 0; i < times; ++i)
      if (!body()) return false;
    return true;
  };
}

// The medians alone of alternating_times.
inline std::vector<double> alternating_medians(int rounds, const std::vector<std::function<bool()>>& bodies,
                                               const std::function<void()>& before_each = {}) {
  std::vector<double> medians;
  for (const RunTimes& times : alternating_times(rounds, bodies, before_each)) medians.push_back(times.median);
  return medians;
}

// "ratio 1.08x (target <= 1.20x: met)", or why there is no ratio.
inline std::string ratio_against(double ours, double peer, double target) {
  if (peer <= 0) return "peer not run";
  const double ratio = ours / peer;
  return fmt::format("ratio {:.2f}x (target <= {:.2f}x: {})", ratio, target, ratio <= target ? "met" : "MISSED");
}

// The ratio of ours to the peer's time, with the target met or missed when there is one
// (`target` 0: none), or why there is no ratio.
inline std::string ratio_text(double ours, double peer, double target) {
  if (ours < 0) return "ours failed";
  if (target > 0) return ratio_against(ours, peer, target);
  return peer > 0 ? fmt::format("ratio {:.2f}x (no target)", ours / peer) : std::string("peer not run");
}

// One row of frame times on one line: ours and the frame it is held against (`against` names
// it), each median with its spread in milliseconds, and the ratio against `target` (0: none).
inline void print_frame_row(std::string_view row, const RunTimes& ours, std::string_view against,
                            const RunTimes& reference, double target) {
  const auto time = [](const RunTimes& t) {
    return t.median < 0 ? std::string("failed") : fmt::format("{:.3f} ms ({})", t.median, spread_text(t, "ms"));
  };
  fmt::print("{:<58} {}, {} {}   {}\n", row, time(ours), against, time(reference),
             ratio_text(ours.median, reference.median, target));
  std::fflush(stdout);
}

// One side of a row: its name, one run of it, and for a peer the most ours may take as a
// multiple of its time (0: no target).
struct Contender {
  std::string label;
  std::function<bool()> run;
  double target = 0;
};

// Prints a row of times taken in alternating rounds: per side (ours first) the median and the
// spread of its runs, each peer's ratio with its target (contenders' `target`) met or missed,
// and the load average.
inline void print_timed_row(std::string_view row, int rounds, const std::vector<std::string>& labels,
                            const std::vector<double>& targets, const std::vector<RunTimes>& times) {
  const auto time = [](const RunTimes& t) {
    return t.median < 0 ? std::string("  failed") : fmt::format("{:8.3f} s  {}", t.median, spread_text(t));
  };
  fmt::print("{:<40} {:<34} {}\n", row, labels[0], time(times[0]));
  for (std::size_t i = 1; i < times.size(); ++i)
    fmt::print("{:<40} {:<34} {}   {}\n", "", labels[i], time(times[i]),
               ratio_text(times[0].median, times[i].median, targets[i]));
  fmt::print("{:<40} medians of {} rounds, {}\n", "", rounds, load_average_line());
  std::fflush(stdout);
}

// Times ours against the peers in alternating rounds and prints the row (print_timed_row); the
// medians, ours first.
inline std::vector<double> timed_row(std::string_view row, int rounds, const Contender& ours,
                                     const std::vector<Contender>& peers, const std::function<void()>& before_each = {}) {
  std::vector<std::function<bool()>> bodies{ours.run};
  std::vector<std::string> labels{ours.label};
  std::vector<double> targets{ours.target};
  for (const Contender& peer : peers) {
    bodies.push_back(peer.run);
    labels.push_back(peer.label);
    targets.push_back(peer.target);
  }
  const std::vector<RunTimes> times = alternating_times(rounds, bodies, before_each);
  print_timed_row(row, rounds, labels, targets, times);
  std::vector<double> medians;
  for (const RunTimes& t : times) medians.push_back(t.median);
  return medians;
}

// timed_row with every side run over and over in each of its runs, so that even the quickest
// run lasts `least` seconds or more; the row's name says how many `what` (searches, listings)
// a run holds.
inline std::vector<double> lasting_timed_row(std::string_view row, std::string_view what, double least, int rounds,
                                             const Contender& ours, const std::vector<Contender>& peers) {
  std::vector<std::function<bool()>> once{ours.run};
  for (const Contender& peer : peers) once.push_back(peer.run);
  const int repeats = repeats_to_last(least, once);
  std::vector<Contender> repeated_peers;
  for (const Contender& peer : peers) repeated_peers.push_back({peer.label, repeated(repeats, peer.run), peer.target});
  return timed_row(fmt::format("{} ({} {} a run)", row, repeats, what), rounds,
                   {ours.label, repeated(repeats, ours.run), ours.target}, repeated_peers);
}

}  // namespace bl
