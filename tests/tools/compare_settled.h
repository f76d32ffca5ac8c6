// Runs a compare's workers (scan, sync, hashes, side-cars) to their end, as the frames do.
#pragma once
#include "support/wait.h"
#include "tools/compare.h"

namespace bl {

// True once nothing of the compare is busy any more.
inline bool compare_settled(CompareState& state) { return wait_until([&] { return !drain_compare_events(state); }); }

}  // namespace bl
