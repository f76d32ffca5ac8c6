#include "app/undo.h"

#include "app/app.h"

#include "briskops/delete_restore.h"
#include "core/paths.h"
#include "platform/local_fs.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

namespace bl {

namespace {

using Reason = std::string;
using UndoOutcome = std::expected<void, Reason>;

// What a symbolic link names: a link pointing nowhere is gone.
std::optional<ItemInfo> metadata(const std::string& path) { return item_info(path, Links::Follow); }

bool exists(const std::string& path) { return item_info(path, Links::NoFollow).has_value(); }

bool is_real_folder(const std::string& path) {
  const std::optional<ItemInfo> info = item_info(path, Links::NoFollow);
  return info && info->is_folder;
}

std::string guillemets(Text text, const std::string& path) {
  return fmt::format(fmt::runtime(tr(text)), display_text(path));
}

constexpr Text MOVE_UNDONE{"Move undone.", "Deplacement annule."};
constexpr Text GONE{"« {} » no longer exists: undo not possible", "« {} » n'existe plus : annulation impossible"};

// Something other than the renamed item answers to its old name: on a disk that folds case the
// old spelling of a change of case finds the item itself, which the rename back may take.
bool taken_by_another(const std::string& old_name, const std::string& item) {
  return exists(old_name) && !other_spelling_of(old_name, item);
}

UndoOutcome undo(const JournalAction::Rename& action) {
  if (!metadata(action.to)) return std::unexpected(guillemets(GONE, action.to));
  if (taken_by_another(action.from, action.to))
    return std::unexpected(guillemets({"« {} » already exists: undo refused to avoid overwriting it",
                                       "« {} » existe deja : annulation refusee pour ne pas l'ecraser"},
                                      action.from));
  return rename_no_replace_status(action.to, action.from);
}

UndoOutcome undo(const JournalAction::BatchRename& action, const std::optional<std::string>& plan_folder) {
  // Each renamed item by the folded form of its name: an old name may be one of them under
  // another spelling, moved out of the way by the pass too.
  std::unordered_map<std::string, std::vector<std::string>> targets;
  for (const auto& pair : action.pairs) targets[case_folded_path(pair.second)].push_back(pair.second);
  const auto held_by_the_batch = [&](const std::string& from) {
    const auto found = targets.find(case_folded_path(from));
    return found != targets.end() && std::ranges::any_of(found->second, [&](const std::string& target) {
             return target == from || other_spelling_of(from, target);
           });
  };
  for (const auto& [from, to] : action.pairs) {
    if (!metadata(to)) return std::unexpected(guillemets(GONE, to));
    if (from != to && taken_by_another(from, to) && !held_by_the_batch(from))
      return std::unexpected(
          guillemets({"« {} » already exists: undo refused", "« {} » existe deja : annulation refusee"}, from));
  }
  std::vector<RenameMove> moves;
  for (const auto& [from, to] : action.pairs) moves.push_back({to, from});
  // All or none: a refusal puts back what moved, so the entry can be undone again later.
  const RenamePassOutcome done = run_rename_pass(RenamePassKind::UndoBatchRename, moves, plan_folder);
  if (done.refusals.empty()) return {};
  const RenameRefusal& refusal = done.refusals.front();
  std::string reason = fmt::format("{} : {}", refusal.path, refusal.error);
  if (!refusal.put_back)
    reason += tr(" (some files could not be put back under their names; the next start tries again)",
                 " (des fichiers n'ont pas pu reprendre leur nom ; le prochain demarrage reessaiera)");
  return std::unexpected(std::move(reason));
}

UndoOutcome undo(const JournalAction::CreateFolder& action) {
  if (!metadata(action.path)) return std::unexpected(guillemets(GONE, action.path));
  if (!is_real_folder(action.path))
    return std::unexpected(guillemets(
        {"« {} » is no longer a folder: undo refused", "« {} » n'est plus un dossier : annulation refusee"},
        action.path));
  if (!remove_empty_folder(action.path))
    return std::unexpected(guillemets({"« {} » is no longer empty (items were added since): undo refused",
                                       "« {} » n'est plus vide (des elements y ont ete ajoutes depuis) : "
                                       "annulation refusee"},
                                      action.path));
  return {};
}

UndoOutcome undo(const JournalAction::CreateFile& action) {
  std::optional<ItemInfo> info = metadata(action.path);
  if (!info) return std::unexpected(guillemets(GONE, action.path));
  if (info->size != 0)
    return std::unexpected(guillemets({"« {} » was modified since it was created: undo refused",
                                       "« {} » a ete modifie depuis sa creation : annulation refusee"},
                                      action.path));
  return remove_file(action.path);
}

std::string cannot_undo(const std::string& reason) {
  return fmt::format(fmt::runtime(tr("Cannot undo: {}", "Annulation impossible : {}")), reason);
}

// What goes back where: each group is one folder and the paths at the destination that return
// into it. A folder goes back whole when all it holds was moved and nothing took its old place;
// otherwise only the moved files in it do, so nothing that was already at the destination
// (the target of a skipped or renamed item, a folder merged into) is carried off.
class MoveBackPlan {
 public:
  explicit MoveBackPlan(const JournalAction::Move& move)
      : moved_(move.moved.begin(), move.moved.end()), moved_folders_(folders_holding_moved(move)) {
    for (const std::string& source : move.sources) {
      const std::string at = join_path(move.destination, file_name(source));
      if (is_real_folder(at)) folder(at, source);
      else if (moved_.contains(source) && exists(at)) add(at, parent_path(source));
    }
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;

 private:
  void add(std::string at, const std::string& into) {
    const auto [group, added] = group_of_.try_emplace(path_key(into), groups.size());
    if (added) groups.push_back({into, {}});
    groups[group->second].second.push_back(std::move(at));
  }
  bool holds_only_moved(const std::string& at, const std::string& source) const {
    for (const std::string& name : folder_names(at)) {
      const std::string inner = join_path(at, name), was = join_path(source, name);
      if (is_real_folder(inner) ? !holds_only_moved(inner, was) : !moved_.contains(was)) return false;
    }
    return true;
  }
  void folder(const std::string& at, const std::string& source) {
    if (!exists(source) && holds_only_moved(at, source)) return add(at, parent_path(source));
    for (const std::string& name : folder_names(at)) {
      const std::string inner = join_path(at, name), was = join_path(source, name);
      if (is_real_folder(inner)) {
        if (moved_folders_.contains(was)) folder(inner, was);
      } else if (moved_.contains(was)) {
        add(inner, source);
      }
    }
  }
  std::unordered_set<std::string> moved_;
  std::unordered_set<std::string> moved_folders_;  // folders below a source holding a moved file
  std::unordered_map<std::string, std::size_t> group_of_;  // by the path_key of its folder
};

// One move back: the paths at the destination that return into one folder, and the disks it holds.
struct MoveBack {
  std::string into;
  std::vector<std::string> paths;
  std::vector<std::string> disk_keys;
};
// What the worker found an undo needs next: the synchronous undos are done by then; a move
// has its moves back (none when nothing it transferred is left to put back). A failure is the
// whole status line.
struct SyncUndone {};
using UndoFound = Result<std::variant<SyncUndone, std::vector<MoveBack>>>;

Result<std::vector<MoveBack>> move_backs(const JournalAction::Move& action) {
  for (const std::string& source : action.sources)
    if (!is_plain_name(file_name(source)))
      return fail(cannot_undo(tr("path without a file name", "chemin sans nom de fichier")));
  const MovedPaths moved(action);
  for (const std::string& file : action.moved) {
    const std::optional<std::string> now_at = moved.destination_of(file);
    if (!now_at || !exists(*now_at))
      return fail(cannot_undo(guillemets({"« {} » no longer exists at destination: undo refused",
                                          "« {} » n'existe plus a destination : annulation refusee"},
                                         now_at.value_or(file))));
  }
  if (action.sources.empty() || !has_parent(action.sources.front()))
    return fail(tr("Cannot undo: origin path unknown.", "Annulation impossible : chemin d'origine inconnu."));
  MoveBackPlan plan(action);
  std::vector<MoveBack> backs;
  if (plan.groups.empty()) return backs;
  const MountTable mounts = read_mount_table();
  for (auto& [into, paths] : plan.groups) {
    std::vector<std::string> keyed = paths;
    keyed.push_back(into);
    std::vector<std::string> keys = collect_disk_keys(keyed, mounts);
    dedup_disk_keys(keys);
    backs.push_back({std::move(into), std::move(paths), std::move(keys)});
  }
  return backs;
}

// Every check and every change an undo makes on disk, on its worker.
// A batch rename's undo is a rename pass, which keeps its plan in `plan_folder`.
UndoFound undo_on_disk(const JournalAction& action, const std::optional<std::string>& plan_folder) {
  const auto done = [](UndoOutcome outcome) -> UndoFound {
    if (!outcome) return fail(cannot_undo(outcome.error()));
    return SyncUndone{};
  };
  return std::visit(
      [&](const auto& value) -> UndoFound {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, JournalAction::Move>) return move_backs(value);
        else if constexpr (requires { undo(value, plan_folder); }) return done(undo(value, plan_folder));
        else if constexpr (requires { undo(value); }) return done(undo(value));
        else return fail(std::string());  // never sent here: undone through the queue or never undoable
      },
      action.value);
}

// The entry is undone once every operation has finished without errors.
void queue_undo(App& app, JournalEntry& entry, std::vector<std::uint64_t> ops) {
  for (const std::uint64_t id : ops) find_op(app.ops.queue, id)->undoes = entry.id;
  entry.undo_under_way = UndoUnderWay{std::move(ops)};
}

void queue_move_backs(App& app, JournalEntry& entry, std::vector<MoveBack> backs) {
  if (backs.empty()) {
    entry.undone = true;
    return set_status_message(app, tr(MOVE_UNDONE));
  }
  std::vector<std::uint64_t> ops;
  for (MoveBack& back : backs) {
    std::string label = fmt::format(fmt::runtime(tr("Undo the move to {}", "Annuler le deplacement vers {}")),
                                    display_text(back.into));
    ops.push_back(enqueue_op(app.ops, OperationKind::Move, std::move(label), std::move(back.disk_keys), std::nullopt,
                             [paths = std::move(back.paths), into = back.into]() mutable {
                               return start_undo_move_job(std::move(paths), into);
                             },
                             app.context.clock.now()));
  }
  queue_undo(app, entry, std::move(ops));
}

// The folders whose entries an undo on disk renamed, made or removed (through temporary names
// too): a size computed below them may stand under a name that now means another folder.
std::vector<std::string> folders_undone_in(const JournalAction& action) {
  std::vector<std::string> folders;
  const auto add = [&](const std::string& path) {
    if (has_parent(path)) folders.push_back(parent_path(path));
  };
  if (const auto* rename = std::get_if<JournalAction::Rename>(&action.value)) add(rename->from), add(rename->to);
  if (const auto* batch = std::get_if<JournalAction::BatchRename>(&action.value))
    for (const auto& [from, to] : batch->pairs) add(from), add(to);
  if (const auto* folder = std::get_if<JournalAction::CreateFolder>(&action.value)) add(folder->path);
  if (const auto* file = std::get_if<JournalAction::CreateFile>(&action.value)) add(file->path);
  return folders;
}

// The frame's half: what the worker found is applied to the entry.
void finish_undo(App& app, std::uint64_t id, UndoFound found) {
  auto entry = std::ranges::find(app.ops.journal, id, &JournalEntry::id);
  if (entry == app.ops.journal.end()) return;
  // A refused or half-done undo may have renamed some already.
  for (const std::string& folder : folders_undone_in(entry->action))
    forget_folder_size(app.folder_sizes, folder, ForgetBelow::Yes);
  if (!found) return set_status_message(app, std::move(found.error()));
  if (auto* backs = std::get_if<std::vector<MoveBack>>(&*found)) return queue_move_backs(app, *entry, std::move(*backs));
  entry->undone = true;
  relist_every_tab(app);
  set_status_message(app, tr("Operation undone.", "Operation annulee."));
}

void undo_recycle(App& app, JournalEntry& entry, const JournalAction::RecycleBin& action) {
  std::string label = fmt::format(
      fmt::runtime(tr("Restore {} item(s) from the Recycle Bin", "Restaurer {} element(s) depuis la Corbeille")),
      action.entries.size());
  const std::uint64_t op = enqueue_op(app.ops, OperationKind::Restore, std::move(label), {}, std::nullopt,
                                      [entries = action.entries]() mutable { return start_restore_job(std::move(entries)); },
                                      app.context.clock.now());
  queue_undo(app, entry, {op});
  set_status_message(app, tr("Restore from the Recycle Bin started.", "Restauration depuis la Corbeille lancee."));
}

}  // namespace

void undo_last(App& app) {
  const Result<std::uint64_t> id = entry_to_undo(app.ops, journal_task_running(app));
  if (id) undo_journal_entry(app, *id);
  else set_status_message(app, id.error());
}

// A second Undo of the entry while its worker is on it is ignored.
void undo_journal_entry(App& app, std::uint64_t id) {
  auto found = std::ranges::find(app.ops.journal, id, &JournalEntry::id);
  if (found == app.ops.journal.end() || found->undone || found->undo_under_way || undo_in_flight(app, id)) return;
  JournalEntry& entry = *found;
  if (entry.undo_status != UndoStatus::Undoable)
    return set_status_message(app, fmt::format(fmt::runtime(tr("Cannot undo: {}.", "Annulation impossible : {}.")),
                                               tr(undo_status_text(entry.undo_status))));
  if (const auto* bin = std::get_if<JournalAction::RecycleBin>(&entry.action.value)) return undo_recycle(app, entry, *bin);
  if (std::holds_alternative<JournalAction::Copy>(entry.action.value) ||
      std::holds_alternative<JournalAction::PermanentDelete>(entry.action.value))
    return;  // never undoable
  start_disk_task(
      app, [action = entry.action, folder = rename_plan_folder(app)] { return undo_on_disk(action, folder); },
      [id](App& app, UndoFound found) { finish_undo(app, id, std::move(found)); }, {.undoing = id});
}

void settle_undos(App& app, std::span<const SettledUndo> settled) {
  for (const SettledUndo& undo : settled)
    if (undo.undone && undo.is_move) set_status_message(app, tr(MOVE_UNDONE));
}

}  // namespace bl
