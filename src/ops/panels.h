// Owns: what the operation progress, operations queue and journal panels show and ask: their
// texts, the request records they fill and the application of the queue panels' records;
// does not: draw them (ops/ui), place them in the window, keep the show flags, or undo journal
// entries.
//
// Each panel (ops/ui) draws the content of the current ImGui window (the caller gives it the size of
// the layout's panel) and never changes what it shows: a click lands in the request record,
// which the caller applies right after with apply_requests_to_queue, or, for the journal, by
// handing the undo id to the undo. Texts follow UI_LANG when drawn; labels, titles and
// details keep the language they were made in.
#pragma once
#include "ops/ops.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bl {

// What one frame of the progress or the queue panel asks for. The progress panel fills the
// answers, cancel, toggle_pause and dismiss; the queue panel every field but dismiss.
struct QueueRequests {
  AnswerSlots answers;  // conflict and Recycle Bin answers; clear finished and pause all (queue panel)
  std::vector<std::uint64_t> cancel;
  std::vector<std::uint64_t> start_now;
  std::vector<std::uint64_t> toggle_pause;
  std::vector<std::pair<std::uint64_t, int>> reorder;  // (id, -1 up / +1 down among the waiting)
  std::vector<std::uint64_t> dismiss;
  bool close = false;  // the queue panel's "x": show the progress panel instead
};

// Applies a record right after its panel, by id, in this order: conflict answer, Recycle Bin
// answer (each clears its question even when the send fails), cancel, start now (at once,
// disks ignored, no scheduling pass), pause toggles, reorder (each effective step followed by a
// scheduling pass), dismiss, pause all, clear finished. `close` is the caller's.
void apply_requests_to_queue(std::vector<QueuedOperation>& queue, const QueueRequests& requests, OpsTime now);

// Inputs of the queue panel, computed from the queue before it is drawn.
struct QueueCounts {
  std::size_t running = 0;
  std::size_t waiting = 0;
  bool all_paused = false;  // labels the footer button "Resume all"
};
QueueCounts queue_counts(const std::vector<QueuedOperation>& queue);

// The button rows answering a job's question, left to right.
struct ConflictButton {
  Text label;
  ConflictAction action;  // Rename carries a copy of the entry's new name
};
struct TrashButton {
  Text label;
  TrashFailureChoice choice;
};
std::span<const ConflictButton> progress_conflict_buttons();  // Rename, Replace, Replace all, Skip, Skip all, Cancel all
std::span<const ConflictButton> queue_conflict_buttons();     // Replace, Skip, Rename
std::span<const TrashButton> progress_trash_buttons();        // the four choices, then Cancel all
std::span<const TrashButton> queue_trash_buttons();           // the four choices

// Texts of both queue panels.
std::string waiting_text(const QueuedOperation& op);  // "waiting" or "waiting for {disk}"
std::string conflict_prompt_text(const QueuedOperation& op);       // "Already exists: {target}"
// Why Rename did not answer, while the new name is still the target's own; empty otherwise.
std::string conflict_note_text(const QueuedOperation& op);
std::string trash_failure_prompt_text(const QueuedOperation& op);  // "Cannot move to Recycle Bin: {} ({})"
std::string op_files_text(const QueuedOperation& op);              // "{} / {} file(s)"

// How a finished entry's result reads: its tone picks the icon and the colour.
enum class ResultTone : std::uint8_t { Cancelled, Errors, Done };
struct ResultLine {
  ResultTone tone = ResultTone::Done;
  std::string text;
};
// Progress panel: "Operation canceled.", "Done with {} error(s) out of {} item(s).", "Done: {} item(s) processed."
ResultLine op_result_line(const QueuedOperation& op);
// Queue panel: "Canceled.", "{} error(s) out of {} item(s).", "{} item(s) · {size} · {duration}".
ResultLine queue_result_line(const QueuedOperation& op);

// Progress panel detail line: sizes, rate and time left (or "paused"), current item, joined by "  -  ".
std::string progress_detail_text(const QueuedOperation& op, OpsTime now);
// Queue panel: "{rate}/s · {} left", else "paused" when paused, else empty.
std::string queue_rate_text(const QueuedOperation& op, OpsTime now);
// Queue panel: "{} / {} file(s) · {} / {}" (sizes when known), then "  ·  {current item}".
std::string queue_detail_text(const QueuedOperation& op);
std::string queue_header_text(const QueueCounts& counts);  // "{} running · {} waiting"
std::string queue_footer_text(const QueueTotals& totals);  // "total remaining {}", " · about {}"

// What one frame of the journal panel asks for.
struct JournalRequests {
  std::optional<std::uint64_t> undo;  // hand to the undo of that entry
  bool close = false;
};

// "{} s ago", "{} min ago", "{} h ago", "{} d ago" (whole units, 0 when the clock reads earlier).
std::string journal_age_text(const JournalEntry& entry, OpsTime now);
// The highlighted row is the newest entry not undone (`next_undo_id`), when it can be undone.
bool journal_highlighted(const JournalEntry& entry, std::optional<std::uint64_t> next_undo_id);

// The right end of a row: a badge, or an Undo / Restore button (filled when highlighted).
enum class JournalRowEnd : std::uint8_t { UndoneBadge, StatusBadge, UndoButton, HighlightedUndoButton, UndoingBadge };
JournalRowEnd journal_row_end(const JournalEntry& entry, bool highlighted);
// The badge or button text of that end: "undone", the status reason, "Restore" or "Undo", or
// "undo under way" while the queue carries the undo out.
std::string journal_row_end_text(const JournalEntry& entry);
// The Lucide icon of an entry's action.
const char* journal_icon(const JournalAction& action);

}  // namespace bl
