#include "ops/internal.h"

namespace bl {

namespace {
// The worker remembers a Pause received while it waits for an answer and holds right after
// it, so Pause all leaves such an entry alone rather than mark it paused behind the user's back.
bool asking(const QueuedOperation& op) { return op.conflict.has_value() || op.trash_failure.has_value(); }

bool pause_all_candidate(const QueuedOperation& op) { return op_running(op) && (op.paused || !asking(op)); }
}  // namespace

bool all_paused(const std::vector<QueuedOperation>& queue) {
  bool any = false;
  for (const auto& op : queue) {
    if (!pause_all_candidate(op)) continue;
    if (!op.paused) return false;
    any = true;
  }
  return any;
}

namespace {

void answer_conflict(QueuedOperation& op, const ConflictChoice& choice) {
  // Renamed to the target's own name, the worker would only ask the same question again: the
  // question stays, saying why.
  op.rename_unchanged =
      choice.action == ConflictAction::Rename && op.conflict && choice.new_name == final_name_text(*op.conflict);
  if (op.rename_unchanged) return;
  if (op.job) op.job->control.send(JobControl{JobControl::Conflict{choice}});
  op.conflict.reset();
  // A new name, or no transfer at all: the journal of a move must not count the item as put
  // at its planned place. Replacing keeps what an earlier answer for the same item decided.
  if (choice.action == ConflictAction::Rename) op.renamed_item = true;
  else if (choice.action != ConflictAction::Overwrite && choice.action != ConflictAction::OverwriteAll)
    op.renamed_item = false;
}

}  // namespace

void apply_answer_slots(std::vector<QueuedOperation>& queue, const AnswerSlots& slots,
                        const std::function<void()>& panel_requests) {
  if (slots.conflict_answer) {
    if (auto* op = find_op(queue, slots.conflict_answer->id)) answer_conflict(*op, slots.conflict_answer->choice);
  }
  if (slots.trash_answer) {
    if (auto* op = find_op(queue, slots.trash_answer->id)) {
      if (op->job) op->job->control.send(JobControl{JobControl::TrashChoice{slots.trash_answer->choice}});
      op->trash_failure.reset();
    }
  }
  if (panel_requests) panel_requests();
  if (slots.pause_all) {
    const bool resume = all_paused(queue);
    for (auto& op : queue) {
      if (pause_all_candidate(op) && op.paused == resume) send_pause(op, !resume);
    }
  }
  if (slots.clear_finished) std::erase_if(queue, [](const QueuedOperation& op) { return op.finished; });
}

}  // namespace bl
