// What the journal keeps of a move's items, and the end of an undo carried out by the queue.
#include "core/paths.h"
#include "ops/ops.h"

#include <algorithm>
#include <unordered_set>

namespace bl {

namespace {

std::string joined_below(std::string folder, std::string_view path, std::string_view below) {
  for (const std::string_view part : components_below(path, below)) folder = join_path(folder, part);
  return folder;
}

// What the operation put back leaves the entry: a later try does only the rest.
struct Prune {
  const std::vector<std::string>& done;
  void operator()(JournalAction::Move& move) const {
    std::unordered_set<std::string> back;
    for (const std::string& at : done)
      if (auto source = moved_source(move, at)) back.insert(std::move(*source));
    std::erase_if(move.moved, [&](const std::string& file) { return back.contains(file); });
  }
  void operator()(JournalAction::RecycleBin& bin) const {
    const std::unordered_set<std::string> back(done.begin(), done.end());
    std::erase_if(bin.entries, [&](const TrashedEntry& entry) { return back.contains(entry.path); });
  }
  void operator()(auto&) const {}
};

}  // namespace

std::optional<std::string> moved_destination(const JournalAction::Move& move, std::string_view source_file) {
  for (const std::string& source : move.sources)
    if (has_parent(source) && path_within(source_file, source))
      return joined_below(join_path(move.destination, file_name(source)), source_file, source);
  return std::nullopt;
}

std::optional<std::string> moved_source(const JournalAction::Move& move, std::string_view at_destination) {
  for (const std::string& source : move.sources) {
    if (!has_parent(source)) continue;
    const std::string top = join_path(move.destination, file_name(source));
    if (path_within(at_destination, top)) return joined_below(source, at_destination, top);
  }
  return std::nullopt;
}

std::optional<SettledUndo> settle_undo_op(OpsState& ops, const QueuedOperation& op, bool succeeded) {
  const auto entry = std::ranges::find(ops.journal, op.undoes, &JournalEntry::id);
  if (entry == ops.journal.end() || !entry->undo_under_way) return std::nullopt;
  std::visit(Prune{op.done_items}, entry->action.value);
  UndoUnderWay& run = *entry->undo_under_way;
  std::erase(run.ops, op.id);
  run.failed = run.failed || !succeeded;
  if (!run.ops.empty()) return std::nullopt;
  const bool undone = !run.failed;
  entry->undo_under_way.reset();
  entry->undone = undone;
  return SettledUndo{entry->id, undone, std::holds_alternative<JournalAction::Move>(entry->action.value)};
}

}  // namespace bl
