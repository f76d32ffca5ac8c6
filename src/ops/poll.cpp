#include "core/paths.h"
#include "core/take_waiting.h"
#include "ops/internal.h"
#include "ops/ops.h"

#include <algorithm>

namespace bl {

namespace {
constexpr auto EXPIRY = std::chrono::seconds(30);

enum class Next { Stay, MoveOn };

// An undo's operation that ended in this poll.
struct EndedUndo {
  const QueuedOperation* op;
  bool succeeded;
};

// What the journal keeps of a move, and what an undo has already put back.
bool records_items(const QueuedOperation& op) {
  return op.undoes || (op.journal_info && std::holds_alternative<PendingJournal::Move>(op.journal_info->value));
}

bool did_undoable_work(const PendingJournal& note, const QueuedOperation& op) {
  if (const auto* del = std::get_if<PendingJournal::Delete>(&note.value)) return !del->permanent && !op.trashed.empty();
  return std::holds_alternative<PendingJournal::Move>(note.value) && !op.done_items.empty();
}

struct Apply {
  QueuedOperation& op;
  OpsTime now;
  std::vector<FinishedOperation>& finished;
  std::vector<EndedUndo>& undos;
  bool& ended;

  Next operator()(ProgressMessage::Planned& m) const {
    op.files_total = m.files_total;
    op.bytes_total = m.bytes_total;
    return Next::Stay;
  }
  Next operator()(ProgressMessage::Progress& m) const {
    // A renamed item lies elsewhere than planned, so it cannot be put back by its name.
    if (!std::exchange(op.renamed_item, false) && records_items(op)) op.done_items.push_back(m.label);
    op.current = display_text(m.label);
    op.files_done = m.files_done;
    op.files_total = m.files_total;
    op.bytes_done = m.bytes_done;
    op.bytes_total = m.bytes_total;
    return Next::Stay;
  }
  Next operator()(ProgressMessage::Conflict& m) const {
    op.new_name = final_name_text(m.target);
    op.rename_unchanged = false;
    op.conflict = std::move(m.target);
    return Next::MoveOn;
  }
  Next operator()(ProgressMessage::Error& m) const {
    op.renamed_item = false;  // the item in hand was not transferred
    op.errors.push_back(std::move(m));
    return Next::Stay;
  }
  Next operator()(ProgressMessage::Finished& m) const {
    op.files_done = m.done;
    end();
    // The end report's error count is not used: the list is what the user saw.
    if (auto note = std::exchange(op.journal_info, std::nullopt))
      finished.push_back({std::move(*note), m.done, op.errors.empty(), std::exchange(op.trashed, {}),
                          std::exchange(op.done_items, {})});
    else if (op.undoes) undos.push_back({&op, op.errors.empty()});
    return Next::MoveOn;
  }
  Next operator()(ProgressMessage::Cancelled&) const {
    end();
    op.cancelled = true;
    // What a cancelled deletion or move already did stays in the journal, so it can be undone.
    if (auto note = std::exchange(op.journal_info, std::nullopt); note && did_undoable_work(*note, op))
      finished.push_back({std::move(*note), op.files_done, op.errors.empty(), std::exchange(op.trashed, {}),
                          std::exchange(op.done_items, {})});
    if (op.undoes) undos.push_back({&op, false});
    return Next::MoveOn;
  }
  Next operator()(ProgressMessage::Trashed& m) const {
    op.trashed = std::move(m.entries);
    return Next::Stay;
  }
  Next operator()(ProgressMessage::TrashFailed& m) const {
    op.trash_failure = std::move(m);
    return Next::MoveOn;
  }
  Next operator()(ProgressMessage::Note& m) const {
    op.notes.push_back(std::move(m.text));
    return Next::Stay;
  }

  void end() const {
    op.finished = true;
    op.finished_at = now;
    ended = true;
  }

  // The worker is gone without its end report: nothing it did is known to be complete, so no
  // journal entry; its questions can no longer be answered, and its disks are free again.
  void vanished() const {
    end();
    op.errors.push_back({"", tr("the operation ended unexpectedly", "l'operation s'est terminee de facon inattendue")});
    op.journal_info.reset();
    op.conflict.reset();
    op.trash_failure.reset();
    if (op.undoes) undos.push_back({&op, false});
  }
};

// Stops at a message the user answers, or the end, before reading the next.
void drain(QueuedOperation& op, const Apply& apply) {
  const bool gone = take_waiting(op.job->progress, [&](ProgressMessage& message) {
    return std::visit(apply, message.value) == Next::MoveOn ? TakeNext::Stop : TakeNext::Go;
  });
  if (gone) apply.vanished();
}
}  // namespace

PollOutcome poll_queue(OpsState& ops, OpsTime now) {
  PollOutcome out;
  std::vector<FinishedOperation> finished;
  std::vector<EndedUndo> undos;
  const bool keys_found = take_found_keys(ops.queue);
  for (auto& op : ops.queue)
    if (!op.finished && op.job) drain(op, Apply{op, now, finished, undos, out.operation_ended});

  for (auto& op : finished) push_journal_entry(ops, journal_entry_for_finished_op(std::move(op), now));
  for (const EndedUndo& undo : undos)
    if (auto settled = settle_undo_op(ops, *undo.op, undo.succeeded)) out.settled_undos.push_back(*settled);

  if (out.operation_ended || keys_found) schedule_ops(ops.queue, now);

  std::erase_if(ops.queue, [&](const QueuedOperation& op) {
    if (!op.finished_at) return false;
    const auto elapsed = std::max(now - *op.finished_at, OpsClock::duration::zero());
    if (elapsed >= EXPIRY) return true;
    const auto remaining = EXPIRY - elapsed;
    if (!out.repaint_after || remaining < *out.repaint_after) out.repaint_after = remaining;
    return false;
  });
  return out;
}

}  // namespace bl
