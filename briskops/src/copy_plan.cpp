#include "briskops/copy_plan.h"

#include "core/os_error.h"
#include "core/paths.h"
#include "names.h"
#include "platform/walker.h"

#include <fmt/format.h>

#include <algorithm>

namespace bl {

namespace {
const Text UNREADABLE{"Left out, it cannot be read: {}", "Laisse de cote, illisible : {}"};
const Text LOOP{"Left out: this folder leads back to a folder that contains it.",
                "Laisse de cote : ce dossier mene a un dossier qui le contient."};

SourceKind walked_kind(mode_t mode) {
  if (S_ISREG(mode)) return SourceKind::Regular;
  return S_ISLNK(mode) ? SourceKind::Link : SourceKind::Special;
}

std::uint32_t add_entry(CopyMovePlan& plan, std::uint32_t parent, std::string_view name, const struct stat* st,
                        SourceKind kind) {
  const auto index = static_cast<std::uint32_t>(plan.entries.size());
  PlannedEntry entry{name, 0, parent, kind, st && S_ISDIR(st->st_mode)};
  if (st && !entry.is_dir) entry.size = static_cast<std::uint64_t>(st->st_size);
  if (entry.is_dir) plan.folders.push_back({index, st->st_mode, st->st_mtim, st->st_uid, st->st_gid});
  plan.entries.push_back(entry);
  return index;
}

// A copy looks at a source through links, a move takes a link as the link itself. A folder
// is followed by its contents, walked through descriptors; whatever cannot be read is noted.
void plan_source(CopyMovePlan& plan, const std::string& source, std::string_view name, bool is_move,
                 const std::function<bool()>& cancelled) {
  struct stat st{};
  bool readable = (is_move ? ::lstat(source.c_str(), &st) : ::stat(source.c_str(), &st)) == 0;
  // A link that leads nowhere has nothing to copy but itself.
  if (!readable && ::lstat(source.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) readable = true;
  const SourceKind kind = readable && S_ISLNK(st.st_mode) ? SourceKind::Link : SourceKind::Followed;
  const std::uint32_t root = add_entry(plan, NO_PARENT, name, readable ? &st : nullptr, kind);
  plan.roots.push_back({root, source});
  if (!plan.entries[root].is_dir) return;
  // The folder entries holding the walk's place, by depth: the walk gives a folder's contents
  // right after the folder.
  std::vector<std::uint32_t> holding{root};
  WalkVisitor visit;
  visit.entry = [&](const WalkEntry& e) {
    const auto depth = static_cast<std::size_t>(e.depth);
    const std::uint32_t index = add_entry(plan, holding[depth], e.name, &e.st, walked_kind(e.st.st_mode));
    if (plan.entries[index].is_dir) {
      holding.resize(depth + 1);
      holding.push_back(index);
    }
    return WalkAnswer::Continue;
  };
  visit.error = [&](const WalkError& e) {
    const std::string path = e.relative.empty() ? source : join_path(source, e.relative);
    plan.unreadable.push_back({path, e.what == WalkFailure::Loop
                                         ? ops_tr(LOOP)
                                         : fmt::format(fmt::runtime(ops_tr(UNREADABLE)), os_error_text(e.code))});
    return WalkAnswer::Continue;
  };
  WalkOptions options;
  options.cross_devices = CrossDevices::Descend;
  options.cancelled = cancelled;
  const auto walked = walk(source, visit, options);
  if (!walked) plan.unreadable.push_back({source, walked.error()});
  else if (*walked == WalkEnd::Cancelled) plan.cancelled = true;
}

void append_name(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}
}  // namespace

CopyMovePlan plan_copy_move(const std::vector<std::string>& sources, const std::string& destination, bool is_move,
                            const std::function<bool()>& cancelled) {
  CopyMovePlan plan;
  plan.destination = destination;
  for (const auto& source : sources) {
    if (cancelled && cancelled()) plan.cancelled = true;
    if (plan.cancelled) break;
    if (const auto name = final_name(source)) plan_source(plan, source, *name, is_move, cancelled);
  }
  return plan;
}

const PlannedFolderMeta* planned_folder_meta(const CopyMovePlan& plan, std::uint32_t entry) {
  const auto it = std::ranges::lower_bound(plan.folders, entry, {}, &PlannedFolderMeta::entry);
  return it != plan.folders.end() && it->entry == entry ? &*it : nullptr;
}

// A source's own path, or its copy's: the destination and the source's name.
void PlanPaths::start_at_root(std::uint32_t root, std::string& out) const {
  if (side_ == PlanSide::Target) {
    out = plan_.destination;
    append_name(out, plan_.entries[root].name);
    return;
  }
  out = std::ranges::lower_bound(plan_.roots, root, {}, &PlannedRoot::entry)->source;
}

// Makes the chain end at the entry's parent, keeping the part of it the parent lies in.
void PlanPaths::enter_parent_of(std::uint32_t entry) {
  missing_.clear();
  // A folder's index is below its contents', so the chain is in order of index.
  const auto on_chain = [&](std::uint32_t folder) {
    const auto it = std::ranges::lower_bound(chain_, folder, {}, &std::pair<std::uint32_t, std::size_t>::first);
    return it != chain_.end() && it->first == folder ? it : chain_.end();
  };
  auto kept = chain_.end();
  for (std::uint32_t folder = plan_.entries[entry].parent; folder != NO_PARENT;
       folder = plan_.entries[folder].parent) {
    if (kept = on_chain(folder); kept != chain_.end()) break;
    missing_.push_back(folder);
  }
  if (kept == chain_.end()) {
    chain_.clear();
    start_at_root(missing_.back(), folder_);
    chain_.emplace_back(missing_.back(), folder_.size());
    missing_.pop_back();
  } else {
    chain_.erase(kept + 1, chain_.end());
    folder_.resize(kept->second);
  }
  for (auto it = missing_.rbegin(); it != missing_.rend(); ++it) {
    append_name(folder_, plan_.entries[*it].name);
    chain_.emplace_back(*it, folder_.size());
  }
}

const std::string& PlanPaths::path(std::uint32_t entry) {
  if (plan_.entries[entry].parent == NO_PARENT) {
    start_at_root(entry, out_);
    return out_;
  }
  enter_parent_of(entry);
  out_ = folder_;
  append_name(out_, plan_.entries[entry].name);
  return out_;
}

}  // namespace bl
