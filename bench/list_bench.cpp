// Lists and sorts a folder of 100,000 files the way a tab does, and compares the time with
// `ls -l` on the same folder (output to /dev/null), both warm, best of several runs.
#include "pane/pane.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

extern char** environ;

namespace bl {

namespace {

constexpr int FILES = 100'000;
constexpr int RUNS = 7;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names with numbers, mixed case and a few extensions, so the natural order has work to do.
void fill_folder(const std::string& folder) {
  static const char* stems[] = {"IMG_", "report ", "Track", "data-", "notes_v"};
  static const char* extensions[] = {".jpg", ".PDF", ".mp3", ".csv", ".txt"};
  std::mt19937 random(42);
  for (int i = 0; i < FILES; ++i) {
    const std::string name = std::string(stems[i % 5]) + std::to_string(random() % 1'000'000) + "_" +
                             std::to_string(i) + extensions[(i / 5) % 5];
    const int fd = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("create");
      std::exit(1);
    }
    if (i % 7 == 0 && write(fd, "0123456789", static_cast<std::size_t>(i % 10)) < 0) std::perror("write");
    close(fd);
  }
}

double time_tab_listing(const std::string& folder) {
  TabState tab;
  tab.path = folder;
  const auto start = Clock::now();
  reload_listing(tab, false);
  const double elapsed = seconds_since(start);
  if (tab.entries.size() != FILES + 1) {
    std::fprintf(stderr, "listed %zu rows\n", tab.entries.size());
    std::exit(1);
  }
  return elapsed;
}

double time_ls(const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-l"), const_cast<char*>(folder.c_str()), nullptr};
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
    std::perror("spawn ls");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double elapsed = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "ls failed\n");
    std::exit(1);
  }
  return elapsed;
}

}  // namespace

int program_main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  std::string folder = base + "/brisklane_list_bench_XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  fill_folder(folder);

  time_tab_listing(folder);  // warm the caches for both
  time_ls(folder);
  double ours = 1e9, theirs = 1e9;
  for (int run = 0; run < RUNS; ++run) {
    ours = std::min(ours, time_tab_listing(folder));
    theirs = std::min(theirs, time_ls(folder));
  }
  std::filesystem::remove_all(folder);

  std::printf("list and sort %d files: %.1f ms; ls -l: %.1f ms; ratio %.2fx (target <= 1.0x)\n", FILES,
              ours * 1e3, theirs * 1e3, ours / theirs);
  return 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
