// Runs every registered remote benchmark, or those named on the command line.
// Usage: remote_bench [case ...]
#include "remote_bench.h"

#include <fmt/format.h>

#include <algorithm>

namespace bl {

std::vector<RemoteBenchCase>& remote_bench_cases() {
  static std::vector<RemoteBenchCase> cases;
  return cases;
}

}  // namespace bl

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = 0;
  for (const bl::RemoteBenchCase& c : bl::remote_bench_cases()) {
    if (!args.empty() && std::find(args.begin(), args.end(), c.name) == args.end()) continue;
    fmt::print("== {}\n", c.name);
    if (c.run(args) != 0) status = 1;
  }
  return status;
}
