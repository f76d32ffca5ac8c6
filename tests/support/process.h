// Test helper: runs a program (no shell) and collects its exit status and output.
#pragma once
#include <string>
#include <vector>

namespace bl {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// `env_changes` entries are "NAME=value" to set or "NAME" to remove, over this process's environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env_changes = {},
                          const std::string& working_dir = "");

}  // namespace bl
