/*
 * Runs a job's body on a detached thread, tied to its starter by two channels: progress goes out,
 * control comes in. The body polls with check_cancelled between steps, and after sending a
 * question blocks in a wait function for the answer. Both read the same queue and drop what they
 * do not handle, so an answer that arrives before its wait begins is lost. A disconnected control
 * channel counts as a cancel.
 */
#include "briskops/job.h"

#include "core/paths.h"
#include "core/thread.h"
#include "core/thrown.h"

#include <fmt/format.h>

#include <memory>

namespace bl {

namespace {
// Held inside check_cancelled or after an answer; true means cancelled.
bool hold_paused(Receiver<JobControl>& control) {
  // Blocks without polling; a repeated Pause or an answer received here is discarded.
  for (;;) {
    auto got = control.recv();
    if (!got.has_value()) return true;
    if (std::holds_alternative<JobControl::Cancel>(got.value->value)) return true;
    if (std::holds_alternative<JobControl::Resume>(got.value->value)) return false;
  }
}

// Answer is JobControl::Conflict or JobControl::TrashChoice.
template <class Answer>
std::optional<decltype(Answer::choice)> wait_answer(Receiver<JobControl>& control) {
  // A pause does not hold at once, since the answer is still awaited: Pause then answer holds
  // until Resume, while Pause, Resume, answer returns immediately.
  bool pause_pending = false;
  for (;;) {
    auto got = control.recv();
    if (!got.has_value()) return std::nullopt;
    auto& message = got.value->value;
    if (std::holds_alternative<JobControl::Cancel>(message)) return std::nullopt;
    if (std::holds_alternative<JobControl::Pause>(message)) pause_pending = true;
    if (std::holds_alternative<JobControl::Resume>(message)) pause_pending = false;
    if (auto* answer = std::get_if<Answer>(&message)) {
      // A cancel during the hold discards the answer already received.
      if (pause_pending && hold_paused(control)) return std::nullopt;
      return std::move(answer->choice);
    }
  }
}
}  // namespace

bool check_cancelled(Receiver<JobControl>& control) {
  // Drains the queue, so Pause, Resume, Cancel already queued gives true in a single call.
  for (;;) {
    auto got = control.try_recv();
    if (got.status == RecvStatus::Empty) return false;
    if (got.disconnected()) return true;
    const auto& message = got.value->value;
    if (std::holds_alternative<JobControl::Cancel>(message)) return true;
    if (std::holds_alternative<JobControl::Pause>(message) && hold_paused(control)) return true;
  }
}

std::optional<ConflictChoice> wait_conflict_choice(Receiver<JobControl>& control) {
  return wait_answer<JobControl::Conflict>(control);
}

std::optional<TrashFailureChoice> wait_trash_choice(Receiver<JobControl>& control) {
  return wait_answer<JobControl::TrashChoice>(control);
}

// Once either flag in `memory` is set, `ask` is not called again, so later conflicts settle
// without a question.
ConflictOutcome settle_conflict(ConflictMemory& memory, const std::function<std::optional<ConflictChoice>()>& ask) {
  if (memory.skip_all) return ConflictOutcome{ConflictVerdict::Skip, {}, {}};
  if (memory.overwrite_all) return ConflictOutcome{ConflictVerdict::Replace, {}, {}};
  std::optional<ConflictChoice> choice = ask();
  if (!choice) return ConflictOutcome{ConflictVerdict::Cancel, {}, {}};
  switch (choice->action) {
    case ConflictAction::OverwriteAll: memory.overwrite_all = true; [[fallthrough]];
    case ConflictAction::Overwrite: return ConflictOutcome{ConflictVerdict::Replace, {}, {}};
    case ConflictAction::SkipAll: memory.skip_all = true; [[fallthrough]];
    case ConflictAction::Skip: return ConflictOutcome{ConflictVerdict::Skip, {}, {}};
    case ConflictAction::Cancel: return ConflictOutcome{ConflictVerdict::Cancel, {}, {}};
    case ConflictAction::Rename: break;
  }
  // Only Rename gets here. An unusable name skips this item with an error text; the question is
  // not repeated.
  if (!is_plain_name(choice->new_name)) {
    constexpr Text INVALID_NAME{"Invalid name: {}", "Nom invalide : {}"};
    return {ConflictVerdict::Skip, {}, fmt::format(fmt::runtime(ops_tr(INVALID_NAME)), display_text(choice->new_name))};
  }
  return ConflictOutcome{ConflictVerdict::Rename, std::move(choice->new_name), {}};
}

void send_thrown(const Sender<ProgressMessage>& progress) {
  // Finished follows the error so the receiver still sees an end; its counts are fixed and leave
  // out items done before the throw.
  send_progress(progress, ProgressMessage::Error{"", thrown_text(ops_tr)});
  send_progress(progress, ProgressMessage::Finished{0, 1});
}

Job start_job(Text title, JobBody body) {
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  // std::function needs a copyable closure; the receiver is move-only.
  auto control = std::make_shared<Receiver<JobControl>>(std::move(control_rx));
  spawn_detached([body = std::move(body), progress = std::move(progress_tx), control] {
    try {
      // The receiver is moved out, so the closure can run once; `progress` is const here and stays
      // usable in the handler.
      body(progress, std::move(*control));
    } catch (...) {
      send_thrown(progress);
    }
  });
  return Job{std::move(progress_rx), std::move(control_tx), ops_tr(title)};
}

}  // namespace bl
