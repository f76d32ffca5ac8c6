// Small pieces the benches share: random files, timing a run, the median of runs.
#pragma once
#include "platform/launch.h"
#include "platform/process.h"
#include "random_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bl {

// Runs a reference tool found on PATH, its output thrown away; false when it cannot start or fails.
inline bool run_tool(std::vector<std::string> args) {
  if (!args[0].starts_with('/')) {
    const char* path = std::getenv("PATH");
    const std::optional<std::string> program = find_program(args[0], path ? path : "");
    if (!program) return false;
    args[0] = *program;
  }
  // Straight to /dev/null: a pipe read by this process would add its own cost to the tool's.
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Result<pid_t> pid = spawn_child({.argv = std::move(args)}, {null_fd, null_fd});
  ::close(null_fd);
  return pid && wait_child(*pid) == 0;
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

// The folder a bench makes its tree in: the first argument, or a new one in /tmp named after
// the bench (the bench then removes it).
inline std::string bench_folder(int argc, char** argv, const std::string& name) {
  if (argc > 1) return argv[1];
  std::string pattern = "/tmp/" + name + "_XXXXXX";
  return ::mkdtemp(pattern.data());
}

// A new folder for a bench's files inside the first argument, else $TMPDIR, else /tmp; removed
// with the record. `path` is empty when it could not be made.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder(int argc, char** argv, const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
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

// The best of three timed runs of a reference tool, -1 when it cannot be started or fails.
inline double best_tool_seconds(const std::vector<std::string>& args) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!run_tool(args)) return -1;
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace bl
