#include "briskops/copy_move.h"

#include "briskops/checksum.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "file_copy.h"
#include "names.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <unordered_set>

namespace bl {

namespace {
const Text COPY_TITLE{"Copy in progress", "Copie en cours"};
const Text MOVE_TITLE{"Move in progress", "Deplacement en cours"};
const Text VERIFYING{"Verifying: {}", "Verification : {}"};
const Text COULD_NOT_VERIFY{"Could not verify: {}", "Verification impossible : {}"};
const Text VERIFY_MISMATCH{
    "Verification failed: the SHA-256 checksum of the destination does not match the source's after copying.",
    "Verification echouee : l'empreinte SHA-256 de la destination ne correspond pas a celle de la source apres "
    "copie."};
const Text NOT_VERIFIED{"{} file(s) not verified: the verification was cancelled.",
                        "{} fichier(s) non verifie(s) : la verification a ete annulee."};
const Text SAME_FILE{"The source and the destination are the same file.",
                     "La source et la destination sont le meme fichier."};
const Text INVALID_NAME{"Invalid name: {}", "Nom invalide : {}"};

std::string filled(Text text, std::string_view value) { return fmt::format(fmt::runtime(ops_tr(text)), value); }

// A folder by the planning rule: metadata read following links, so a link that cannot be
// followed is not one.
bool is_folder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entry names of a folder, or the system error when it cannot be opened.
Result<std::vector<std::string>> list_names(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return fail(os_error_text(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// A planned item, with what planning learnt of its source.
struct Planned {
  CopyMoveItem item;
  SourceKind kind = SourceKind::Followed;
};

SourceKind walked_kind(mode_t mode) {
  if (S_ISREG(mode)) return SourceKind::Regular;
  return S_ISLNK(mode) ? SourceKind::Link : SourceKind::Special;
}

// A source is looked at through links, an entry of a walked folder as itself (and left out
// when it cannot be read); a folder is followed by its contents.
void plan_entry(std::string src, std::string dst, bool is_source, std::vector<Planned>& plan) {
  struct stat st{};
  const bool readable = (is_source ? ::stat(src.c_str(), &st) : ::lstat(src.c_str(), &st)) == 0;
  if (!readable && !is_source) return;
  Planned entry{{std::move(src), std::move(dst), 0, readable && S_ISDIR(st.st_mode)}};
  if (readable && !entry.item.is_dir) entry.item.size = static_cast<std::uint64_t>(st.st_size);
  if (!is_source) entry.kind = walked_kind(st.st_mode);
  plan.push_back(entry);
  if (!entry.item.is_dir) return;
  auto names = list_names(entry.item.src);
  if (!names) return;
  for (const auto& name : *names) {
    plan_entry(join_path(entry.item.src, name), join_path(entry.item.dst, name), false, plan);
  }
}

std::vector<Planned> plan_items(const std::vector<std::string>& sources, const std::string& destination) {
  std::vector<Planned> plan;
  for (const auto& source : sources) {
    if (const auto name = final_name(source)) plan_entry(source, join_path(destination, *name), true, plan);
  }
  return plan;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when writing `dst` would write the source itself: one entry, a hard link, or a link
// on either side leading to the other.
bool same_file(const std::string& src, const std::string& dst) {
  struct stat s{}, d{};
  if (::stat(src.c_str(), &s) == 0 && ::stat(dst.c_str(), &d) == 0 && same_inode(s, d)) return true;
  return ::lstat(src.c_str(), &s) == 0 && ::lstat(dst.c_str(), &d) == 0 && same_inode(s, d);
}

bool exists_following_links(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// True when the folder itself was created now.
Result<bool> ensure_folder(const std::string& path) {
  std::error_code ec;
  const bool created = std::filesystem::create_directories(path, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return created;
}

Status unlink_source(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

enum class Resolution { Create, Replace, Skip, Cancel };

struct Worker {
  Sender<ProgressMessage> progress;
  Receiver<JobControl> control;
  const CopyMoveRequest& request;
  const CopyMoveHooks& hooks;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t errors = 0;
  bool overwrite_all = false;
  bool skip_all = false;
  std::vector<std::pair<std::string, std::string>> to_verify{};
  std::string ensured_parent{};  // the last target folder known to exist
  // Target folders this job created: a name in them is free unless this job took it, so it is
  // not looked up; the copy still refuses a name taken meanwhile.
  std::unordered_set<std::string> fresh_folders{};
  CopyState copying{};

  void error(const std::string& path, std::string message) {
    ++errors;
    send_progress(progress, ProgressMessage::Error{path, std::move(message)});
  }

  void progress_after(const std::string& label) {
    send_progress(progress, ProgressMessage::Progress{label, files_done, files_total, bytes_done, bytes_total});
  }

  // Settles the item's target; `dst` may change through Rename.
  Resolution resolve(const std::string& src, std::string& dst) {
    if (fresh_folders.contains(parent_path(dst))) return Resolution::Create;
    for (;;) {
      struct stat entry{};
      if (::lstat(dst.c_str(), &entry) != 0) return Resolution::Create;  // nothing under that name
      if (same_file(src, dst)) {
        error(src, ops_tr(SAME_FILE));
        return Resolution::Skip;
      }
      if (!exists_following_links(dst)) return Resolution::Replace;  // a dangling link counts as absent
      if (skip_all) return Resolution::Skip;
      if (overwrite_all) return Resolution::Replace;
      send_progress(progress, ProgressMessage::Conflict{dst});
      auto choice = wait_conflict_choice(control);
      if (!choice) return Resolution::Cancel;
      switch (choice->action) {
        case ConflictAction::OverwriteAll: overwrite_all = true; [[fallthrough]];
        case ConflictAction::Overwrite: return Resolution::Replace;
        case ConflictAction::SkipAll: skip_all = true; [[fallthrough]];
        case ConflictAction::Skip: return Resolution::Skip;
        case ConflictAction::Cancel: return Resolution::Cancel;
        case ConflictAction::Rename:
          if (!is_plain_name(choice->new_name)) {
            error(src, filled(INVALID_NAME, display_text(choice->new_name)));
            return Resolution::Skip;
          }
          dst = join_path(parent_path(dst), choice->new_name);
          break;  // the new target is looked at again
      }
    }
  }

  Result<CopiedKind> transfer(const std::string& src, const std::string& dst, TargetName target, SourceKind kind) {
    if (!request.is_move) return copy_entry(src, dst, target, kind, copying);
    if (::rename(src.c_str(), dst.c_str()) == 0) return CopiedKind::File;
    if (errno != EXDEV) return fail(os_error_text(errno));
    auto copied = copy_entry(src, dst, target, kind, copying);
    if (!copied) return copied;
    if (auto removed = hooks.remove_source ? hooks.remove_source(src) : unlink_source(src); !removed) {
      return fail(std::move(removed.error()));
    }
    return copied;
  }

  // False when the job was cancelled.
  bool run_item(const Planned& entry) {
    const CopyMoveItem& item = entry.item;
    if (item.is_dir) {
      auto made = ensure_folder(item.dst);
      if (!made) {
        error(item.dst, std::move(made.error()));
      } else {
        ensured_parent = item.dst;
        // An existing folder may hold anything, even what an earlier source of this job put there.
        if (*made) fresh_folders.insert(item.dst);
        else fresh_folders.erase(item.dst);
      }
      return true;
    }
    std::string dst = item.dst;
    const Resolution resolution = resolve(item.src, dst);
    if (resolution == Resolution::Cancel) return false;
    if (resolution == Resolution::Skip) return true;
    const std::string parent = parent_path(dst);
    if (parent != ensured_parent && ensure_folder(parent)) ensured_parent = parent;
    auto moved = transfer(item.src, dst, resolution == Resolution::Create ? TargetName::Free : TargetName::Taken,
                          entry.kind);
    if (!moved) {
      error(item.src, std::move(moved.error()));
      return true;
    }
    if (request.verify && !request.is_move && *moved == CopiedKind::File) to_verify.emplace_back(item.src, dst);
    ++files_done;
    bytes_done += item.size;
    progress_after(item.src);
    return true;
  }

  void verify_copies() {
    if (hooks.before_verify) hooks.before_verify();
    for (std::size_t i = 0; i < to_verify.size(); ++i) {
      if (check_cancelled(control)) {
        error(request.destination, filled(NOT_VERIFIED, std::to_string(to_verify.size() - i)));
        return;
      }
      const auto& [src, dst] = to_verify[i];
      progress_after(filled(VERIFYING, dst));
      auto source_digest = file_sha256(src);
      auto target_digest = source_digest ? file_sha256(dst) : source_digest;  // a source failure is reported too
      if (!target_digest) error(dst, filled(COULD_NOT_VERIFY, target_digest.error()));
      else if (*source_digest != *target_digest) error(dst, ops_tr(VERIFY_MISMATCH));
    }
  }

  void run(const std::vector<Planned>& plan) {
    for (const auto& entry : plan) {
      if (!entry.item.is_dir) ++files_total;
      bytes_total += entry.item.size;
    }
    send_progress(progress, ProgressMessage::Planned{files_total, bytes_total});
    for (const auto& entry : plan) {
      if (check_cancelled(control) || !run_item(entry)) {
        send_progress(progress, ProgressMessage::Cancelled{});
        return;
      }
    }
    if (request.is_move) {
      for (auto source = request.sources.rbegin(); source != request.sources.rend(); ++source) {
        if (is_folder(*source)) (void)remove_emptied_folders(*source);
      }
    } else if (request.verify) {
      verify_copies();
    }
    send_progress(progress, ProgressMessage::Finished{files_done, errors});
  }
};
}  // namespace

std::vector<CopyMoveItem> plan_copy_move(const std::vector<std::string>& sources, const std::string& destination) {
  std::vector<CopyMoveItem> items;
  for (auto& entry : plan_items(sources, destination)) items.push_back(std::move(entry.item));
  return items;
}

Job start_copy_move_job(CopyMoveRequest request) {
  const Text title = request.is_move ? MOVE_TITLE : COPY_TITLE;
  return start_job(title, [request = std::move(request)](Sender<ProgressMessage> progress, Receiver<JobControl> control) {
    run_copy_move(std::move(progress), std::move(control), request);
  });
}

void run_copy_move(Sender<ProgressMessage> progress, Receiver<JobControl> control, CopyMoveRequest request,
                   const CopyMoveHooks& hooks) {
  const auto plan = plan_items(request.sources, request.destination);
  Worker worker{std::move(progress), std::move(control), request, hooks};
  worker.run(plan);
}

Status remove_emptied_folders(const std::string& folder) {
  if (!is_folder(folder)) return {};
  auto names = list_names(folder);
  if (!names) return fail(std::move(names.error()));
  std::sort(names->begin(), names->end());
  for (const auto& name : *names) {
    const std::string entry = join_path(folder, name);
    struct stat st{};
    if (::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) (void)remove_emptied_folders(entry);
  }
  auto left = list_names(folder);
  if (!left) return fail(std::move(left.error()));
  if (!left->empty()) return {};
  if (::rmdir(folder.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace bl
