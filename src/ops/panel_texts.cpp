// The texts of the queue, progress and journal panels, and their answer button rows.
#include "core/format.h"
#include "core/paths.h"
#include "ops/internal.h"
#include "ops/panels.h"

#include <fmt/format.h>

#include <array>

namespace bl {

namespace {

// The accessors below return spans into these tables, so they need static storage. Their order is
// the order in which the buttons appear.
constexpr std::array PROGRESS_CONFLICT = {
    ConflictButton{{"Rename", "Renommer"}, ConflictAction::Rename},
    ConflictButton{{"Replace", "Remplacer"}, ConflictAction::Overwrite},
    ConflictButton{{"Replace all", "Remplacer tout"}, ConflictAction::OverwriteAll},
    ConflictButton{{"Skip", "Ignorer"}, ConflictAction::Skip},
    ConflictButton{{"Skip all", "Ignorer tout"}, ConflictAction::SkipAll},
    ConflictButton{{"Cancel all", "Annuler tout"}, ConflictAction::Cancel},
};
constexpr std::array QUEUE_CONFLICT = {
    ConflictButton{{"Replace", "Remplacer"}, ConflictAction::Overwrite},
    ConflictButton{{"Skip", "Ignorer"}, ConflictAction::Skip},
    ConflictButton{{"Rename", "Renommer"}, ConflictAction::Rename},
};
// The queue rows offer the first four, the progress panel all five.
constexpr std::array TRASH = {
    TrashButton{{"Delete permanently", "Supprimer definitivement"}, TrashFailureChoice::DeletePermanently},
    TrashButton{{"Delete permanently (all)", "Supprimer definitivement tout"}, TrashFailureChoice::DeletePermanentlyAll},
    TrashButton{{"Skip", "Ignorer"}, TrashFailureChoice::Skip},
    TrashButton{{"Skip all", "Ignorer tout"}, TrashFailureChoice::SkipAll},
    TrashButton{{"Cancel all", "Annuler tout"}, TrashFailureChoice::Cancel},
};

// The pattern depends on the language chosen at run time, hence fmt::runtime, which gives up the
// compile-time check. Both languages must take the same arguments in the same order: a placeholder
// without an argument throws when the text is drawn.
template <class... Args>
std::string say(Text text, Args&&... args) {
  return fmt::format(fmt::runtime(tr(text)), std::forward<Args>(args)...);
}

// Needs both time stamps and gives 0 when either is missing, so an entry that ended without a
// recorded start reads as a zero duration.
double run_seconds(const QueuedOperation& op) {
  if (!op.started_at || !op.finished_at) return 0.0;
  return std::chrono::duration<double>(*op.finished_at - *op.started_at).count();
}

}  // namespace

std::span<const ConflictButton> progress_conflict_buttons() { return PROGRESS_CONFLICT; }
std::span<const ConflictButton> queue_conflict_buttons() { return QUEUE_CONFLICT; }
std::span<const TrashButton> progress_trash_buttons() { return TRASH; }
// Cuts by position, so Cancel all has to stay last: an entry inserted among the first four would
// push Skip all out of the queue rows.
std::span<const TrashButton> queue_trash_buttons() { return std::span(TRASH).first(4); }

std::string waiting_text(const QueuedOperation& op) {
  if (!op.waiting_for) return tr("waiting", "en attente");
  return say({"waiting for {}", "en attente de {}"}, display_text(*op.waiting_for));
}

std::string conflict_prompt_text(const QueuedOperation& op) {
  return say({"Already exists: {}", "Existe deja : {}"}, display_text(op.conflict.value_or("")));
}

std::string conflict_note_text(const QueuedOperation& op) {
  // A new conflict fills new_name with the target's own name and clears rename_unchanged, so the
  // note stays hidden until that flag is set. It goes away as soon as the name differs: for a
  // target ending in "a.txt", "a.txt" keeps the note and "b.txt" drops it. The conflict is tested
  // before it is dereferenced.
  if (!op.rename_unchanged || !op.conflict || op.new_name != final_name_text(*op.conflict)) return {};
  return tr("Type a new name: this one is already taken.", "Saisissez un nouveau nom : celui-ci est deja pris.");
}

std::string trash_failure_prompt_text(const QueuedOperation& op) {
  // value_or returns a copy, falling back to a default-made failure when no question is pending.
  const auto failure = op.trash_failure.value_or(ProgressMessage::TrashFailed{});
  return say({"Cannot move to Recycle Bin: {} ({})", "Impossible de mettre a la corbeille : {} ({})"},
             display_text(failure.path), failure.error);
}

std::string op_files_text(const QueuedOperation& op) {
  return say({"{} / {} file(s)", "{} / {} fichier(s)"}, op.files_done, op.files_total);
}

namespace {
// Takes the line by value, so callers can pass a temporary. Each note follows after one space, in
// the order received.
ResultLine with_notes(ResultLine line, const QueuedOperation& op) {
  for (const std::string& note : op.notes) line.text += " " + note;
  return line;
}
}  // namespace

ResultLine op_result_line(const QueuedOperation& op) {
  // Tested before the errors, so a cancelled entry shows neither its error count nor its notes.
  if (op.cancelled) return {ResultTone::Cancelled, tr("Operation canceled.", "Operation annulee.")};
  // The total is errors plus files done, not files_total: 2 errors and 8 files done read as 2 out
  // of 10.
  const std::size_t errors = op.errors.size();
  if (errors > 0)
    return with_notes({ResultTone::Errors, say({"Done with {} error(s) out of {} item(s).",
                                                "Termine avec {} erreur(s) sur {} element(s)."},
                                               errors, errors + op.files_done)},
                      op);
  return with_notes(
      {ResultTone::Done, say({"Done: {} item(s) processed.", "Termine : {} element(s) traite(s)."}, op.files_done)},
      op);
}

ResultLine queue_result_line(const QueuedOperation& op) {
  if (op.cancelled) return {ResultTone::Cancelled, tr("Canceled.", "Annulee.")};
  const std::size_t errors = op.errors.size();
  if (errors > 0)
    return with_notes({ResultTone::Errors, say({"{} error(s) out of {} item(s).", "{} erreur(s) sur {} element(s)."},
                                               errors, errors + op.files_done)},
                      op);
  return with_notes({ResultTone::Done, say({"{} item(s) · {} · {}", "{} element(s) · {} · {}"}, op.files_done,
                                           format_size(op.bytes_done), format_duration(run_seconds(op)))},
                    op);
}

std::string progress_detail_text(const QueuedOperation& op, OpsTime now) {
  // Only the parts that are known are collected, so the join never leaves a separator beside a
  // gap.
  std::vector<std::string> parts;
  if (op.bytes_total != 0) parts.push_back(fmt::format("{} / {}", format_size(op.bytes_done), format_size(op.bytes_total)));
  // op_time_left has a value exactly when op_rate has one for the same entry and the same `now`,
  // which is why it is dereferenced unchecked. A paused entry has no rate and falls to the next
  // branch; one that has just started shows neither.
  if (const auto rate = op_rate(op, now))
    parts.push_back(say({"{} - {} left", "{} - reste {}"}, format_rate(*rate), format_duration(*op_time_left(op, now))));
  else if (op.paused)
    parts.push_back(tr("paused", "en pause"));
  if (!op.current.empty()) parts.push_back(op.current);
  return fmt::format("{}", fmt::join(parts, "  -  "));
}

std::string queue_rate_text(const QueuedOperation& op, OpsTime now) {
  if (const auto rate = op_rate(op, now))
    return say({"{} · {} left", "{} · reste {}"}, format_rate(*rate), format_duration(*op_time_left(op, now)));
  // Empty while a running entry has no measurable rate yet, for example in its first half second.
  return op.paused ? tr("paused", "en pause") : "";
}

std::string queue_detail_text(const QueuedOperation& op) {
  // A zero byte total means the sizes are not known, so only the file counts are shown.
  std::string text = op.bytes_total != 0 ? say({"{} / {} file(s) · {} / {}", "{} / {} fichier(s) · {} / {}"},
                                               op.files_done, op.files_total, format_size(op.bytes_done),
                                               format_size(op.bytes_total))
                                         : op_files_text(op);
  if (!op.current.empty()) text += "  ·  " + op.current;
  return text;
}

std::string queue_header_text(const QueueCounts& counts) {
  return say({"{} running · {} waiting", "{} en cours · {} en attente"}, counts.running, counts.waiting);
}

std::string queue_footer_text(const QueueTotals& totals) {
  std::string text = say({"total remaining {}", "total restant {}"}, format_size(totals.remaining_bytes));
  // Without a rate there is no estimate, and the footer stops at the remaining size.
  if (totals.rate > 0.0 && totals.time_left) text += say({" · about {}", " · environ {}"}, format_duration(*totals.time_left));
  return text;
}

std::string journal_age_text(const JournalEntry& entry, OpsTime now) {
  // Clamped at 0 in case the clock was set back. The divisions below drop the remainder: 3599 s
  // reads as 59 min, 86399 s as 23 h.
  const auto seconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(now - entry.created_at).count());
  if (seconds < 60) return say({"{} s ago", "il y a {} s"}, seconds);
  if (seconds < 3600) return say({"{} min ago", "il y a {} min"}, seconds / 60);
  if (seconds < 86400) return say({"{} h ago", "il y a {} h"}, seconds / 3600);
  return say({"{} d ago", "il y a {} j"}, seconds / 86400);
}

bool journal_highlighted(const JournalEntry& entry, std::optional<std::uint64_t> next_undo_id) {
  // An empty next_undo_id equals no id, so no row is highlighted then.
  return next_undo_id == entry.id && entry.undo_status == UndoStatus::Undoable;
}

// The order of the tests sets the priority: undone, then under way, then the status. `highlighted`
// only matters for an entry that can still be undone. journal_row_end_text repeats these tests in
// the same order; change both together, or a badge would carry a button's text.
JournalRowEnd journal_row_end(const JournalEntry& entry, bool highlighted) {
  if (entry.undone) return JournalRowEnd::UndoneBadge;
  if (entry.undo_under_way) return JournalRowEnd::UndoingBadge;
  if (entry.undo_status != UndoStatus::Undoable) return JournalRowEnd::StatusBadge;
  return highlighted ? JournalRowEnd::HighlightedUndoButton : JournalRowEnd::UndoButton;
}

std::string journal_row_end_text(const JournalEntry& entry) {
  if (entry.undone) return tr("undone", "annule");
  if (entry.undo_under_way) return tr("undo under way", "annulation en cours");
  if (entry.undo_status != UndoStatus::Undoable) return tr(undo_status_text(entry.undo_status));
  if (std::holds_alternative<JournalAction::RecycleBin>(entry.action.value)) return tr("Restore", "Restaurer");
  return tr("Undo", "Annuler");
}

const char* journal_icon(const JournalAction& action) {
  static constexpr std::array<const char*, 8> icons = {"pencil", "pencil-ruler", "folder-plus", "file-plus",
                                                       "scissors", "copy", "trash-2", "shield-x"};
  // Indexed by the position of the variant's active alternative, without a bounds check. The icons
  // must follow the order of the alternatives, and a new alternative needs its icon at the same
  // position.
  return icons[action.value.index()];
}

}  // namespace bl
