#include "app/app.h"

#include "briskops/delete_restore.h"
#include "core/os_error.h"
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fmt/format.h>
#include <set>

namespace {

using Reason = std::string;
using UndoOutcome = std::expected<void, Reason>;

std::optional<struct stat> metadata(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

std::string guillemets(Text text, const std::string& path) {
  return fmt::format(fmt::runtime(tr(text)), display_text(path));
}

constexpr Text GONE{"« {} » no longer exists: undo not possible", "« {} » n'existe plus : annulation impossible"};

UndoOutcome rename_back(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return std::unexpected(os_error_text(errno));
  return {};
}

UndoOutcome undo(const JournalAction::Rename& action) {
  if (!metadata(action.to)) return std::unexpected(guillemets(GONE, action.to));
  if (metadata(action.from))
    return std::unexpected(guillemets({"« {} » already exists: undo refused to avoid overwriting it",
                                       "« {} » existe deja : annulation refusee pour ne pas l'ecraser"},
                                      action.from));
  return rename_back(action.to, action.from);
}

UndoOutcome undo(const JournalAction::BatchRename& action) {
  std::set<std::string> targets;
  for (const auto& pair : action.pairs) targets.insert(pair.second);
  for (const auto& [from, to] : action.pairs) {
    if (!metadata(to)) return std::unexpected(guillemets(GONE, to));
    if (metadata(from) && from != to && !targets.contains(from))
      return std::unexpected(
          guillemets({"« {} » already exists: undo refused", "« {} » existe deja : annulation refusee"}, from));
  }
  std::vector<std::string> temporaries;
  for (std::size_t i = 0; i < action.pairs.size(); ++i) {
    const std::string& to = action.pairs[i].second;
    temporaries.push_back(join_path(parent_path(to), fmt::format(".brisklane_undo_tmp_{}", i)));
    if (auto moved = rename_back(to, temporaries.back()); !moved)
      return std::unexpected(fmt::format("{} : {}", to, moved.error()));
  }
  for (std::size_t i = 0; i < action.pairs.size(); ++i) {
    const std::string& from = action.pairs[i].first;
    if (auto moved = rename_back(temporaries[i], from); !moved)
      return std::unexpected(fmt::format("{} : {}", from, moved.error()));
  }
  return {};
}

UndoOutcome undo(const JournalAction::CreateFolder& action) {
  std::optional<struct stat> info = metadata(action.path);
  if (!info) return std::unexpected(guillemets(GONE, action.path));
  struct stat own {};
  bool is_link = ::lstat(action.path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  if (!S_ISDIR(info->st_mode) || is_link)
    return std::unexpected(guillemets(
        {"« {} » is no longer a folder: undo refused", "« {} » n'est plus un dossier : annulation refusee"},
        action.path));
  if (::rmdir(action.path.c_str()) != 0)
    return std::unexpected(guillemets({"« {} » is no longer empty (items were added since): undo refused",
                                       "« {} » n'est plus vide (des elements y ont ete ajoutes depuis) : "
                                       "annulation refusee"},
                                      action.path));
  return {};
}

UndoOutcome undo(const JournalAction::CreateFile& action) {
  std::optional<struct stat> info = metadata(action.path);
  if (!info) return std::unexpected(guillemets(GONE, action.path));
  if (info->st_size != 0)
    return std::unexpected(guillemets({"« {} » was modified since it was created: undo refused",
                                       "« {} » a ete modifie depuis sa creation : annulation refusee"},
                                      action.path));
  if (::unlink(action.path.c_str()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

void cannot_undo(App& app, const std::string& reason) {
  set_status_message(app, fmt::format(fmt::runtime(tr("Cannot undo: {}", "Annulation impossible : {}")), reason));
}

void undo_move(App& app, JournalEntry& entry, const JournalAction::Move& action) {
  std::vector<std::string> moved;
  for (const std::string& source : action.sources) {
    if (!has_parent(source)) return cannot_undo(app, tr("path without a file name", "chemin sans nom de fichier"));
    std::string now_at = join_path(action.destination, file_name(source));
    if (!metadata(now_at))
      return cannot_undo(app, guillemets({"« {} » no longer exists at destination: undo refused",
                                          "« {} » n'existe plus a destination : annulation refusee"},
                                         now_at));
    moved.push_back(std::move(now_at));
  }
  if (action.sources.empty() || !has_parent(action.sources.front()))
    return set_status_message(app, tr("Cannot undo: origin path unknown.", "Annulation impossible : chemin d'origine inconnu."));
  std::string origin = parent_path(action.sources.front());
  MountTable mounts = read_mount_table();
  std::vector<std::string> keys = collect_disk_keys(moved, mounts);
  if (auto key = disk_key(origin, mounts)) keys.push_back(*key);
  dedup_disk_keys(keys);
  std::string label = fmt::format(fmt::runtime(tr("Undo the move to {}", "Annuler le deplacement vers {}")),
                                  display_text(origin));
  enqueue_op(app.ops, OperationKind::Move, std::move(label), std::move(keys), std::nullopt,
             [moved = std::move(moved), origin]() mutable { return start_undo_move_job(std::move(moved), origin); },
             app.clock.now());
  entry.undone = true;
  set_status_message(app, tr("Move undone.", "Deplacement annule."));
}

void undo_recycle(App& app, JournalEntry& entry, const JournalAction::RecycleBin& action) {
  std::string label = fmt::format(
      fmt::runtime(tr("Restore {} item(s) from the Recycle Bin", "Restaurer {} element(s) depuis la Corbeille")),
      action.entries.size());
  enqueue_op(app.ops, OperationKind::Restore, std::move(label), {}, std::nullopt,
             [entries = action.entries]() mutable { return start_restore_job(std::move(entries)); }, app.clock.now());
  entry.undone = true;
  set_status_message(app, tr("Restore from the Recycle Bin started.", "Restauration depuis la Corbeille lancee."));
}

void finish_sync_undo(App& app, JournalEntry& entry, const UndoOutcome& outcome) {
  if (!outcome) return cannot_undo(app, outcome.error());
  entry.undone = true;
  for (Pane& each : app.panes)
    for (TabState& tab : each.tabs) reload_listing(tab, app.config.show_hidden);
  set_status_message(app, tr("Operation undone.", "Operation annulee."));
}

}  // namespace

void undo_journal_entry(App& app, std::uint64_t id) {
  auto found = std::ranges::find(app.ops.journal, id, &JournalEntry::id);
  if (found == app.ops.journal.end() || found->undone) return;
  JournalEntry& entry = *found;
  if (entry.undo_status != UndoStatus::Undoable)
    return set_status_message(app, fmt::format(fmt::runtime(tr("Cannot undo: {}.", "Annulation impossible : {}.")),
                                               tr(undo_status_text(entry.undo_status))));
  std::visit(
      [&](const auto& action) {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, JournalAction::Move>) undo_move(app, entry, action);
        else if constexpr (std::is_same_v<A, JournalAction::RecycleBin>) undo_recycle(app, entry, action);
        else if constexpr (std::is_same_v<A, JournalAction::Copy> || std::is_same_v<A, JournalAction::PermanentDelete>)
          return;  // never undoable
        else finish_sync_undo(app, entry, undo(action));
      },
      entry.action.value);
}
