// The search engine against the reference tools on one generated tree (20,000 files, 500 MB of
// text), in the same run: a name search against `find -name`, a content search against
// `grep -rF` and `rg -F`. Prints each time and the ratios (below 1 is faster).
// Usage: search_bench [FOLDER] (the tree is made there, default a new folder in /tmp, and removed).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tools/tools.h"

namespace bl {

namespace {

constexpr int FILES = 20000;
constexpr std::size_t FILE_BYTES = 25000;  // 20,000 x 25 kB = 500 MB
constexpr const char* NEEDLE = "QUOKKA_NEEDLE";

void make_tree(const std::string& root) {
  std::string line_text;
  for (int i = 0; i < 4; ++i) line_text += "the quick brown fox jumps over the lazy dog ";
  line_text += "\n";
  for (int i = 0; i < FILES; ++i) {
    const std::string folder = root + "/d" + std::to_string(i % 50) + "/e" + std::to_string(i % 7);
    std::filesystem::create_directories(folder);
    std::string text;
    text.reserve(FILE_BYTES + line_text.size());
    while (text.size() < FILE_BYTES) text += line_text;
    if (i % 100 == 0) text += std::string("a line with ") + NEEDLE + " inside\n";
    std::ofstream(folder + "/f" + std::to_string(i) + (i % 4 == 0 ? ".log" : ".txt")) << text;
  }
}

double run_search(const std::string& root, std::optional<std::string> mask, std::optional<std::string> content,
                  std::uint64_t& hits) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto [sender, receiver] = channel<bl::SearchEvent>();
    const auto start = std::chrono::steady_clock::now();
    bl::search_worker({std::move(sender), root, mask, content, false, true, std::make_shared<std::atomic<bool>>(false)});
    best = std::min(best, seconds_since(start));
    for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv())
      if (auto* done = std::get_if<bl::SearchEvent::Done>(&got.value->value)) hits = done->hits;
  }
  return best;
}

}  // namespace

}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const std::string root = bench_folder(argc, argv, "search_bench");
  std::printf("making %d files, %zu MB, in %s\n", FILES, FILES * FILE_BYTES / 1000000, root.c_str());
  make_tree(root);
  best_tool_seconds({"grep", "-rF", NEEDLE, root});  // warm the page cache

  std::uint64_t hits = 0;
  const double name = run_search(root, "*.log", std::nullopt, hits);
  const double find = best_tool_seconds({"find", root, "-name", "*.log"});
  std::printf("name search:    %.3f s (%llu hits)   find -name: %.3f s   ratio %.2fx\n", name,
              static_cast<unsigned long long>(hits), find, name / find);
  const double content = run_search(root, std::nullopt, std::string(NEEDLE), hits);
  const double grep = best_tool_seconds({"grep", "-rF", NEEDLE, root});
  const double rg = best_tool_seconds({"rg", "-F", NEEDLE, root});
  std::printf("content search: %.3f s (%llu hits)   grep -rF: %.3f s   ratio %.2fx   rg -F: %.3f s   ratio %.2fx\n",
              content, static_cast<unsigned long long>(hits), grep, content / grep, rg, content / rg);
  if (argc <= 1) std::filesystem::remove_all(root);
  return 0;
}
