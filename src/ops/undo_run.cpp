// What the journal keeps of a move's items, and the end of an undo carried out by the queue.
#include "core/paths.h"
#include "ops/ops.h"

#include <algorithm>
#include <unordered_set>

namespace bl {

namespace {

// Rebuilds under `folder` the part of `path` that lies below `below`: folder X/a, path C/a/b/f and
// below C/a give X/a/b/f.
std::string joined_below(std::string folder, std::string_view path, std::string_view below) {
  for (const std::string_view part : components_below(path, below)) folder = join_path(folder, part);
  return folder;
}

// What the operation put back leaves the entry: a later try does only the rest.
struct Prune {
  const std::vector<std::string>& done;
  void operator()(JournalAction::Move& move) const {
    // The finished items are paths at the destination while `moved` holds source paths, so each is
    // mapped back before comparing; one that belongs to no source is skipped.
    const MovedPaths paths(move);
    std::unordered_set<std::string> back;
    for (const std::string& at : done)
      if (auto source = paths.source_of(at)) back.insert(std::move(*source));
    std::erase_if(move.moved, [&](const std::string& file) { return back.contains(file); });
  }
  void operator()(JournalAction::RecycleBin& bin) const {
    const std::unordered_set<std::string> back(done.begin(), done.end());
    std::erase_if(bin.entries, [&](const TrashedEntry& entry) { return back.contains(entry.path); });
  }
  // Leaves other kinds of action as they are; the two exact overloads win over this template.
  void operator()(auto&) const {}
};

}  // namespace

MovedPaths::MovedPaths(const JournalAction::Move& move) : move_(move) {
  for (std::size_t i = 0; i < move.sources.size(); ++i) {
    const std::string& source = move.sources[i];
    // A source without a parent enters neither index, so the two lookups cannot match it.
    if (!has_parent(source)) continue;
    sources_.add(source, i);
    tops_.add(join_path(move.destination, file_name(source)), i);
  }
}

std::optional<std::string> MovedPaths::destination_of(std::string_view source_file) const {
  const std::vector<std::size_t> holding = sources_.holding(source_file);
  if (holding.empty()) return std::nullopt;
  // Where sources nest, the one listed first decides: with a listed before a/b, the file a/b/f
  // goes to destination/a/b/f, not destination/b/f.
  const std::string& source = move_.sources[std::ranges::min(holding)];
  return joined_below(join_path(move_.destination, file_name(source)), source_file, source);
}

// The reverse of destination_of: the match is sought among the places where the sources landed.
std::optional<std::string> MovedPaths::source_of(std::string_view at_destination) const {
  const std::vector<std::size_t> holding = tops_.holding(at_destination);
  if (holding.empty()) return std::nullopt;
  const std::string& source = move_.sources[std::ranges::min(holding)];
  return joined_below(source, at_destination, join_path(move_.destination, file_name(source)));
}

std::unordered_set<std::string> folders_holding_moved(const JournalAction::Move& move) {
  FolderIndex sources;
  for (std::size_t i = 0; i < move.sources.size(); ++i) sources.add(move.sources[i], i);
  std::unordered_set<std::string> folders;
  // Of sources inside one another, the outermost gives the most folders: the others' too.
  for (const std::string& file : move.moved) {
    const std::vector<std::size_t> holding = sources.holding(file);
    if (holding.empty()) continue;
    const std::string& source = move.sources[holding.front()];
    // For source a and file a/b/c/f this collects a/b/c and a/b, and stops at a itself. A file
    // that is itself the source gives none, its parent lying outside.
    for (std::string folder = parent_path(file); path_within(folder, source) && !same_path(folder, source);
         folder = parent_path(folder))
      folders.insert(folder);
  }
  return folders;
}

std::optional<SettledUndo> settle_undo_op(OpsState& ops, const QueuedOperation& op, bool succeeded) {
  const auto entry = std::ranges::find(ops.journal, op.undoes, &JournalEntry::id);
  if (entry == ops.journal.end() || !entry->undo_under_way) return std::nullopt;
  // Runs whatever `succeeded` says, so a failed operation's finished items leave the entry too.
  std::visit(Prune{op.done_items}, entry->action.value);
  UndoUnderWay& run = *entry->undo_under_way;
  std::erase(run.ops, op.id);
  // One failure marks the whole run: with operations 7 and 8, if 7 fails nothing is settled yet,
  // and when 8 then succeeds the entry still ends as not undone.
  run.failed = run.failed || !succeeded;
  if (!run.ops.empty()) return std::nullopt;
  // Copied before the reset, which destroys the object `run` refers to.
  const bool undone = !run.failed;
  entry->undo_under_way.reset();
  entry->undone = undone;
  return SettledUndo{entry->id, undone, std::holds_alternative<JournalAction::Move>(entry->action.value)};
}

}  // namespace bl
