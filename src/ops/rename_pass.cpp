#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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
#include "ops/ops.h"
#include "platform/atomic_file.h"
#include "platform/leftovers.h"
#include "platform/local_fs.h"
#include "platform/user_dirs.h"

namespace bl {

namespace {

// The plan file: the header, the machine and process that made it, the kind, the counts, each item's identity, each step as its item,
// its old and its new path (NUL-ended: a name may hold any other byte), the SHA-256 of all that,
// then one state byte per step, written in place (a full disk cannot refuse it). The state
// bytes differ pairwise in two bits or more: one flipped bit makes the plan unreadable, never
// another state.
constexpr std::string_view PLAN_HEADER = "brisklane rename plan 3\n";
constexpr std::string_view PLAN_HEADER_UNNAMED = "brisklane rename plan 2\n";  // names no maker: its lock decides
constexpr std::string_view PLAN_SUFFIX = ".plan";
constexpr std::string_view PART_SUFFIX = ".part";  // a plan still being written
constexpr char STEP_PENDING = '.';
constexpr char STEP_DONE = '+';
constexpr char STEP_DROPPED = '-';   // never to be done: its item refused or waits on one that did
constexpr char STEP_PUT_BACK = 'b';  // done, and being put back with its item's refused cycle
constexpr unsigned FUSE_MAGIC = 0x65735546;

std::string_view temporary_prefix(RenamePassKind kind) {
  return kind == RenamePassKind::BatchRename ? ".brisklane_tmp_" : ".brisklane_undo_tmp_";
}

// The names of each folder looked at, read once: recovery looks before it moves anything.
class Listings {
 public:
  bool listed(const std::string& path) {
    auto found = names_.find(parent_path(path));
    if (found == names_.end()) found = names_.emplace(parent_path(path), folder_names(parent_path(path))).first;
    return std::ranges::binary_search(found->second, file_name(path));
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> names_;
};

// What an item was when the pass began. A FUSE disk may number one file apart by the name it
// is looked up under, so there its size, change time of content and kind stand for the number.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint32_t type = 0;
  bool inode_kept = true;
};

Identity identity_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  struct statfs fs {};
  const bool fuse = ::statfs(path.c_str(), &fs) == 0 && static_cast<unsigned>(fs.f_type) == FUSE_MAGIC;
  return {st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size),
          st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, st.st_mode & S_IFMT, !fuse};
}

// The item the plan names stands at `path` under exactly that name (a case-folding disk finds
// "a" for "A" too, so the folder's own list decides).
bool is_item(const std::string& path, const Identity& item, Listings& listings) {
  struct stat st {};
  if (item.type == 0 || ::lstat(path.c_str(), &st) != 0 || st.st_dev != item.device || !listings.listed(path))
    return false;
  if (item.inode_kept) return st.st_ino == item.inode;
  return static_cast<std::uint64_t>(st.st_size) == item.size && (st.st_mode & S_IFMT) == item.type &&
         st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec == item.modified_ns;
}

class PlanFile {
 public:
  PlanFile() = default;
  PlanFile(int fd, std::string path, off_t states_at) : fd_(fd), path_(std::move(path)), states_at_(states_at) {}
  PlanFile(PlanFile&& other) noexcept { *this = std::move(other); }
  PlanFile& operator=(PlanFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(path_, other.path_);
    std::swap(states_at_, other.states_at_);
    return *this;
  }
  ~PlanFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // A failed note of progress only makes recovery look at the disk for one more step.
  void mark(std::size_t step, char state) const {
    if (fd_ >= 0) (void)::pwrite(fd_, &state, 1, states_at_ + static_cast<off_t>(step));
  }
  // Once every item stands under a name the user chose.
  void remove() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string path_;
  off_t states_at_ = 0;
};

std::string checksum_of(std::string_view text) {
  gchar* sum = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
  std::string out(sum);
  g_free(sum);
  return out;
}

std::string plan_text(RenamePassKind kind, const std::vector<Identity>& items, const std::vector<RenameStep>& steps) {
  std::string text(PLAN_HEADER);
  text += maker_text(this_run());
  text += fmt::format("{}\n{}\n{}\n", static_cast<int>(kind), items.size(), steps.size());
  for (const Identity& item : items)
    text += fmt::format("{} {} {} {} {} {}\n", item.device, item.inode, item.size, item.modified_ns, item.type,
                        item.inode_kept ? 1 : 0);
  for (const RenameStep& step : steps) {
    text += fmt::format("{}", step.item);
    text += '\0';
    text += step.from;
    text += '\0';
    text += step.to;
    text += '\0';
  }
  text += checksum_of(text);
  text += '\n';
  return text;
}

// The plan on disk, flushed with its folder entry before any rename. It is made under a name
// recovery never acts on (at most it removes one nobody holds: a plan cut off before any
// rename), locked before its first byte, and only then given its own name, the lock going
// with it: another instance's start-up never finds a plan of a running pass free. Where the disk
// refuses locks, the maker the plan names is what keeps it; a lock failing otherwise would leave
// a plan no start could tell from a running one's, so none is written.
Result<PlanFile> write_plan(const std::string& folder, RenamePassKind kind, const std::vector<Identity>& items,
                            const std::vector<RenameStep>& steps) {
  if (Status made = create_private_folders(folder); !made) return fail(made.error());
  std::string part;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    part = join_path(folder, random_sibling_name("rename", "", PART_SUFFIX));
    fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(os_error_text(errno));
  if (try_lock(fd) == LockAnswer::Held) {
    const int error = errno;
    ::unlink(part.c_str());
    ::close(fd);
    return fail(os_error_text(error));
  }
  std::string text = plan_text(kind, items, steps);
  const auto states_at = static_cast<off_t>(text.size());
  text.append(steps.size(), STEP_PENDING);
  const std::string path = part.substr(0, part.size() - PART_SUFFIX.size()) + std::string(PLAN_SUFFIX);
  Status written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = fail(os_error_text(errno));
  if (written) written = rename_no_replace_status(part, path);
  if (!written) {
    ::unlink(part.c_str());
    ::close(fd);
    return fail(written.error());
  }
  sync_folder(folder);
  return PlanFile(fd, path, states_at);
}

struct ReadPlan {
  RenamePassKind kind = RenamePassKind::BatchRename;
  std::vector<Identity> items;
  std::vector<RenameStep> steps;
  std::vector<char> states;
  off_t states_at = 0;
};

template <class Number>
std::optional<Number> read_number(std::string_view text) {
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<Identity> parse_identity(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at <= line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() != 6) return std::nullopt;
  const auto device = read_number<std::uint64_t>(fields[0]), inode = read_number<std::uint64_t>(fields[1]),
             size = read_number<std::uint64_t>(fields[2]);
  const auto modified = read_number<std::int64_t>(fields[3]);
  const auto type = read_number<std::uint32_t>(fields[4]);
  const auto kept = read_number<int>(fields[5]);
  if (!device || !inode || !size || !modified || !type || !kept || *kept > 1) return std::nullopt;
  return Identity{*device, *inode, *size, *modified, *type, *kept == 1};
}

// Where a plan's kind begins, past its header and the maker it names, if it names one.
struct PlanHead {
  std::size_t body = 0;
  std::optional<RunMaker> maker;
};
std::optional<PlanHead> plan_head(std::string_view text) {
  if (text.starts_with(PLAN_HEADER_UNNAMED)) return PlanHead{PLAN_HEADER_UNNAMED.size(), std::nullopt};
  if (!text.starts_with(PLAN_HEADER)) return std::nullopt;
  const auto maker = read_maker(text.substr(PLAN_HEADER.size()));
  if (!maker) return std::nullopt;
  return PlanHead{PLAN_HEADER.size() + maker->second, maker->first};
}

// None for a plan that is not whole, not this program's or changed since it was written.
std::optional<ReadPlan> parse_plan(std::string_view text) {
  const std::size_t sum_end = text.rfind('\n');
  const std::optional<PlanHead> head = plan_head(text);
  if (!head || sum_end == std::string_view::npos || sum_end < 64 + head->body) return std::nullopt;
  const std::string_view covered = text.substr(0, sum_end - 64);
  if (checksum_of(covered) != text.substr(sum_end - 64, 64)) return std::nullopt;
  std::string_view rest = covered.substr(head->body);
  const auto take_until = [&](char end) -> std::optional<std::string_view> {
    const std::size_t at = rest.find(end);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view got = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    return got;
  };
  ReadPlan plan;
  const auto kind = take_until('\n'), item_text = take_until('\n'), step_text = take_until('\n');
  if (!kind || !item_text || !step_text || (*kind != "0" && *kind != "1")) return std::nullopt;
  plan.kind = *kind == "0" ? RenamePassKind::BatchRename : RenamePassKind::UndoBatchRename;
  const auto items = read_number<std::size_t>(*item_text), steps = read_number<std::size_t>(*step_text);
  if (!items || !steps || *items > text.size() || *steps > text.size()) return std::nullopt;
  for (std::size_t i = 0; i < *items; ++i) {
    const auto line = take_until('\n');
    const auto item = line ? parse_identity(*line) : std::nullopt;
    if (!item) return std::nullopt;
    plan.items.push_back(*item);
  }
  for (std::size_t i = 0; i < *steps; ++i) {
    const auto item = take_until('\0'), from = take_until('\0'), to = take_until('\0');
    if (!item || !from || !to) return std::nullopt;
    const auto index = read_number<std::size_t>(*item);
    if (!index || *index >= plan.items.size()) return std::nullopt;
    plan.steps.push_back({std::string(*from), std::string(*to), *index});
  }
  const std::string_view states = text.substr(sum_end + 1);
  if (!rest.empty() || states.size() != plan.steps.size()) return std::nullopt;
  for (const char state : states)
    if (state != STEP_PENDING && state != STEP_DONE && state != STEP_DROPPED && state != STEP_PUT_BACK)
      return std::nullopt;
  plan.states.assign(states.begin(), states.end());
  plan.states_at = static_cast<off_t>(sum_end + 1);
  return plan;
}

// One rename of a recovery: `item` goes from `from` to `to`.
struct Move {
  std::size_t step = 0;
  std::string from;
  std::string to;
  std::size_t item = 0;
  char state_after = STEP_DONE;
};

// Whether the moves can all be made, in order, on the disk as it is: each finds its item, and
// the name it takes is free or left by an earlier one of them. The path that stops them, if any.
// A name answering for another spelling of the item's own (a change of case on a disk that
// folds case) is free for it.
std::optional<std::string> blocked(const std::vector<Move>& moves, const std::vector<Identity>& items) {
  Listings listings;
  std::unordered_map<std::string, bool> freed;  // by case-folded path: left (true) or taken
  std::unordered_map<std::size_t, std::string> placed;  // where an earlier one of them put an item
  for (const Move& move : moves) {
    const auto at = placed.find(move.item);
    if (at != placed.end() ? at->second != move.from : !is_item(move.from, items[move.item], listings)) return move.from;
    placed[move.item] = move.to;
    const auto known = freed.find(case_folded_path(move.to));
    const bool free = known != freed.end()
                          ? known->second
                          : !item_info(move.to, Links::NoFollow) ||
                                (case_folded_path(move.to) == case_folded_path(move.from) && !listings.listed(move.to));
    if (!free) return move.to;
    freed[case_folded_path(move.from)] = true;
    freed[case_folded_path(move.to)] = false;
  }
  return std::nullopt;
}

}  // namespace

std::vector<RenameStep> order_renames(const std::vector<RenameMove>& moves, std::string_view temporary_prefix) {
  const std::size_t n = moves.size();
  std::vector<bool> moving(n);
  std::unordered_map<std::string, std::vector<std::size_t>> holders;  // by fold key of a source
  for (std::size_t i = 0; i < n; ++i) {
    moving[i] = moves[i].from != moves[i].to;
    if (moving[i]) holders[case_folded_path(moves[i].from)].push_back(i);
  }
  std::vector<std::vector<std::size_t>> waiters(n);  // the moves waiting for this one's source
  std::vector<std::size_t> blockers(n, 0);
  std::deque<std::size_t> ready;
  std::size_t left = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!moving[i]) continue;
    ++left;
    if (const auto held = holders.find(case_folded_path(moves[i].to)); held != holders.end())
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

using Wanting = std::unordered_map<std::string, std::vector<std::size_t>>;  // moves by case-folded new name

namespace {

struct PassState {
  std::vector<char> states;
  std::vector<RenameRefusal> refusals;
  bool put_back_failed = false;
  std::vector<bool> kept_back = {};     // by move: kept from its new name by another's refusal
  std::optional<Wanting> wanting = {};  // made at the first refusal
};

// Every item the refusal of `refused` keeps from its new name: those whose new name one of them
// holds, and so on. A cycle through it is among them whole.
std::vector<bool> kept_back_by(const std::vector<RenameMove>& moves, std::size_t refused, PassState& pass) {
  if (!pass.wanting) {
    pass.wanting.emplace();
    for (std::size_t i = 0; i < moves.size(); ++i)
      if (moves[i].from != moves[i].to) (*pass.wanting)[case_folded_path(moves[i].to)].push_back(i);
  }
  const Wanting& wanting = *pass.wanting;
  std::vector<bool> kept(moves.size());
  std::vector<std::size_t> open{refused};
  kept[refused] = true;
  while (!open.empty()) {
    const std::size_t j = open.back();
    open.pop_back();
    if (const auto found = wanting.find(case_folded_path(moves[j].from)); found != wanting.end())
      for (const std::size_t i : found->second)
        if (!kept[i]) kept[i] = true, open.push_back(i);
  }
  return kept;
}

// Step `k` refused: the items it keeps back drop their steps still to come and put back, newest
// first, the ones made. For the undo of a batch every item is kept back.
void refuse(const PlanFile& plan, const std::vector<RenameMove>& moves, const std::vector<RenameStep>& steps,
            RenamePassKind kind, std::size_t k, int error, PassState& pass) {
  const std::size_t item = steps[k].item;
  pass.refusals.push_back({moves[item].from, os_error_text(error), true});
  const std::vector<bool> kept = kind == RenamePassKind::UndoBatchRename ? std::vector<bool>(moves.size(), true)
                                                                          : kept_back_by(moves, item, pass);
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (kept[i] && i != item) pass.kept_back[i] = true;
  for (std::size_t t = 0; t < steps.size(); ++t) {
    if (!kept[steps[t].item]) continue;
    char& state = pass.states[t];
    if (state == STEP_PENDING) state = STEP_DROPPED;
    else if (state == STEP_DONE) state = STEP_PUT_BACK;
    plan.mark(t, state);
  }
  for (std::size_t t = k; t-- > 0;) {
    if (pass.states[t] != STEP_PUT_BACK) continue;
    if (const int back = rename_no_replace(steps[t].to, steps[t].from); back != 0) {
      pass.refusals.back().put_back = false;
      pass.put_back_failed = true;
      return;
    }
    plan.mark(t, pass.states[t] = STEP_DROPPED);
  }
}

RenamePassOutcome outcome_of(const std::vector<RenameMove>& moves, const std::vector<RenameStep>& steps,
                             PassState pass) {
  RenamePassOutcome out;
  out.renamed.assign(moves.size(), true);
  for (std::size_t t = 0; t < steps.size(); ++t)
    if (pass.states[t] != STEP_DONE) out.renamed[steps[t].item] = false;
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (moves[i].from == moves[i].to) out.renamed[i] = false;
  std::unordered_set<std::string> refused;
  for (const RenameRefusal& refusal : pass.refusals) refused.insert(refusal.path);
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (refused.contains(moves[i].from)) pass.kept_back[i] = false;
  out.refusals = std::move(pass.refusals);
  out.kept_back = std::move(pass.kept_back);
  return out;
}

// The steps whose renames stand. Steps go one at a time, so only the one in hand at a kill may
// have been made, or put back, before its note: the disk tells.
std::vector<char> states_in_effect(const ReadPlan& plan, const PlanFile& file) {
  std::vector<char> states = plan.states;
  Listings listings;
  const auto at = [&](const std::string& path, std::size_t t) {
    return is_item(path, plan.items[plan.steps[t].item], listings);
  };
  for (std::size_t t = states.size(); t-- > 0;)
    if (states[t] == STEP_PUT_BACK) {
      if (at(plan.steps[t].from, t) && !at(plan.steps[t].to, t)) file.mark(t, states[t] = STEP_DROPPED);
      break;
    }
  for (std::size_t t = 0; t < states.size(); ++t)
    if (states[t] == STEP_PENDING) {
      if (at(plan.steps[t].to, t) && !at(plan.steps[t].from, t)) file.mark(t, states[t] = STEP_DONE);
      break;
    }
  return states;
}

// Back: every rename that stands is put back, newest first. Forward: the ones being put back
// with a refused item go back, then the steps still to come are made.
std::vector<Move> rolled_back(const ReadPlan& plan, const std::vector<char>& states) {
  std::vector<Move> moves;
  for (std::size_t t = states.size(); t-- > 0;)
    if (states[t] == STEP_DONE || states[t] == STEP_PUT_BACK)
      moves.push_back({t, plan.steps[t].to, plan.steps[t].from, plan.steps[t].item, STEP_DROPPED});
  return moves;
}
std::vector<Move> finished(const ReadPlan& plan, const std::vector<char>& states) {
  std::vector<Move> moves;
  for (std::size_t t = states.size(); t-- > 0;)
    if (states[t] == STEP_PUT_BACK)
      moves.push_back({t, plan.steps[t].to, plan.steps[t].from, plan.steps[t].item, STEP_DROPPED});
  for (std::size_t t = 0; t < states.size(); ++t)
    if (states[t] == STEP_PENDING) moves.push_back({t, plan.steps[t].from, plan.steps[t].to, plan.steps[t].item, STEP_DONE});
  return moves;
}

RecoveredPass recover(const ReadPlan& plan, PlanFile file) {
  RecoveredPass out;
  out.kind = plan.kind;
  const std::vector<char> states = states_in_effect(plan, file);
  std::unordered_set<std::size_t> moved;
  for (std::size_t t = 0; t < states.size(); ++t)
    if (states[t] == STEP_DONE || states[t] == STEP_PUT_BACK) moved.insert(plan.steps[t].item);
  out.moved_items = moved.size();
  // Back first: every name it returns to was left by this very pass. Nothing moves unless
  // every move of the way chosen can be made.
  std::vector<Move> moves = rolled_back(plan, states);
  if (const std::optional<std::string> back_blocked = blocked(moves, plan.items)) {
    moves = finished(plan, states);
    if (blocked(moves, plan.items)) {
      out.stuck = RenameRefusal{*back_blocked,
                                tr("another item holds the name, or the item there is not the one renamed",
                                   "un autre element a ce nom, ou l'element present n'est pas celui renomme"),
                                false};
      return out;
    }
    out.finished = true;
  }
  for (const Move& move : moves) {
    if (const int error = rename_no_replace(move.from, move.to); error != 0) {
      out.stuck = RenameRefusal{move.from, os_error_text(error), false};
      return out;
    }
    file.mark(move.step, move.state_after);
  }
  file.remove();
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

// The plan's own file, its lock taken without waiting (or refused by the disk: `lock` says);
// none while another process holds it or once the name no longer leads to the file opened (its
// pass ended meanwhile).
int take_unheld(const std::string& path, LockAnswer& lock) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat held {}, named {};
  lock = try_lock(fd);
  if (lock == LockAnswer::Held || ::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

RenamePassOutcome run_rename_pass(RenamePassKind kind, const std::vector<RenameMove>& moves,
                                  const std::optional<std::string>& plan_folder) {
  const std::vector<RenameStep> steps = order_renames(moves, temporary_prefix(kind));
  PassState pass{std::vector<char>(steps.size(), STEP_PENDING), {}, false, std::vector<bool>(moves.size())};
  if (steps.empty()) return outcome_of(moves, steps, std::move(pass));
  PlanFile plan;
  if (plan_folder) {
    std::vector<Identity> items;
    for (const RenameMove& move : moves) items.push_back(identity_of(move.from));
    Result<PlanFile> written = write_plan(*plan_folder, kind, items, steps);
    if (!written) {
      pass.states.assign(steps.size(), STEP_DROPPED);
      pass.refusals.push_back({*plan_folder, written.error(), true});
      return outcome_of(moves, steps, std::move(pass));
    }
    plan = std::move(*written);
  }
  for (std::size_t k = 0; k < steps.size() && !pass.put_back_failed; ++k) {
    if (pass.states[k] != STEP_PENDING) continue;
    if (const int error = rename_no_replace(steps[k].from, steps[k].to); error != 0) {
      refuse(plan, moves, steps, kind, k, error, pass);
      continue;
    }
    plan.mark(k, pass.states[k] = STEP_DONE);
  }
  if (!pass.put_back_failed) plan.remove();
  return outcome_of(moves, steps, std::move(pass));
}

std::vector<RecoveredPass> recover_rename_passes(const std::string& plan_folder) {
  std::vector<RecoveredPass> recovered;
  for (const std::string& name : folder_names(plan_folder)) {
    const std::string path = join_path(plan_folder, name);
    const bool whole = name.ends_with(PLAN_SUFFIX);
    if (!whole && !name.ends_with(PART_SUFFIX)) continue;
    LockAnswer lock = LockAnswer::Held;
    const int fd = take_unheld(path, lock);
    if (fd < 0) continue;
    // Only the maker's machine may take its plan; one naming no maker (cut off before that was
    // written, or of an older kind) by its lock alone.
    const Result<std::string> text = read_whole_file(path);
    const std::optional<PlanHead> head = text ? plan_head(*text) : std::nullopt;
    if (!(head && head->maker ? run_ended(*head->maker, lock) : lock == LockAnswer::Taken)) {
      ::close(fd);
      continue;
    }
    if (!whole) {  // cut off while written, before any rename
      ::unlink(path.c_str());
      ::close(fd);
      continue;
    }
    const std::optional<ReadPlan> plan = text ? parse_plan(*text) : std::nullopt;
    PlanFile file(fd, path, plan ? plan->states_at : 0);
    if (!plan) {
      recovered.push_back({.stuck = std::nullopt, .unreadable_plan = path});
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
    if (pass.unreadable_plan)
      add(fmt::format(fmt::runtime(tr("A rename plan could not be read and was kept, nothing renamed: {}.",
                                      "Un plan de renommage illisible a ete conserve, rien n'a ete renomme : {}.")),
                      display_text(*pass.unreadable_plan)));
    else if (pass.stuck)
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
