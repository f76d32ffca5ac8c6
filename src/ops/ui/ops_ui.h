// Owns: drawing the operation progress, operations queue and journal panels into the current
// ImGui window; does not: decide their texts or apply their requests (ops/panels.h).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "ops/panels.h"
#include "view/view.h"

namespace bl {

// The bottom panel showing every entry with its progress and questions.
void op_progress_panel(std::vector<QueuedOperation>& queue, const ThemeColors& colors, QueueRequests& requests,
                       OpsTime now);
// The detailed queue: header, rows, totals and the buttons acting on the whole queue.
void ops_queue_panel(std::vector<QueuedOperation>& queue, const ThemeColors& colors, const QueueCounts& counts,
                     QueueRequests& requests, OpsTime now);

// The journal, newest first. `next_undo_id`: the newest entry not undone (newest_not_undone).
void journal_panel(const ThemeColors& colors, const std::vector<JournalEntry>& journal,
                   std::optional<std::uint64_t> next_undo_id, JournalRequests& requests, OpsTime now);

}  // namespace bl
