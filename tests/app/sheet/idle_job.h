// For the sheets: a job that stays "running" for as long as the program lives, nobody working on it.
#pragma once
#include <vector>

#include "briskops/job.h"

namespace bl {

inline Job idle_job() {
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  static std::vector<Sender<ProgressMessage>> kept;
  kept.push_back(std::move(progress_tx));
  return Job{std::move(progress_rx), std::move(control_tx), "sheet"};
}

}  // namespace bl
