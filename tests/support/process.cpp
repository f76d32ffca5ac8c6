/*
 * Passes the command to run_child; a run that fails gives the default ProcessResult, with exit
 * code -1 and empty output.
 */
#include "support/process.h"

#include "platform/process.h"

namespace bl {

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env_changes,
                          const std::string& working_dir) {
  const Result<ChildOutcome> run = run_child({.spec = {argv, env_changes, working_dir}});
  if (!run) return {};
  return {run->exit_code.value_or(-1), run->out, run->err};
}

}  // namespace bl
