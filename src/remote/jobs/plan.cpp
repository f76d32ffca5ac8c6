// Planning uploads and downloads: the whole tree before the first byte moves.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "briskops/job.h"
#include "core/format.h"
#include "core/paths.h"
#include "platform/walker.h"
#include "remote/jobs/jobs.h"

namespace bl {

namespace {

constexpr Text LINK_TO_FOLDER{"Left out: a link to a folder is not followed.",
                              "Laisse de cote : un lien vers un dossier n'est pas suivi."};
constexpr Text NOT_A_FILE{"Left out: neither a file nor a folder.", "Laisse de cote : ni un fichier ni un dossier."};
constexpr Text BAD_NAME{"Left out: the server sent a name that is not a plain file name: {}",
                        "Laisse de cote : le serveur a envoye un nom qui n'est pas un simple nom de fichier : {}"};
constexpr Text TOO_DEEP{"Left out: more than {} nested folders.", "Laisse de cote : plus de {} dossiers imbriques."};
constexpr Text TOO_MANY{"Left out: the download passed {} items.", "Laisse de cote : le telechargement depassait {} elements."};
constexpr Text TOO_BIG{"Left out: the names of the download passed {}.",
                       "Laisse de cote : les noms du telechargement depassaient {}."};
constexpr Text NAME_TOO_LONG{"Left out: a name longer than {} bytes cannot be written here: {}",
                             "Laisse de cote : un nom de plus de {} octets ne peut pas etre ecrit ici : {}"};
constexpr Text PATH_TOO_LONG{"Left out: its path would pass the system's limit of {} bytes: {}",
                             "Laisse de cote : son chemin depasserait la limite du systeme de {} octets : {}"};
constexpr Text NOT_LISTABLE{"Left out: a server would never list this name again: {}",
                            "Laisse de cote : un serveur ne listerait plus jamais ce nom : {}"};
constexpr Text NOT_LISTED{"Could not list the folder: {}", "Impossible de lister le dossier : {}"};

constexpr Text MORE_NOTES{"Left out: {} more items, not named one by one.",
                          "Laisse de cote : {} elements de plus, non nommes un par un."};

// fmt::runtime gives up the compile-time check of the placeholders, because the text is picked at
// run time. Both languages of a Text must therefore fit the arguments given here: a placeholder
// without an argument throws while the plan is being made.
std::string filled(Text text, auto value) { return fmt::format(fmt::runtime(ops_tr(text)), value); }
std::string filled(Text text, auto first, auto second) {
  return fmt::format(fmt::runtime(ops_tr(text)), first, second);
}

// The first notes of one plan are kept whole and the rest only counted, so that a tree of
// countless odd names cannot fill the memory with notes.
constexpr std::size_t kNotesNamed = 1000;
// Writes into the caller's vector, which may already hold the notes of earlier sources; the count
// of named notes starts at zero for each tree. The owner calls close() once, after the last add,
// or the notes that were only counted are never told.
struct PlanNotes {
  std::vector<PlanNote>& notes;
  std::string root;  // the path the count is told under
  std::size_t named = 0;
  std::uint64_t more = 0;

  // False when only counted.
  bool add(std::string path, std::string message) {
    // With 1,003 notes, the first 1,000 are stored, the last three raise `more` to 3, and close()
    // adds one line for those three under `root`.
    if (named == kNotesNamed) {
      ++more;
      return false;
    }
    ++named;
    notes.push_back({std::move(path), std::move(message)});
    return true;
  }
  void close() {
    if (more > 0) notes.push_back({root, filled(MORE_NOTES, grouped_count(more, ops_tr(kDigitGroupSeparator)))});
  }
};

void plan_local_folder(const std::string& local, const std::string& remote, const NameCheck& listed_back,
                       std::vector<TransferItem>& plan, PlanNotes& notes) {
  WalkVisitor visit;
  visit.entry = [&](const WalkEntry& e) {
    // The local path keeps the name as the walk gave it, so that the file can be opened again; the
    // name checked and the one sent to the server go through display_text.
    const std::string path = join_path(local, e.relative);
    // Checked before the kind is looked at, so a refused folder is skipped with its whole subtree
    // and one note stands for all of it.
    if (!listed_back(display_text(e.name))) {
      notes.add(path, filled(NOT_LISTABLE, display_text(e.name)));
      return WalkAnswer::SkipSubtree;
    }
    const std::string target = join_remote(remote, display_text(e.relative));
    switch (e.kind) {
      case EntryKind::Folder: plan.push_back({target, path, 0, true}); break;
      case EntryKind::File:
        plan.push_back({target, path, static_cast<std::uint64_t>(e.st.st_size), false});
        break;
      case EntryKind::Link: {
        // The link's own target, looked at once: a file goes as the file it is.
        struct stat to{};
        // Flags of 0 make fstatat follow the link, so the size planned is the target's. For a link
        // pointing nowhere the call fails, `to` stays zeroed, and the entry is noted as neither a
        // file nor a folder.
        if (::fstatat(e.folder_fd, e.name.c_str(), &to, 0) == 0 && S_ISREG(to.st_mode))
          plan.push_back({target, path, static_cast<std::uint64_t>(to.st_size), false});
        else
          notes.add(path, ops_tr(S_ISDIR(to.st_mode) ? LINK_TO_FOLDER : NOT_A_FILE));
        break;
      }
      case EntryKind::Other: notes.add(path, ops_tr(NOT_A_FILE)); break;
    }
    return WalkAnswer::Continue;
  };
  // An entry that cannot be read costs only a note; the walk goes on with the rest.
  visit.error = [&](const WalkError& e) {
    notes.add(join_path(local, e.relative), walk_error_text(e));
    return WalkAnswer::Continue;
  };
  WalkOptions options;
  options.cross_devices = CrossDevices::Descend;
  // A walk that fails as a whole is noted under the source itself, whose folder item is already in
  // the plan.
  if (Result<WalkEnd> end = walk(local, visit, options); !end) notes.add(local, end.error());
}

// Walks the server's tree depth first, folder() calling itself and file(). Neither returns a
// result: `stopped` ends the recursion at every level, while `cancelled` and `cut` keep the reason
// for the caller.
struct RemotePlanner {
  RemoteFs& fs;
  const CancelSignal& signal;
  PlanLimits limits;
  std::vector<TransferItem>& plan;
  PlanNotes& notes;
  TreeWalk walk{};
  std::uint64_t bytes = 0;  // of the paths and texts kept in the plan and its notes
  bool stopped = false;  // cancelled, or the plan is full
  bool cancelled = false;
  bool cut = false;

  // Goes past PlanNotes::add, so the reason for a cut is named even when the 1,000 named notes are
  // used up.
  void stop_with(const std::string& local, std::string message) {
    notes.notes.push_back({local, std::move(message)});
    stopped = cut = true;
  }

  // The size is taken before the message is moved away, and only a note that was really stored
  // counts towards the byte limit.
  void note(const std::string& local, std::string message) {
    const std::uint64_t size = local.size() + message.size();
    if (notes.add(local, std::move(message))) bytes += size;
  }

  // Asked before an item is added. With a byte limit of 100 and 90 used, paths of 6 and 4 bytes
  // still fit, while 6 and 5 make 101 and stop the plan.
  bool full(const std::string& remote, const std::string& local) {
    // The plan is shared by all sources of a download job, so the items of earlier sources count
    // here too.
    if (plan.size() >= limits.items) {
      stop_with(local, filled(TOO_MANY, grouped_count(limits.items, ops_tr(kDigitGroupSeparator))));
      return true;
    }
    if (bytes + remote.size() + local.size() > limits.bytes) {
      stop_with(local, filled(TOO_BIG, format_size(limits.bytes)));
      return true;
    }
    return false;
  }

  // A name the local disk could never hold is left out before its folder is listed.
  bool writable_here(const std::string& folder, const std::string& name, const std::string& local) {
    // Counted in bytes, not characters: a name of exactly NAME_MAX bytes passes.
    if (name.size() > NAME_MAX) {
      note(folder, filled(NAME_TOO_LONG, NAME_MAX, display_text(name)));
      return false;
    }
    // PATH_MAX includes the terminating null, hence >=: the longest path that passes is PATH_MAX -
    // 1 bytes. The note goes under the parent folder.
    if (local.size() >= PATH_MAX) {
      note(folder, filled(PATH_TOO_LONG, PATH_MAX, display_text(name)));
      return false;
    }
    return true;
  }

  void file(const std::string& remote, const std::string& local, std::uint64_t size) {
    if (stopped || full(remote, local)) return;
    bytes += remote.size() + local.size();
    plan.push_back({remote, local, size, false});
  }

  // Links to folders and folders met before are left out, so a loop cannot recurse.
  void folder(const WalkedFolder& at, const std::string& local, int depth) {
    if (stopped || full(at.path, local)) return;
    bytes += at.path.size() + local.size();
    // Added before its contents, since the download makes folders in plan order. A folder that is
    // too deep or cannot be listed therefore still arrives, but empty.
    plan.push_back({at.path, local, 0, true});
    // The chosen folder has depth 0, so one at depth kRemoteTreeDepth is planned but not listed.
    if (depth >= kRemoteTreeDepth) {
      note(local, filled(TOO_DEEP, kRemoteTreeDepth));
      return;
    }
    if (signal.is_cancelled()) {
      stopped = cancelled = true;
      return;
    }
    Result<std::vector<RemoteEntry>> entries = fs.list_dir_cancellable(at.path, signal);
    // Tested before the plain error, so that a cancel ends the plan instead of being noted as a
    // folder that could not be listed.
    if (listing_cancelled(entries)) {
      stopped = cancelled = true;
      return;
    }
    if (!entries) {
      note(local, filled(NOT_LISTED, entries.error()));
      return;
    }
    mark_links(fs, at.path, *entries);
    for (const RemoteEntry& entry : *entries) {
      // A deeper call may have stopped the plan; the remaining siblings are then dropped too.
      if (stopped) return;
      // Must come before the name is joined to the local path: a name that is more than one
      // component could lead out of the destination folder.
      if (!is_plain_remote_name(entry.name)) {
        note(local, filled(BAD_NAME, display_text(entry.name)));
        continue;
      }
      std::string child = join_path(local, entry.name);
      if (!writable_here(local, entry.name, child)) continue;
      if (!entry.is_dir) {
        std::string path = join_remote(at.path, entry.name);
        // A listing that shows the link itself does not say where it leads.
        if (entry.is_link && fs.leads_to_folder(path)) note(child, ops_tr(LINK_TO_FOLDER));
        else file(path, child, entry.size);
        continue;
      }
      WalkedFolder into;
      // `walk` is shared by the whole recursion, which is how a folder met before is recognised.
      // The recursion goes on with `into`, not with the entry.
      if (enter_folder(fs, walk, at, entry, into) != FolderWay::Enter) {
        note(child, ops_tr(LINK_TO_FOLDER));
        continue;
      }
      folder(into, child, depth + 1);
    }
  }
};

}  // namespace

void plan_upload_tree(const std::string& local, const std::string& remote, std::vector<TransferItem>& plan,
                      std::vector<PlanNote>& notes, const NameCheck& listed_back) {
  struct stat st{};
  // stat follows a link, so a chosen link is planned as what it points to.
  if (::stat(local.c_str(), &st) != 0) {
    plan.push_back({remote, local, 0, false});  // the transfer reports what is wrong with it
    return;
  }
  if (const std::string name = display_text(file_name(local)); !listed_back(name)) {
    notes.push_back({local, filled(NOT_LISTABLE, name)});
    return;
  }
  if (S_ISREG(st.st_mode)) {
    plan.push_back({remote, local, static_cast<std::uint64_t>(st.st_size), false});
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    notes.push_back({local, ops_tr(NOT_A_FILE)});
    return;
  }
  // The walk adds only what lies below, so the folder itself goes in first and is made before
  // anything is sent into it.
  plan.push_back({remote, local, 0, true});
  PlanNotes kept{notes, local};
  plan_local_folder(local, remote, listed_back, plan, kept);
  kept.close();
}

PlanEnd plan_download_tree(RemoteFs& fs, const DownloadSource& source, const std::string& local,
                           const CancelSignal& signal, std::vector<TransferItem>& plan, std::vector<PlanNote>& notes,
                           PlanLimits limits) {
  PlanNotes kept{notes, local};
  RemotePlanner planner{fs, signal, limits, plan, kept};
  // The chosen folder starts the recursion without the name and link checks its contents get; the
  // caller checks the source's name.
  if (source.is_dir) planner.folder({source.remote_path, fs.resolved_folder(source.remote_path)}, local, 0);
  else planner.file(source.remote_path, local, source.size);
  kept.close();
  // The items and notes gathered so far stay in the caller's vectors after Cancelled or Cut, so
  // the caller must look at the end before using the plan.
  if (planner.cancelled) return PlanEnd::Cancelled;
  return planner.cut ? PlanEnd::Cut : PlanEnd::Whole;
}

}  // namespace bl
