// Small pieces the benches share: random files, timing a run, the median of runs.
#pragma once
#include "random_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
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

extern char** environ;

namespace bl {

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

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a reference tool with its output thrown away; the best of three runs, -1 when it
// cannot be started.
inline double run_tool(const std::vector<std::string>& args) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace bl
