#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

#include "core/os_error.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "ops/ops.h"
#include "platform/atomic_file.h"
#include "platform/local_fs.h"
#include "platform/user_dirs.h"

namespace bl {

namespace {

// The plan file: the header, the kind, the step count, each step as its item, its old and its
// new path (NUL-ended: a name may hold any other byte), then the direction byte and one
// progress byte per step. Progress is written in place, so a full disk cannot refuse it.
constexpr std::string_view PLAN_HEADER = "brisklane rename plan 1\n";
constexpr std::string_view PLAN_SUFFIX = ".plan";
constexpr char STEP_DONE = '+';
constexpr char STEP_NOT_DONE = '.';
constexpr char GOING_FORWARD = 'F';
constexpr char GOING_BACK = 'R';

std::string_view temporary_prefix(RenamePassKind kind) {
  return kind == RenamePassKind::BatchRename ? ".brisklane_tmp_" : ".brisklane_undo_tmp_";
}

// Two paths a case-folding disk may take for one entry.
std::string fold_key(const std::string& path) { return join_path(parent_path(path), lower_text(file_name(path))); }

// The entry is there under exactly this name: a case-folding disk finds "a" for "A" too, so the
// folder's own list decides.
bool listed(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  const std::vector<std::string> names = folder_names(parent_path(path));
  return std::ranges::binary_search(names, file_name(path));
}

class PlanFile {
 public:
  PlanFile() = default;
  PlanFile(int fd, std::string path, off_t direction_at) : fd_(fd), path_(std::move(path)), direction_at_(direction_at) {}
  PlanFile(PlanFile&& other) noexcept { *this = std::move(other); }
  PlanFile& operator=(PlanFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    std::swap(direction_at_, other.direction_at_);
    return *this;
  }
  ~PlanFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  void mark(std::size_t step, bool done) const { put(direction_at_ + 1 + static_cast<off_t>(step), done ? STEP_DONE : STEP_NOT_DONE); }
  void going(char direction) const { put(direction_at_, direction); }
  // Once every item stands under a name the user chose.
  void remove() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // A failed note of progress only makes recovery look at the disk for one more step.
  void put(off_t at, char byte) const {
    if (fd_ >= 0) (void)::pwrite(fd_, &byte, 1, at);
  }
  int fd_ = -1;
  std::string path_;
  off_t direction_at_ = 0;
};

std::string plan_text(RenamePassKind kind, const std::vector<RenameStep>& steps) {
  std::string text(PLAN_HEADER);
  text += fmt::format("{}\n{}\n", static_cast<int>(kind), steps.size());
  for (const RenameStep& step : steps) {
    text += fmt::format("{}", step.item);
    text += '\0';
    text += step.from;
    text += '\0';
    text += step.to;
    text += '\0';
  }
  return text;
}

// The plan on disk, locked for this process and flushed with its folder entry, before any rename.
Result<PlanFile> write_plan(const std::string& folder, RenamePassKind kind, const std::vector<RenameStep>& steps) {
  if (Status made = create_private_folders(folder); !made) return fail(made.error());
  std::string path;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    path = join_path(folder, random_sibling_name("rename", "", PLAN_SUFFIX));
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(os_error_text(errno));
  ::flock(fd, LOCK_EX);  // start-up recovery in another instance leaves a held plan alone
  std::string text = plan_text(kind, steps);
  const auto direction_at = static_cast<off_t>(text.size());
  text += GOING_FORWARD;
  text.append(steps.size(), STEP_NOT_DONE);
  Status written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  if (!written) {
    ::unlink(path.c_str());
    ::close(fd);
    return fail(written.error());
  }
  sync_folder(folder);
  return PlanFile(fd, std::move(path), direction_at);
}

// Renames steps [from, to) forward; the index of the step that refused and its errno, if any.
std::optional<std::pair<std::size_t, int>> run_forward(const PlanFile& plan, const std::vector<RenameStep>& steps,
                                                        std::size_t from) {
  plan.going(GOING_FORWARD);
  for (std::size_t k = from; k < steps.size(); ++k) {
    if (const int error = rename_no_replace(steps[k].from, steps[k].to); error != 0) return std::pair{k, error};
    plan.mark(k, true);
  }
  return std::nullopt;
}

// Puts back steps [0, done) newest first; the same as run_forward's result.
std::optional<std::pair<std::size_t, int>> run_back(const PlanFile& plan, const std::vector<RenameStep>& steps,
                                                     std::size_t done) {
  plan.going(GOING_BACK);
  for (std::size_t k = done; k-- > 0;) {
    if (const int error = rename_no_replace(steps[k].to, steps[k].from); error != 0) return std::pair{k, error};
    plan.mark(k, false);
  }
  return std::nullopt;
}

RenameRefusal refusal_of(const std::vector<RenameMove>& moves, const std::vector<RenameStep>& steps,
                         std::pair<std::size_t, int> refused) {
  const RenameStep& step = steps[refused.first];
  const std::string& path = step.item < moves.size() ? moves[step.item].from : step.from;
  return RenameRefusal{path, os_error_text(refused.second), true};
}

struct ReadPlan {
  RenamePassKind kind = RenamePassKind::BatchRename;
  std::vector<RenameStep> steps;
  char direction = GOING_FORWARD;
  std::vector<bool> done;
  off_t direction_at = 0;
};

std::optional<std::size_t> read_number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// None for a plan cut off while it was written: no rename had been made then.
std::optional<ReadPlan> parse_plan(std::string_view text) {
  if (!text.starts_with(PLAN_HEADER)) return std::nullopt;
  std::string_view rest = text.substr(PLAN_HEADER.size());
  const auto take_until = [&](char end) -> std::optional<std::string_view> {
    const std::size_t at = rest.find(end);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view got = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    return got;
  };
  ReadPlan plan;
  const auto kind = take_until('\n'), count_text = take_until('\n');
  if (!kind || !count_text || (*kind != "0" && *kind != "1")) return std::nullopt;
  plan.kind = *kind == "0" ? RenamePassKind::BatchRename : RenamePassKind::UndoBatchRename;
  const std::optional<std::size_t> count = read_number(*count_text);
  if (!count || *count > text.size()) return std::nullopt;
  for (std::size_t i = 0; i < *count; ++i) {
    const auto item = take_until('\0'), from = take_until('\0'), to = take_until('\0');
    if (!item || !from || !to) return std::nullopt;
    const std::optional<std::size_t> index = read_number(*item);
    if (!index) return std::nullopt;
    plan.steps.push_back({std::string(*from), std::string(*to), *index});
  }
  if (rest.size() != *count + 1) return std::nullopt;
  plan.direction_at = static_cast<off_t>(text.size() - rest.size());
  plan.direction = rest[0];
  for (std::size_t i = 0; i < *count; ++i) plan.done.push_back(rest[1 + i] == STEP_DONE);
  return plan;
}

// The steps whose renames stand: a prefix, as both directions go one step at a time. The step
// at its edge may have been renamed or put back just before the kill, before its note.
std::size_t steps_in_effect(const ReadPlan& plan, const PlanFile& file) {
  std::size_t done = 0;
  while (done < plan.done.size() && plan.done[done]) ++done;
  const auto landed = [](const RenameStep& step) { return !listed(step.from) && listed(step.to); };
  const auto put_back = [](const RenameStep& step) { return listed(step.from) && !listed(step.to); };
  if (plan.direction == GOING_BACK) {
    while (done > 0 && put_back(plan.steps[done - 1])) file.mark(--done, false);
  } else {
    while (done < plan.steps.size() && landed(plan.steps[done])) file.mark(done++, true);
  }
  return done;
}

RecoveredPass recover(const ReadPlan& plan, PlanFile file) {
  RecoveredPass out;
  out.kind = plan.kind;
  const std::size_t done = steps_in_effect(plan, file);
  std::unordered_set<std::size_t> moved;
  for (std::size_t k = 0; k < done; ++k) moved.insert(plan.steps[k].item);
  out.moved_items = moved.size();
  // Back first: every name it returns to was left by this very pass.
  const auto back = run_back(file, plan.steps, done);
  if (!back) {
    file.remove();
    return out;
  }
  const auto forward = run_forward(file, plan.steps, back->first + 1);
  if (!forward) {
    out.finished = true;
    file.remove();
    return out;
  }
  const RenameStep& step = plan.steps[forward->first];
  out.stuck = RenameRefusal{step.from, os_error_text(forward->second), false};
  return out;
}

Text recovered_text(const RecoveredPass& pass) {
  const bool rename = pass.kind == RenamePassKind::BatchRename;
  if (pass.finished)
    return rename ? Text{"An interrupted batch rename was finished: {} file(s) have their new names.",
                         "Un renommage par lot interrompu a ete termine : {} fichier(s) ont leur nouveau nom."}
                  : Text{"An interrupted undo of a batch rename was finished: {} file(s) have their former names again.",
                         "L'annulation interrompue d'un renommage par lot a ete terminee : {} fichier(s) ont retrouve "
                         "leur ancien nom."};
  return rename ? Text{"An interrupted batch rename was rolled back: {} file(s) have their former names again.",
                       "Un renommage par lot interrompu a ete annule : {} fichier(s) ont retrouve leur ancien nom."}
                : Text{"An interrupted undo of a batch rename was rolled back: {} file(s) keep the names the batch "
                       "rename gave them.",
                       "L'annulation interrompue d'un renommage par lot a ete abandonnee : {} fichier(s) gardent les "
                       "noms donnes par le renommage."};
}

}  // namespace

std::vector<RenameStep> order_renames(const std::vector<RenameMove>& moves, std::string_view temporary_prefix) {
  const std::size_t n = moves.size();
  std::vector<bool> moving(n);
  std::unordered_map<std::string, std::vector<std::size_t>> holders;  // by fold key of a source
  for (std::size_t i = 0; i < n; ++i) {
    moving[i] = moves[i].from != moves[i].to;
    if (moving[i]) holders[fold_key(moves[i].from)].push_back(i);
  }
  std::vector<std::vector<std::size_t>> waiters(n);  // the moves waiting for this one's source
  std::vector<std::size_t> blockers(n, 0);
  std::deque<std::size_t> ready;
  std::size_t left = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!moving[i]) continue;
    ++left;
    if (const auto held = holders.find(fold_key(moves[i].to)); held != holders.end())
      for (const std::size_t j : held->second)
        if (j != i) waiters[j].push_back(i), ++blockers[i];
    if (blockers[i] == 0) ready.push_back(i);
  }
  const auto temporary = [&](std::size_t i) {
    return join_path(parent_path(moves[i].from), fmt::format("{}{}", temporary_prefix, i));
  };
  const auto vacate = [&](std::size_t j) {
    for (const std::size_t i : waiters[j])
      if (--blockers[i] == 0) ready.push_back(i);
  };
  std::vector<RenameStep> steps;
  std::vector<bool> parked(n);
  std::size_t next_parked = 0;
  while (left > 0) {
    if (ready.empty()) {  // every move left waits on another: a cycle, broken by one temporary
      while (!moving[next_parked] || parked[next_parked] || blockers[next_parked] == 0) ++next_parked;
      const std::size_t i = next_parked;
      parked[i] = true;
      steps.push_back({moves[i].from, temporary(i), i});
      vacate(i);
      continue;
    }
    const std::size_t i = ready.front();
    ready.pop_front();
    steps.push_back({parked[i] ? temporary(i) : moves[i].from, moves[i].to, i});
    --left;
    if (!parked[i]) vacate(i);
  }
  return steps;
}

RenamePassResult run_rename_pass(RenamePassKind kind, const std::vector<RenameMove>& moves,
                                 const std::optional<std::string>& plan_folder) {
  const std::vector<RenameStep> steps = order_renames(moves, temporary_prefix(kind));
  if (steps.empty()) return {};
  PlanFile plan;
  if (plan_folder) {
    Result<PlanFile> written = write_plan(*plan_folder, kind, steps);
    if (!written) return std::unexpected(RenameRefusal{*plan_folder, written.error(), true});
    plan = std::move(*written);
  }
  const auto refused = run_forward(plan, steps, 0);
  if (!refused) {
    plan.remove();
    return {};
  }
  RenameRefusal refusal = refusal_of(moves, steps, *refused);
  refusal.put_back = !run_back(plan, steps, refused->first);
  if (refusal.put_back) plan.remove();
  return std::unexpected(std::move(refusal));
}

std::vector<RecoveredPass> recover_rename_passes(const std::string& plan_folder) {
  std::vector<RecoveredPass> recovered;
  for (const std::string& name : folder_names(plan_folder)) {
    if (!name.ends_with(PLAN_SUFFIX)) continue;
    const std::string path = join_path(plan_folder, name);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // its pass is still running
      ::close(fd);
      continue;
    }
    const Result<std::string> text = read_whole_file(path);
    const std::optional<ReadPlan> plan = text ? parse_plan(*text) : std::nullopt;
    PlanFile file(fd, path, plan ? plan->direction_at : 0);
    if (!plan) {
      if (text) file.remove();  // cut off while written: nothing was renamed yet
      continue;
    }
    recovered.push_back(recover(*plan, std::move(file)));
  }
  return recovered;
}

std::string recovered_passes_text(const std::vector<RecoveredPass>& recovered) {
  std::string text;
  const auto add = [&](std::string line) { text += (text.empty() ? "" : " ") + line; };
  for (const RecoveredPass& pass : recovered) {
    if (pass.stuck)
      add(fmt::format(fmt::runtime(tr("An interrupted batch rename could not be put right: {} : {} (tried again at "
                                      "the next start).",
                                      "Un renommage par lot interrompu n'a pas pu etre repare : {} : {} (nouvel essai "
                                      "au prochain demarrage).")),
                      display_text(pass.stuck->path), pass.stuck->error));
    else if (pass.moved_items > 0)
      add(fmt::format(fmt::runtime(tr(recovered_text(pass))), pass.moved_items));
  }
  return text;
}

}  // namespace bl
