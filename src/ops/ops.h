// Owns: the operations queue (entries, disk keys, scheduling, pause, cancel, per-frame polling,
// progress figures, answers to a job's questions) and the operations journal model; does not:
// draw the panels, undo journal entries, or reload tabs and ask for frames (the application does).
#pragma once
#include "briskops/briskops.h"
#include "core/folder_index.h"
#include "core/result.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/mounts.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace bl {

using OpsClock = std::chrono::steady_clock;
using OpsTime = OpsClock::time_point;

enum class OperationKind : std::uint8_t {
  Copy = 0,
  Move = 1,
  Delete = 2,
  Restore = 3,
  Extract = 4,
  Compress = 5,
  Upload = 6,
  Download = 7,
};

// The Lucide icon both queue panels show for a kind.
const char* op_kind_icon(OperationKind kind);

// What a queued copy, move or local deletion hands to the journal when it finishes; the
// variant index is the one-byte tag (Move 0, Copy 1, Delete 2).
struct PendingJournal {
  struct Move {
    std::vector<std::string> sources;
    std::string destination;
  };
  struct Copy {
    std::vector<std::string> sources;
    std::string destination;
  };
  struct Delete {
    bool permanent = false;
    std::vector<std::string> paths;
  };
  std::variant<Move, Copy, Delete> value;
};

// Called once, when the operation starts.
using StartFn = std::move_only_function<Job() &&>;

struct QueuedOperation {
  std::optional<Job> job;              // absent until the operation starts
  std::string label;                   // fixed at enqueue time, in the language of that moment
  std::vector<std::string> disk_keys;  // sorted, without duplicates
  std::vector<TrashedEntry> trashed;   // from the last Trashed report
  std::string current;                 // the last Progress label, as display text
  std::string new_name;                // edit text of the open conflict's new name
  bool rename_unchanged = false;       // Rename was asked with the target's own name: kept open, told why
  std::vector<ProgressMessage::Error> errors;
  std::vector<std::string> notes;  // what the job did only in part, said on its result line
  std::optional<std::string> waiting_for;  // the busy key the last scheduling pass found
  // The keys of where its paths really lie, found off the UI thread: the entry does not start
  // before they arrive. `disk_keys` holds its paths' text keys meanwhile, kept if none come.
  std::optional<Receiver<std::vector<std::string>>> keys_arriving;
  std::optional<std::string> conflict;     // target of the unanswered Conflict
  std::optional<ProgressMessage::TrashFailed> trash_failure;  // the unanswered TrashFailed
  std::optional<OpsTime> started_at;
  std::optional<OpsTime> finished_at;
  std::optional<PendingJournal> journal_info;  // taken by the journal entry, dropped on cancel
  std::optional<std::uint64_t> undoes;         // the journal entry this operation undoes
  // Moves and undos: the Progress labels of the items carried out to their planned place.
  std::vector<std::string> done_items;
  std::uint64_t id = 0;
  StartFn start;  // empty once taken
  std::uint64_t files_total = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes_done = 0;
  bool paused = false;     // Pause was sent and not yet Resume
  bool finished = false;   // Finished or Cancelled arrived (or the job vanished)
  bool cancelled = false;  // it was Cancelled
  bool renamed_item = false;  // the item in hand was given a new name at its conflict
  OperationKind kind = OperationKind::Copy;
};

bool op_waiting(const QueuedOperation& op);
bool op_running(const QueuedOperation& op);
// The first entry with this id, or null.
QueuedOperation* find_op(std::vector<QueuedOperation>& queue, std::uint64_t id);

enum class UndoStatus : std::uint8_t {
  Undoable = 0,
  NothingToUndo = 1,
  ErrorsOccurred = 2,
  Irreversible = 3,
};

// The reason shown for a status that cannot be undone ("nothing to undo"); empty for Undoable.
Text undo_status_text(UndoStatus status);

// The variant index is the icon index of the journal panel.
struct JournalAction {
  struct Rename {
    std::string from;
    std::string to;
  };
  struct BatchRename {
    std::vector<std::pair<std::string, std::string>> pairs;  // (from, to), only the successful ones
  };
  struct CreateFolder {
    std::string path;
  };
  struct CreateFile {
    std::string path;
  };
  struct Move {
    std::vector<std::string> sources;
    std::string destination;
    // The files (source paths) the move put at their planned place; skipped, failed and
    // renamed ones are not among them. Undo moves back only these.
    std::vector<std::string> moved{};
  };
  struct Copy {};
  struct RecycleBin {
    std::vector<TrashedEntry> entries;
  };
  struct PermanentDelete {};
  std::variant<Rename, BatchRename, CreateFolder, CreateFile, Move, Copy, RecycleBin, PermanentDelete> value;
};

// An undo carried out by queued operations (a move back, a restore) until all have ended.
struct UndoUnderWay {
  std::vector<std::uint64_t> ops;  // the queued operations not yet ended
  bool failed = false;             // one ended cancelled or with errors
};

struct JournalEntry {
  std::string title;  // built once, in the language of that moment
  std::string detail;
  JournalAction action;
  OpsTime created_at;
  std::uint64_t id = 0;
  bool undone = false;  // set once the undo has finished without errors
  UndoStatus undo_status = UndoStatus::Undoable;
  std::optional<UndoUnderWay> undo_under_way{};
};

// The queue and journal part of the application record.
struct OpsState {
  std::vector<QueuedOperation> queue;  // in queue order
  std::vector<JournalEntry> journal;   // oldest first, never trimmed
  std::uint64_t next_op_id = 1;
  std::uint64_t next_journal_id = 1;
  // Carries the finding of an entry's disk keys to a worker; a test may hold it back.
  std::function<void(std::function<void()>)> find_keys = [](std::function<void()> work) {
    spawn_awaited(std::move(work));
  };
};

// Disk keys: the mount point where each local path really lies (`resolved_disk_key`: links
// followed), in path order, duplicates kept. Asks the disk: never on the UI thread.
std::vector<std::string> collect_disk_keys(const std::vector<std::string>& paths, const MountTable& mounts);
// Ascending byte order, duplicates removed.
void dedup_disk_keys(std::vector<std::string>& keys);

// Appends a waiting entry (id from next_op_id) and runs a scheduling pass, which may start it.
// `disk_keys` must already be deduplicated.
std::uint64_t enqueue_op(OpsState& ops, OperationKind kind, std::string label, std::vector<std::string> disk_keys,
                         std::optional<PendingJournal> journal_info, StartFn start, OpsTime now);
// A local operation's entry made ready to join the queue: what grows with its paths (the paths'
// text keys, the journal note's copy of them) is done here, so that a caller holding 100,000
// paths can do it on a worker and queue the plan in a frame.
struct LocalOpPlan {
  OperationKind kind = OperationKind::Copy;
  std::string label;
  std::vector<std::string> paths;      // whose disk keys the entry waits for
  std::vector<std::string> text_keys;  // the paths' text keys, deduplicated: kept if no others come
  MountTable mounts;                   // what the keys are found in
  std::optional<PendingJournal> journal_info;
  StartFn start;
};
LocalOpPlan plan_local_op(OperationKind kind, std::string label, std::vector<std::string> paths,
                          const MountTable& mounts, std::optional<PendingJournal> journal_info, StartFn start);
// Appends the planned entry as queue_local_op does.
std::uint64_t queue_planned_op(OpsState& ops, LocalOpPlan plan, OpsTime now, std::function<void()> wake = {});

// The same for work on local paths: the entry waits, unstarted, while `ops.find_keys` finds
// their disk keys (`collect_disk_keys`); the poll that takes them schedules it. `wake` asks for
// that poll's frame.
std::uint64_t queue_local_op(OpsState& ops, OperationKind kind, std::string label, std::vector<std::string> paths,
                               const MountTable& mounts, std::optional<PendingJournal> journal_info, StartFn start,
                               OpsTime now, std::function<void()> wake = {});

// Starts, in queue order, every waiting entry none of whose keys a running entry holds; an
// entry started in this pass holds its keys for the later ones. The others get `waiting_for`.
// It first takes the keys found meanwhile; an entry whose keys are still being found is
// passed over.
void schedule_ops(std::vector<QueuedOperation>& queue, OpsTime now);

// A waiting entry leaves at once, its start never called; a running one is sent Cancel and
// stays until its job reports the end. Always followed by a scheduling pass.
void cancel_op(std::vector<QueuedOperation>& queue, std::uint64_t id, OpsTime now);

// Sends Pause or Resume to a running entry and flips `paused`; a failed send still flips it.
void toggle_op_pause(std::vector<QueuedOperation>& queue, std::uint64_t id);

// What the copy or move job of an enqueued copy or move is started with: verification only for
// a copy, and only when `verify_after_copy` is on at enqueue time.
CopyMoveRequest copy_move_request(OperationKind kind, std::vector<std::string> sources, std::string destination,
                                  bool verify_after_copy);

// A copy (kind Copy) or move (kind Move) into `destination`, labelled "Copy to {}" / "Copier
// vers {}" in the current UI_LANG, carrying its journal note.
LocalOpPlan plan_copy_move(OperationKind kind, std::vector<std::string> sources, std::string destination,
                           bool verify_after_copy, const MountTable& mounts);
std::uint64_t queue_copy_move(OpsState& ops, OperationKind kind, std::vector<std::string> sources,
                                std::string destination, bool verify_after_copy, const MountTable& mounts,
                                OpsTime now, std::function<void()> wake = {});

// The start of an undo's move back: into `origin`, without verification.
Job start_undo_move_job(std::vector<std::string> moved, std::string origin);

// Progress figures of one entry, computed when a panel draws.
// Done over total in bytes, else in files, else 0; not clamped.
float progress_fraction(const QueuedOperation& op);
// Since started_at, pauses included; 0 before the start.
double elapsed_seconds(const QueuedOperation& op, OpsTime now);
// Average bytes per second since the start; none while paused, in the first half second, and
// before the first byte.
std::optional<double> op_rate(const QueuedOperation& op, OpsTime now);
// Remaining bytes over op_rate; none without a rate.
std::optional<double> op_time_left(const QueuedOperation& op, OpsTime now);

struct QueueTotals {
  std::uint64_t remaining_bytes = 0;
  double rate = 0;  // sum of the running entries' rates
  std::optional<double> time_left;
};
QueueTotals queue_totals(const std::vector<QueuedOperation>& queue, OpsTime now);

// A journal entry whose queued undo has ended in this poll.
struct SettledUndo {
  std::uint64_t entry = 0;
  bool undone = false;  // every operation of it finished without errors; else it can be undone again
  bool is_move = false;
};

// What the frame must do after a poll.
// Nothing here asks for frames: a running job's messages wake the frame that reads them
// (Receiver::wake_on_send), and one that waits for the user, is paused or waits for its disk
// has nothing to show until an answer, a click or another entry's end.
struct PollOutcome {
  bool operation_ended = false;  // reload every tab of both panes, left then right
  std::optional<OpsClock::duration> repaint_after;  // when the earliest ended entry expires
  std::vector<SettledUndo> settled_undos;
};

// Once per frame: takes the disk keys found for waiting entries, reads every running entry's
// progress without waiting, turns finished copies, moves and deletions into journal entries,
// settles the journal entries whose undo ended, reschedules when keys arrived or something
// ended and drops entries 30 s after their end. A job whose channel closes without its end
// report ends as finished with one error and no journal entry.
PollOutcome poll_queue(OpsState& ops, OpsTime now);

// Journal texts and entries. Titles and details take the current UI_LANG.
// "{first} → {destination}", with " (+{n} more)" for n further sources; needs one source.
std::string journal_detail_text(const std::vector<std::string>& sources, std::string_view destination);
// The folder holding the paths, "multiple folders", or empty when no path has a parent.
std::string journal_destination_text(const std::vector<std::string>& paths);
JournalEntry rename_journal_entry(std::string from, std::string to, OpsTime now);
JournalEntry new_folder_journal_entry(std::string path, OpsTime now);

// What a queued operation that reported Finished hands to the journal.
struct FinishedOperation {
  PendingJournal note;
  std::uint64_t done = 0;  // from the end report
  bool no_errors = true;   // its error list was empty
  std::vector<TrashedEntry> trashed;
  std::vector<std::string> done_items{};  // a move's transferred files
};
JournalEntry journal_entry_for_finished_op(FinishedOperation op, OpsTime now);

// Gives the entry the next journal id and appends it.
void push_journal_entry(OpsState& ops, JournalEntry entry);

// Where a move's files went, and where what is at its destination came from; a lookup takes
// time that grows with the path, not with the move's sources. Holds on to `move`.
class MovedPaths {
 public:
  explicit MovedPaths(const JournalAction::Move& move);
  // Where a moved source file now lies: the destination, its source's name (of sources inside
  // one another the first listed), then the file's components below that source; none for a
  // file below no source.
  std::optional<std::string> destination_of(std::string_view source_file) const;
  // The other way: the source path of something now at the destination.
  std::optional<std::string> source_of(std::string_view at_destination) const;

 private:
  const JournalAction::Move& move_;
  FolderIndex sources_;  // the sources with a parent, by position
  FolderIndex tops_;     // where each of them went, by the source's position
};

// The folders below the move's sources that hold a moved file, spelt as in the file's path; the
// sources themselves are not among them.
std::unordered_set<std::string> folders_holding_moved(const JournalAction::Move& move);

// Records an undo's queued operation as ended: what it carried out leaves the entry (so that
// trying again does the rest), and once the last one ends the entry is undone, or can be undone
// again when one failed or was cancelled.
std::optional<SettledUndo> settle_undo_op(OpsState& ops, const QueuedOperation& op, bool succeeded);

// The newest entry not yet undone whose undo is not under way.
std::optional<std::uint64_t> newest_not_undone(const std::vector<JournalEntry>& journal);
// Whether an operation queued, running or waiting on a question will write a journal entry.
bool journal_entry_coming(const std::vector<QueuedOperation>& queue);
// Ctrl+Z: the id to hand to the undo, or the status message. While an entry is still coming (from
// the queue, or `task_entry_coming` from elsewhere) the newest operation is not in the journal
// yet: "Cannot undo: an operation is still running."; else "Nothing to undo." when none is left.
Result<std::uint64_t> entry_to_undo(const OpsState& ops, bool task_entry_coming = false);

// A rename pass: a set of renames carried out so that a kill, a refusal or a full disk never
// leaves an item under a name nobody chose. Its plan (every item's identity, every step,
// temporary names included, and a checksum) is written to the plan folder, locked before it
// has a byte or its name, and flushed before the first rename, its progress noted after each one, and it is
// removed once every item stands under a name the user chose.
struct RenameMove {
  std::string from;  // full paths
  std::string to;
};
enum class RenamePassKind : std::uint8_t { BatchRename = 0, UndoBatchRename = 1 };
struct RenameStep {
  std::string from;
  std::string to;
  std::size_t item = 0;  // index of its move
};
// Orders the moves so that each lands on a free name: a move whose target another still holds
// (exactly or but for letter case, which a case-folding disk treats as one) waits for it; only a
// cycle passes through a temporary sibling, `temporary_prefix` and the move's index.
std::vector<RenameStep> order_renames(const std::vector<RenameMove>& moves, std::string_view temporary_prefix);

// An item whose rename refused, by the path it had before the pass, and the system's text.
struct RenameRefusal {
  std::string path;
  std::string error;
  bool put_back = true;  // false: the items it kept back could not all be put back; the plan stays
};
struct RenamePassOutcome {
  std::vector<bool> renamed;             // by move: it stands under its new name
  std::vector<RenameRefusal> refusals;  // in the order they came (the plan's own failure too)
  std::vector<bool> kept_back;          // by move: kept from its new name by another's refusal
};
// Runs the moves in one pass. An item that refuses keeps its name, and so does each item whose
// new name it (or another such item) holds, a cycle through it whole: what of them had moved is
// put back. The other items of a batch rename get their new names; the undo of a batch is all
// or nothing. Without a plan folder nothing is written (no per-user folders); a plan that
// cannot be written refuses the pass before any rename.
RenamePassOutcome run_rename_pass(RenamePassKind kind, const std::vector<RenameMove>& moves,
                                  const std::optional<std::string>& plan_folder);

// What start-up did with a plan left by a pass that was killed: rolled back (every item under
// the name it had before the pass), else finished; nothing moves unless the whole way chosen
// can be gone, each item still being the one the plan recorded (its device and inode) and
// each name it takes free. `stuck` when neither way can be gone, the plan then kept for the
// next start; a plan that cannot be read (cut off, changed, not this program's) is kept and
// named. A plan another running process holds is left alone.
struct RecoveredPass {
  RenamePassKind kind = RenamePassKind::BatchRename;
  bool finished = false;
  std::size_t moved_items = 0;  // items that had left their name when the pass stopped
  std::optional<RenameRefusal> stuck;
  std::optional<std::string> unreadable_plan = {};
};
std::vector<RecoveredPass> recover_rename_passes(const std::string& plan_folder);
// The status line of what start-up did; empty when nothing had moved.
std::string recovered_passes_text(const std::vector<RecoveredPass>& recovered);

// Answers collected from one panel in one frame; a later click replaces an earlier one.
struct ConflictAnswer {
  std::uint64_t id = 0;
  ConflictChoice choice;
};
struct TrashAnswer {
  std::uint64_t id = 0;
  TrashFailureChoice choice = TrashFailureChoice::Skip;
};
struct AnswerSlots {
  std::optional<ConflictAnswer> conflict_answer;
  std::optional<TrashAnswer> trash_answer;
  bool clear_finished = false;  // queue window only
  bool pause_all = false;       // queue window only
};

// The label input of "Pause all" / "Resume all": some running entry is paused and every running
// entry is paused, leaving out the unpaused ones that wait for an answer (Pause all skips them).
bool all_paused(const std::vector<QueuedOperation>& queue);

// Applies a panel's slots after it was drawn: the conflict answer, the Recycle Bin answer,
// then `panel_requests` (the panel's own requests), then pause all, then clear finished. An
// answer clears its question even when the send fails.
void apply_answer_slots(std::vector<QueuedOperation>& queue, const AnswerSlots& slots,
                        const std::function<void()>& panel_requests = {});

}  // namespace bl
