#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <random>
#include <unordered_map>

#include "ops/ops.h"
#include "fake_job.h"
#include "platform/local_fs.h"
#include "support/held_child.h"
#include "support/process.h"
#include "support/refusing_fs.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::pair<std::string, std::string>>;  // (old name, new name)

std::vector<RenameMove> moves_in(const std::string& folder, const Names& names) {
  std::vector<RenameMove> moves;
  for (const auto& [from, to] : names) moves.push_back({folder + "/" + from, folder + "/" + to});
  return moves;
}

std::size_t temporaries_in(const std::vector<RenameStep>& steps) {
  std::size_t count = 0;
  for (const RenameStep& step : steps) count += step.to.find("/.brisklane_tmp_") != std::string::npos;
  return count;
}

// Each file holds its old name: after the pass, each new name holds its old one.
TEST(RenamePass, ChainsGoInOrderAndOnlyCyclesPassThroughATemporary) {
  struct Case {
    const char* what;
    Names names;
    std::size_t temporaries;
  };
  const std::vector<Case> cases = {
      {"distinct names", {{"a", "x"}, {"b", "y"}}, 0},
      {"a chain, its head listed first", {{"a", "b"}, {"b", "c"}, {"c", "d"}}, 0},
      {"a swap", {{"a", "b"}, {"b", "a"}}, 1},
      {"a chain listed tail first", {{"t", "a"}, {"a", "b"}, {"b", "c"}, {"c", "a2"}, {"a2", "t2"}}, 0},
      {"a rotation of three", {{"a", "b"}, {"b", "c"}, {"c", "a"}}, 1},
      {"two swaps", {{"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "c"}}, 2},
      {"a change of case only", {{"notes", "NOTES"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [from, to] : c.names) dir.write(from, from);
    const std::vector<RenameMove> moves = moves_in(dir.str(), c.names);
    EXPECT_EQ(temporaries_in(order_renames(moves, ".brisklane_tmp_")), c.temporaries);
    ASSERT_TRUE(run_rename_pass(RenamePassKind::BatchRename, moves, dir.str() + "/plans").refusals.empty());
    for (const auto& [from, to] : c.names) EXPECT_EQ(read_file(dir.path() / to), from);
    EXPECT_EQ(file_tree(dir.path()).size(), c.names.size() + 1) << "only the files and the empty plan folder";
  }
}

// z → Ⅰ waits until ⅰ → y has left ⅰ, the name a case-folding disk takes for Ⅰ.
TEST(RenamePass, ARomanNumeralWaitsForItsSmallForm) {
  const std::vector<RenameMove> moves = {{"/d/z.txt", "/d/\u2160.txt"}, {"/d/\u2170.txt", "/d/y.txt"}};
  const std::vector<RenameStep> steps = order_renames(moves, ".brisklane_tmp_");
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].item, 1u);
  EXPECT_EQ(steps[1].item, 0u);
}

// An item that refuses keeps its name, named with the system's text, and so does each item whose
// new name it holds: f5 → f6 waits on f6, f7 → f5 on f5, and f5 → f6 → f7 → f5, a cycle through
// a temporary, is put back whole when f6 is immutable. The other items of a batch rename get
// their names; its undo puts back every item. An immutable file refuses as in a user's folder.
TEST(RenamePass, ARefusalKeepsBackOnlyTheItemsThatWaitOnIt) {
  struct Case {
    const char* what;
    bool immutable;
    std::string error;
  };
  for (const RenamePassKind kind : {RenamePassKind::BatchRename, RenamePassKind::UndoBatchRename})
    for (const Case& c : {Case{"a name taken outside the plan", false, "File exists"},
                          Case{"an immutable file", true, "Operation not permitted"}}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.what, kind == RenamePassKind::BatchRename ? "rename" : "undo"));
      TempDir dir;
      Names names;
      for (int i = 0; i < 10; ++i) names.emplace_back(fmt::format("f{}", i), fmt::format("g{}", i));
      names[5].second = "f6";
      names[6].second = "f7";
      names[7].second = "f5";
      for (const auto& [from, to] : names) dir.write(from, from);
      if (c.immutable) {
        if (run_process({"/usr/bin/chattr", "+i", (dir.path() / "f6").string()}).exit_code != 0)
          GTEST_SKIP() << "chattr +i refused here";
      } else {
        names[6].second = "taken";
        dir.write("taken", "taken");
      }
      const RenamePassOutcome result = run_rename_pass(kind, moves_in(dir.str(), names), dir.str() + "/plans");
      if (c.immutable) run_process({"/usr/bin/chattr", "-i", (dir.path() / "f6").string()});
      ASSERT_EQ(result.refusals.size(), 1u);
      EXPECT_EQ(result.refusals[0].path, dir.str() + "/f6");
      EXPECT_NE(result.refusals[0].error.find(c.error), std::string::npos) << result.refusals[0].error;
      EXPECT_TRUE(result.refusals[0].put_back);
      const bool all_or_none = kind == RenamePassKind::UndoBatchRename;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const bool waits_on_f6 = i >= 5 && i <= 7;
        EXPECT_EQ(result.renamed[i], !all_or_none && !waits_on_f6) << names[i].first;
        EXPECT_EQ(result.kept_back[i], (all_or_none || waits_on_f6) && i != 6) << names[i].first;
        const std::string& name = result.renamed[i] ? names[i].second : names[i].first;
        EXPECT_EQ(read_file(dir.path() / name), names[i].first);
      }
      EXPECT_EQ(file_tree(dir.path()).size(), names.size() + 1 + !c.immutable) << "no temporary left";
      EXPECT_TRUE(fs::is_empty(dir.path() / "plans"));
    }
}

TEST(RenamePass, APlanThatCannotBeWrittenRenamesNothing) {
  TempDir dir;
  dir.write("a", "a");
  dir.write("plans", "a file where the folder must be");
  const RenamePassOutcome result =
      run_rename_pass(RenamePassKind::BatchRename, moves_in(dir.str(), {{"a", "b"}}), dir.str() + "/plans");
  ASSERT_EQ(result.refusals.size(), 1u);
  EXPECT_EQ(result.renamed, std::vector<bool>{false});
  EXPECT_TRUE(fs::exists(dir.path() / "a"));
  EXPECT_FALSE(fs::exists(dir.path() / "b"));
}

// The files of a kill round: half rotate among themselves (one long cycle through a temporary),
// the others take fresh names, as a batch rename of numbered photos does.
Names round_names(std::size_t count) {
  Names names;
  const std::size_t rotating = count / 2;
  for (std::size_t i = 0; i < rotating; ++i)
    names.emplace_back(fmt::format("r{:04}", i), fmt::format("r{:04}", (i + 1) % rotating));
  for (std::size_t i = rotating; i < count; ++i)
    names.emplace_back(fmt::format("img_{:04}.jpg", i), fmt::format("holiday_{:04}.jpg", i));
  return names;
}

// Plain system calls: a thousand files per round, thirty rounds, under the sanitizers.
void write_small(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}
void write_small_over(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}
std::string read_small(const std::string& path) {
  char buffer[256];
  const int fd = ::open(path.c_str(), O_RDONLY);
  const ssize_t n = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
  if (fd >= 0) ::close(fd);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// The state bytes a plan ends with, one per step: how many renames it notes as made.
std::size_t renames_noted(const std::string& plans, std::size_t steps, int& plan_fd) {
  if (plan_fd < 0 && fs::exists(plans))
    for (const auto& plan : fs::directory_iterator(plans))
      if (plan.path().extension() == ".plan") plan_fd = ::open(plan.path().c_str(), O_RDONLY);
  std::string tail(steps, '.');
  struct stat st {};
  if (plan_fd < 0 || ::fstat(plan_fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < steps) return 0;
  if (::pread(plan_fd, tail.data(), steps, st.st_size - static_cast<off_t>(steps)) != static_cast<ssize_t>(steps))
    return 0;
  return static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '+'));
}

// Runs the real pass in a child and kills it (kill -9) once its plan notes `kill_after` renames,
// unless it ends first. Whether its plan was left behind. `host`: the child runs as that machine.
bool pass_killed_after(RenamePassKind kind, const std::vector<RenameMove>& moves, const std::string& plans,
                       std::size_t steps, std::size_t kill_after, const std::string& host = {}) {
  int ready[2];
  if (::pipe(ready) != 0) ADD_FAILURE() << "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    if (!host.empty() && !become_machine(host)) ::_exit(1);
    (void)::write(ready[1], "x", 1);
    (void)run_rename_pass(kind, moves, plans);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  (void)::read(ready[0], &byte, 1);
  ::close(ready[0]);
  int plan_fd = -1;
  int status = 0;
  bool ended = false;
  while (!ended && renames_noted(plans, steps, plan_fd) < kill_after) ended = ::waitpid(child, &status, WNOHANG) == child;
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  if (plan_fd >= 0) ::close(plan_fd);
  return fs::exists(plans) && !fs::is_empty(plans);
}

struct KillRounds {
  int killed_mid_pass = 0;  // rounds whose plan was still there after the kill, files moved
  int stray_names = 0;      // files found under a name neither old nor new, over all rounds
  int lost_files = 0;
  int rolled_back = 0;
  int finished = 0;
};

// Refusing: the pass meets a name taken outside it (a stranger's file on one new name) and, where
// chattr works, an immutable file in the middle of its cycle.
enum class Refusing : std::uint8_t { None, Some };

// Kills the real pass at a random moment of each round, then recovers as start-up does and
// counts what stands under a name nobody chose. UndoBatchRename: the pass is the undo.
KillRounds kill_rounds(RenamePassKind kind, std::size_t files, int rounds, Refusing refusing = Refusing::None) {
  KillRounds out;
  std::mt19937 random(std::random_device{}());
  const Names names = round_names(files);
  const std::unordered_map<std::string, std::string> new_name_of(names.begin(), names.end());
  const bool undo = kind == RenamePassKind::UndoBatchRename;
  const std::string stranger = names.back().second;
  const std::string immutable = names[files / 4].first;
  for (int round = 0; round < rounds; ++round) {
    TempDir dir;
    const std::string plans = dir.str() + "/plans";
    // Each file holds the name the user gave it first; the undo starts from the new names.
    for (const auto& [from, to] : names) write_small(dir.str() + "/" + (undo ? to : from), from);
    bool chattr = false;
    if (refusing == Refusing::Some) {
      write_small(dir.str() + "/" + stranger, "a stranger");
      chattr = run_process({"/usr/bin/chattr", "+i", dir.str() + "/" + immutable}).exit_code == 0;
    }
    std::vector<RenameMove> moves;
    for (const auto& [from, to] : names)
      moves.push_back(undo ? RenameMove{dir.str() + "/" + to, dir.str() + "/" + from}
                           : RenameMove{dir.str() + "/" + from, dir.str() + "/" + to});
    // One temporary makes it files + 1 steps.
    const std::size_t steps = files + 1;
    const std::size_t kill_after = std::uniform_int_distribution<std::size_t>(0, steps - 1)(random);
    out.killed_mid_pass += pass_killed_after(kind, moves, plans, steps, kill_after);
    for (const RecoveredPass& pass : recover_rename_passes(plans)) {
      EXPECT_FALSE(pass.stuck);
      EXPECT_FALSE(pass.unreadable_plan);
      (pass.finished ? out.finished : out.rolled_back) += pass.moved_items > 0;
    }
    if (chattr) run_process({"/usr/bin/chattr", "-i", dir.str() + "/" + immutable});
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      const std::string content = read_small(entry.path().string());
      if (name == "plans") continue;
      if (content == "a stranger") {
        EXPECT_EQ(name, stranger);
        continue;
      }
      ++found;
      // `content` is the file's first name; its other chosen name is its new one.
      const auto chosen = new_name_of.find(content);
      if (chosen == new_name_of.end() || (name != content && name != chosen->second)) ++out.stray_names;
    }
    out.lost_files += static_cast<int>(names.size()) - static_cast<int>(found);
    EXPECT_TRUE(!fs::exists(plans) || fs::is_empty(plans)) << "a recovered plan is removed";
  }
  return out;
}

// kill -9 at random moments of a batch rename of 1,000 files and of its undo, and of a batch
// rename that some items refuse: after the recovery of the next start every file stands under
// its old or its new name.
TEST(RenamePass, AKillAtAnyMomentLeavesNoNameNobodyChose) {
  struct Case {
    const char* what;
    RenamePassKind kind;
    Refusing refusing;
  };
  for (const Case& c : {Case{"batch rename", RenamePassKind::BatchRename, Refusing::None},
                        Case{"its undo", RenamePassKind::UndoBatchRename, Refusing::None},
                        Case{"batch rename with refusals", RenamePassKind::BatchRename, Refusing::Some}}) {
    SCOPED_TRACE(c.what);
    const KillRounds rounds = kill_rounds(c.kind, 1000, 30, c.refusing);
    EXPECT_EQ(rounds.stray_names, 0);
    EXPECT_EQ(rounds.lost_files, 0);
    EXPECT_GT(rounds.killed_mid_pass, 0) << "the kills must land during the pass";
    std::printf("%s: 30 kill rounds, %d mid-pass, %d rolled back, %d finished, %d stray names, %d lost\n", c.what,
                rounds.killed_mid_pass, rounds.rolled_back, rounds.finished, rounds.stray_names, rounds.lost_files);
  }
}

// After a kill, recovery moves only the items the plan recorded, and only when the whole way
// can be gone: a file the user saved under an item's old name stays, the pass is finished
// instead of half rolled back. A plan cut by one byte or with one flipped bit is kept and named,
// and nothing moves.
TEST(RenamePass, AfterAKillRecoveryMovesOnlyWhatThePlanRecorded) {
  ScopedLang english(1);
  const Names names = round_names(400);  // 200 fresh names go first, then the rotation
  enum class Change : std::uint8_t { SavedUnderAnOldName, CutByOneByte, FlippedBit, FlippedStateBit };
  for (const Change change : {Change::SavedUnderAnOldName, Change::CutByOneByte, Change::FlippedBit,
                              Change::FlippedStateBit}) {
    SCOPED_TRACE(static_cast<int>(change));
    TempDir dir;
    const std::string plans = dir.str() + "/plans";
    bool killed = false;
    for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
      fs::remove_all(dir.path());
      fs::create_directories(dir.path());
      for (const auto& [from, to] : names) write_small(dir.str() + "/" + from, from);
      killed = pass_killed_after(RenamePassKind::BatchRename, moves_in(dir.str(), names), plans, 401, 100);
    }
    ASSERT_TRUE(killed) << "the pass always ended before the kill";
    const std::string plan = fs::directory_iterator(plans)->path().string();
    const std::string first = dir.str() + "/" + names[200].first;  // renamed before the kill
    ASSERT_FALSE(fs::exists(first));
    std::string text = read_file(plan);
    switch (change) {
      case Change::SavedUnderAnOldName: write_small(first, "saved later"); break;
      case Change::CutByOneByte: text.pop_back(); break;
      case Change::FlippedBit: text[text.size() / 2] ^= 0x10; break;
      case Change::FlippedStateBit: text.back() ^= 0x01; break;
    }
    if (change != Change::SavedUnderAnOldName) write_small_over(plan, text);
    const auto before = file_tree(dir.path());
    const std::vector<RecoveredPass> recovered = recover_rename_passes(plans);
    ASSERT_EQ(recovered.size(), 1u);
    if (change == Change::SavedUnderAnOldName) {
      EXPECT_TRUE(recovered[0].finished);
      EXPECT_FALSE(recovered[0].stuck);
      EXPECT_EQ(read_file(first), "saved later");
      for (const auto& [from, to] : names) EXPECT_EQ(read_file(dir.path() / to), from);
      EXPECT_TRUE(fs::is_empty(plans));
      EXPECT_TRUE(recovered_passes_text(recovered).starts_with("An interrupted batch rename was finished: "))
          << recovered_passes_text(recovered);
      continue;
    }
    EXPECT_EQ(recovered[0].unreadable_plan, plan);
    EXPECT_EQ(file_tree(dir.path()), before) << "nothing renamed, the plan kept";
    EXPECT_EQ(recovered_passes_text(recovered),
              "A rename plan could not be read and was kept, nothing renamed: " + plan + ".");
  }
}

// Another instance's start-up runs while passes come and go: a plan is locked before it takes
// its name, so it never finds one it may take.
TEST(RenamePass, AStartUpMeanwhileNeverFindsAPlanOfARunningPassFree) {
  TempDir dir;
  dir.write("a", "a");
  dir.write("b", "b");
  const std::string plans = dir.str() + "/plans";
  const pid_t child = ::fork();
  if (child == 0) {
    for (int i = 0; i < 400; ++i)
      if (!run_rename_pass(RenamePassKind::BatchRename, moves_in(dir.str(), {{"a", "b"}, {"b", "a"}}), plans)
               .refusals.empty())
        ::_exit(1);
    ::_exit(0);
  }
  int free_plans = 0, status = 0;
  while (::waitpid(child, &status, WNOHANG) != child) {
    if (!fs::exists(plans)) continue;
    for (const std::string& name : folder_names(plans)) {
      if (!name.ends_with(".plan")) continue;  // a plan being written is not one yet
      const int fd = ::open((plans + "/" + name).c_str(), O_RDONLY);
      struct stat st {};
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) ++free_plans;
      if (fd >= 0) ::close(fd);
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(free_plans, 0);
  EXPECT_EQ(read_file(dir.path() / "a"), "a") << "an even number of swaps";
}

// A plan held by a running pass (another instance of the program) is not touched.
TEST(RenamePass, RecoveryLeavesAPlanOfARunningPassAlone) {
  TempDir dir;
  dir.mkdir("plans");
  const std::string plan = (dir.path() / "plans" / "held.plan").string();
  dir.write("plans/held.plan", "brisklane rename plan 1\n");
  const int fd = ::open(plan.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    (void)recover_rename_passes(dir.str() + "/plans");
    ::_exit(fs::exists(plan) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(recover_rename_passes(dir.str() + "/plans")[0].unreadable_plan) << "once free, it is looked at";
  EXPECT_TRUE(fs::exists(plan)) << "a plan that cannot be read is kept";
}

TEST(RenamePass, TheStatusLineSaysWhatStartUpDid) {
  ScopedLang english(1);
  const std::vector<RecoveredPass> passes = {
      {RenamePassKind::BatchRename, false, 3, std::nullopt},
      {RenamePassKind::UndoBatchRename, true, 2, std::nullopt},
      {RenamePassKind::BatchRename, false, 0, std::nullopt},
      {RenamePassKind::BatchRename, false, 1, RenameRefusal{"/d/.brisklane_tmp_4", "Input/output error", false}},
  };
  EXPECT_EQ(recovered_passes_text(passes),
            "An interrupted batch rename was rolled back: 3 file(s) have their former names again. "
            "An interrupted undo of a batch rename was finished: 2 file(s) have their former names again. "
            "An interrupted batch rename could not be put right: /d/.brisklane_tmp_4 : Input/output error (tried "
            "again at the next start).");
  EXPECT_EQ(recovered_passes_text({passes[2]}), "") << "nothing had moved";
}

// A pass killed midway on `disk`, its files in `files`: 200 fresh names, then a rotation through
// a temporary, killed after 100 renames. False when the pass always ended before the kill.
bool killed_pass_on(const fs::path& files, const std::string& plans, const Names& names, const std::string& host = {}) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    fs::remove_all(files);
    fs::remove_all(plans);
    fs::create_directories(files);
    for (const auto& [from, to] : names) write_small((files / from).string(), from);
    if (pass_killed_after(RenamePassKind::BatchRename, moves_in(files.string(), names), plans, 401, 100, host))
      return true;
  }
  return false;
}

// Every file under its old name again, and nothing else in the folder.
void expect_rolled_back(const fs::path& files, const Names& names) {
  std::map<std::string, std::string> expected;
  for (const auto& [from, to] : names) expected[from] = from;
  EXPECT_EQ(file_tree(files), expected);
}

// A HOME on a disk that refuses every lock: the plan names its machine and process, and the
// next start puts a killed pass right.
TEST(RenamePass, OnADiskThatRefusesLocksAKilledPassIsPutRight) {
  ScopedLang english(1);
  TempDir dir;
  const RefusingFs home(dir, {.refuse_locks = true});
  if (!home.mounted()) GTEST_SKIP() << home.skip_reason;
  const Names names = round_names(400);
  const std::string plans = (home.path() / "plans").string();
  ASSERT_TRUE(killed_pass_on(home.path() / "files", plans, names)) << "the pass always ended before the kill";
  const std::vector<RecoveredPass> recovered = recover_rename_passes(plans);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_FALSE(recovered[0].stuck);
  EXPECT_FALSE(recovered[0].finished);
  EXPECT_TRUE(recovered_passes_text(recovered).starts_with("An interrupted batch rename was rolled back: "));
  expect_rolled_back(home.path() / "files", names);
  EXPECT_TRUE(fs::is_empty(plans));
}

// Two machines share the HOME through mounts whose locks each keeps alone: a start on one
// leaves the other's plan, whose pass it cannot know ended, to that machine's start.
TEST(RenamePass, APlanIsPutRightOnlyByTheMachineThatMadeIt) {
  TempDir dir;
  const RefusingFs here(dir.path() / "shared", dir.path() / "here");
  const RefusingFs there(dir.path() / "shared", dir.path() / "there");
  if (!here.mounted() || !there.mounted()) GTEST_SKIP() << here.skip_reason << there.skip_reason;
  const Names names = round_names(400);
  ASSERT_TRUE(killed_pass_on(there.path() / "files", (there.path() / "plans").string(), names, "there"));
  const auto before = file_tree(here.path() / "files");
  EXPECT_TRUE(recover_rename_passes((here.path() / "plans").string()).empty());
  EXPECT_EQ(file_tree(here.path() / "files"), before);
  EXPECT_FALSE(fs::is_empty(here.path() / "plans"));
  const pid_t start_there = fork_running([&] {
    if (!become_machine("there")) ::_exit(1);
    const std::vector<RecoveredPass> recovered = recover_rename_passes((there.path() / "plans").string());
    ::_exit(recovered.size() == 1 && !recovered[0].stuck ? 0 : 1);
  });
  int status = 0;
  ASSERT_EQ(::waitpid(start_there, &status, 0), start_there);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  expect_rolled_back(here.path() / "files", names);
  EXPECT_TRUE(fs::is_empty(here.path() / "plans"));
}

}  // namespace
}  // namespace bl
