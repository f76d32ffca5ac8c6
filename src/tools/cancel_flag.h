// Owns: the flag a tool's worker reads to stop early.
#pragma once
#include <atomic>
#include <memory>

namespace bl {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace bl
