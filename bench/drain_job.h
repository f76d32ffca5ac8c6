// A job drained as the interface drains it, by polling (here every millisecond, not once a
// frame), so that the worker never has to wake a waiting reader.
#pragma once
#include "briskops/job.h"

#include <chrono>
#include <thread>
#include <variant>

namespace bl {

// True when the job finished with no error. A first conflict is answered with "overwrite all".
inline bool finished_cleanly(Job& job) {
  for (;;) {
    auto got = job.progress.try_recv();
    if (got.disconnected()) return false;
    if (!got.has_value()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const auto& message = got.value->value;
    if (std::holds_alternative<ProgressMessage::Conflict>(message))
      job.control.send(JobControl{JobControl::Conflict{{ConflictAction::OverwriteAll, {}}}});
    if (std::holds_alternative<ProgressMessage::Error>(message) ||
        std::holds_alternative<ProgressMessage::TrashFailed>(message))
      return false;
    if (auto* f = std::get_if<ProgressMessage::Finished>(&message)) return f->errors == 0;
  }
}

}  // namespace bl
