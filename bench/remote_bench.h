// The remote benchmark's cases: each backend's file adds its own through a registration.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace bl {

struct RemoteBenchCase {
  std::string name;                                  // "sftp", "ftp", ...
  std::function<int(const std::vector<std::string>& args)> run;  // 0 on success
};

std::vector<RemoteBenchCase>& remote_bench_cases();

struct RemoteBenchRegistration {
  explicit RemoteBenchRegistration(RemoteBenchCase c) { remote_bench_cases().push_back(std::move(c)); }
};

}  // namespace bl
