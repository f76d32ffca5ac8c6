// Owns: helpers shared by this folder's files only.
#pragma once
#include "ops/ops.h"

#include <string>
#include <string_view>

namespace bl {

// The last component as display text; empty when the path has none ("/", "a/..").
std::string final_name_text(std::string_view path);

// Sends Pause or Resume to a started entry and records it; a failed send still records it.
void send_pause(QueuedOperation& op, bool pause);

// Takes the disk keys that workers have found for waiting entries; true when some arrived. A
// worker gone without an answer leaves the keys of the paths' text.
bool take_found_keys(std::vector<QueuedOperation>& queue);

// Takes and calls a waiting entry's start, whatever holds its disks.
void start_op(QueuedOperation& op, OpsTime now);

}  // namespace bl
