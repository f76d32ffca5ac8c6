/*
 * Builds the texts and records of the operations journal and picks the entry that an undo should
 * take. Rename and new-folder actions become entries directly, while a finished queued operation
 * passes its note through a visitor that chooses title, detail, action and undo status. A built
 * entry has id 0 until push_journal_entry numbers it and appends it to the state. The undo lookup
 * relies on that append order, and refuses while the queue still holds an unfinished operation
 * carrying a journal note.
 */
#include "core/paths.h"
#include "ops/internal.h"
#include "ops/ops.h"

#include <algorithm>
#include <fmt/format.h>

namespace bl {

// answer_conflict compares a typed new name with this result, so changing the display form here
// also changes when a rename counts as unchanged.
std::string final_name_text(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return {};
  return display_text(parts.back());
}

Text undo_status_text(UndoStatus status) {
  switch (status) {
    case UndoStatus::Undoable: break;
    case UndoStatus::NothingToUndo: return {"nothing to undo", "rien a defaire"};
    case UndoStatus::ErrorsOccurred: return {"errors occurred", "des erreurs sont survenues"};
    case UndoStatus::Irreversible: return {"irreversible", "irreversible"};
  }
  return {"", ""};
}

std::string journal_detail_text(const std::vector<std::string>& sources, std::string_view destination) {
  std::string text = fmt::format("{} → {}", display_text(sources.front()), display_text(destination));
  // Three sources give " (+2 more)", since the first is already named.
  if (sources.size() > 1) text += fmt::format(fmt::runtime(tr(" (+{} more)", " (+{} autres)")), sources.size() - 1);
  return text;
}

// The first parent found is the reference for all later paths, and the first that differs ends the
// search: /a/x and /a/y give /a, while adding /b/z gives "multiple folders".
std::string journal_destination_text(const std::vector<std::string>& paths) {
  std::optional<std::string> reference;
  for (const auto& path : paths) {
    if (!has_parent(path)) continue;
    const std::string parent = parent_path(path);
    if (!reference) reference = parent;
    else if (!same_path(*reference, parent)) return tr("multiple folders", "plusieurs dossiers");
  }
  return reference ? display_text(*reference) : std::string();
}

namespace {
JournalEntry make_entry(std::string title, std::string detail, JournalAction action, UndoStatus status, OpsTime now) {
  // The values are positional, so they must follow the field order of JournalEntry; 0 and false
  // are the id and the undone flag.
  return JournalEntry{std::move(title), std::move(detail), std::move(action), now, 0, false, status};
}

// The translated format is known only at run time, hence fmt::runtime: a placeholder without an
// argument throws instead of failing the build.
std::string count_title(Text title, std::uint64_t done) { return fmt::format(fmt::runtime(tr(title)), done); }
}  // namespace

JournalEntry rename_journal_entry(std::string from, std::string to, OpsTime now) {
  // Built before the paths are moved into the action, as it reads both.
  std::string detail = fmt::format("{} → {}", final_name_text(from), final_name_text(to));
  return make_entry(tr("Rename", "Renommage"), std::move(detail),
                    {JournalAction::Rename{std::move(from), std::move(to)}}, UndoStatus::Undoable, now);
}

JournalEntry new_folder_journal_entry(std::string path, OpsTime now) {
  std::string detail = display_text(path);
  return make_entry(tr("New folder", "Nouveau dossier"), std::move(detail),
                    {JournalAction::CreateFolder{std::move(path)}}, UndoStatus::Undoable, now);
}

JournalEntry journal_entry_for_finished_op(FinishedOperation op, OpsTime now) {
  struct Build {
    // Refers to the caller's by-value copy, which lets the const call operators move its lists
    // out.
    FinishedOperation& op;
    OpsTime now;
    JournalEntry operator()(PendingJournal::Move& note) const {
      // Must come first: argument evaluation order is unspecified, so building it inside the call
      // could read sources already moved away.
      std::string detail = journal_detail_text(note.sources, note.destination);
      return make_entry(count_title({"Move · {} element(s)", "Deplacer · {} element(s)"}, op.done), std::move(detail),
                        {JournalAction::Move{std::move(note.sources), std::move(note.destination),
                                             std::move(op.done_items)}},
                        op.no_errors ? UndoStatus::Undoable : UndoStatus::ErrorsOccurred, now);
    }
    JournalEntry operator()(PendingJournal::Copy& note) const {
      return make_entry(count_title({"Copy · {} element(s)", "Copier · {} element(s)"}, op.done),
                        journal_detail_text(note.sources, note.destination), {JournalAction::Copy{}},
                        UndoStatus::NothingToUndo, now);
    }
    JournalEntry operator()(PendingJournal::Delete& note) const {
      std::string detail = journal_destination_text(note.paths);
      if (note.permanent)
        return make_entry(count_title({"Permanent deletion · {} element(s)", "Suppression definitive · {} element(s)"},
                                      op.done),
                          std::move(detail), {JournalAction::PermanentDelete{}}, UndoStatus::Irreversible, now);
      // Nothing matched in the Recycle Bin means nothing can be restored.
      const UndoStatus status =
          op.no_errors && !op.trashed.empty() ? UndoStatus::Undoable : UndoStatus::ErrorsOccurred;
      // The status above is settled before this call empties op.trashed.
      return make_entry(count_title({"Recycle Bin · {} element(s)", "Corbeille · {} element(s)"}, op.done),
                        std::move(detail), {JournalAction::RecycleBin{std::move(op.trashed)}}, status, now);
    }
  };
  return std::visit(Build{op, now}, op.note.value);
}

void push_journal_entry(OpsState& ops, JournalEntry entry) {
  entry.id = ops.next_journal_id++;
  ops.journal.push_back(std::move(entry));
}

std::optional<std::uint64_t> newest_not_undone(const std::vector<JournalEntry>& journal) {
  // Entries whose undo is under way are passed over, so a further request reaches the next older
  // one.
  for (auto it = journal.rbegin(); it != journal.rend(); ++it)
    if (!it->undone && !it->undo_under_way) return it->id;
  return std::nullopt;
}

bool journal_entry_coming(const std::vector<QueuedOperation>& queue) {
  return std::ranges::any_of(queue, [](const QueuedOperation& op) { return !op.finished && op.journal_info; });
}

Result<std::uint64_t> entry_to_undo(const OpsState& ops, bool task_entry_coming) {
  // The newest entry is the one asked for, even one that cannot be undone: its undo says why,
  // rather than an older operation being reverted behind the user's back.
  if (task_entry_coming || journal_entry_coming(ops.queue))
    return fail(tr("Cannot undo: an operation is still running.", "Annulation impossible : une operation est en cours."));
  if (const std::optional<std::uint64_t> newest = newest_not_undone(ops.journal)) return *newest;
  return fail(tr("Nothing to undo.", "Rien a annuler."));
}

}  // namespace bl
