#include "remote_bench.h"

#include <fmt/format.h>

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

}  // namespace bl

int main(int argc, char** argv) {
  // A run may start this program again with its own arguments ("<name> --child ...").
  if (argc > 2 && std::string_view(argv[2]) == "--child") {
    for (const auto& entry : bl::entries())
      if (std::string_view(argv[1]) == entry.name) return entry.run(argc, argv);
    return 2;
  }
  int failures = 0;
  for (const auto& entry : bl::entries()) {
    bool chosen = argc < 2;
    for (int i = 1; i < argc; ++i) chosen = chosen || std::string_view(argv[i]) == entry.name;
    if (!chosen) continue;
    fmt::print("== {}\n", entry.name);
    failures += entry.run(argc, argv) != 0;
  }
  return failures == 0 ? 0 : 1;
}
