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
#include "support/process.h"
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
    ASSERT_TRUE(run_rename_pass(RenamePassKind::BatchRename, moves, dir.str() + "/plans"));
    for (const auto& [from, to] : c.names) EXPECT_EQ(read_file(dir.path() / to), from);
    EXPECT_EQ(file_tree(dir.path()).size(), c.names.size() + 1) << "only the files and the empty plan folder";
  }
}

// A refusal part way puts back every item already moved, temporaries included, and names the
// item that refused; an immutable file refuses as it would in a user's folder.
TEST(RenamePass, ARefusalPutsBackWhatMovedAndNamesTheItem) {
  struct Case {
    const char* what;
    bool immutable;
    std::string error;
  };
  for (const Case& c : {Case{"a name taken outside the plan", false, "File exists"},
                        Case{"an immutable file", true, "Operation not permitted"}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Names names;  // f5 → f6 → f7 → f5 is a cycle, renamed last through a temporary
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
    const auto before = file_tree(dir.path());
    const RenamePassResult result =
        run_rename_pass(RenamePassKind::BatchRename, moves_in(dir.str(), names), dir.str() + "/plans");
    if (c.immutable) run_process({"/usr/bin/chattr", "-i", (dir.path() / "f6").string()});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().path, dir.str() + "/f6");
    EXPECT_NE(result.error().error.find(c.error), std::string::npos) << result.error().error;
    EXPECT_TRUE(result.error().put_back);
    auto after = file_tree(dir.path());
    after.erase("plans");
    auto expected = before;
    expected.erase("plans");
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(fs::is_empty(dir.path() / "plans"));
  }
}

TEST(RenamePass, APlanThatCannotBeWrittenRenamesNothing) {
  TempDir dir;
  dir.write("a", "a");
  dir.write("plans", "a file where the folder must be");
  const RenamePassResult result =
      run_rename_pass(RenamePassKind::BatchRename, moves_in(dir.str(), {{"a", "b"}}), dir.str() + "/plans");
  ASSERT_FALSE(result);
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
std::string read_small(const std::string& path) {
  char buffer[256];
  const int fd = ::open(path.c_str(), O_RDONLY);
  const ssize_t n = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer);
  if (fd >= 0) ::close(fd);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

struct KillRounds {
  int killed_mid_pass = 0;  // rounds whose plan was still there after the kill, files moved
  int stray_names = 0;      // files found under a name neither old nor new, over all rounds
  int lost_files = 0;
  int rolled_back = 0;
  int finished = 0;
};

// Runs the real pass in a child, kills it at a random moment, then recovers as start-up does and
// counts what stands under a name nobody chose. `undo`: the pass is the undo of the renames.
KillRounds kill_rounds(RenamePassKind kind, std::size_t files, int rounds) {
  KillRounds out;
  std::mt19937 random(std::random_device{}());
  const Names names = round_names(files);
  const std::unordered_map<std::string, std::string> new_name_of(names.begin(), names.end());
  for (int round = 0; round < rounds; ++round) {
    TempDir dir;
    const std::string plans = dir.str() + "/plans";
    const bool undo = kind == RenamePassKind::UndoBatchRename;
    // Each file holds the name the user gave it first; the undo starts from the new names.
    for (const auto& [from, to] : names) write_small(dir.str() + "/" + (undo ? to : from), from);
    std::vector<RenameMove> moves;
    for (const auto& [from, to] : names)
      moves.push_back(undo ? RenameMove{dir.str() + "/" + to, dir.str() + "/" + from}
                           : RenameMove{dir.str() + "/" + from, dir.str() + "/" + to});
    int ready[2];
    if (::pipe(ready) != 0) ADD_FAILURE() << "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      (void)::write(ready[1], "x", 1);
      (void)run_rename_pass(kind, moves, plans);
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
    // Killed once the pass has made a random number of its renames, as its plan notes them
    // (one progress byte per step at the plan's end; one temporary makes it files + 1 steps).
    const std::size_t steps = files + 1;
    const std::size_t kill_after = std::uniform_int_distribution<std::size_t>(0, steps - 1)(random);
    int plan_fd = -1;
    std::string tail(steps, '.');
    const auto renames_done = [&]() -> std::size_t {
      if (plan_fd < 0 && fs::exists(plans))
        for (const auto& plan : fs::directory_iterator(plans)) plan_fd = ::open(plan.path().c_str(), O_RDONLY);
      struct stat st {};
      if (plan_fd < 0 || ::fstat(plan_fd, &st) != 0 || static_cast<std::size_t>(st.st_size) < steps) return 0;
      if (::pread(plan_fd, tail.data(), steps, st.st_size - static_cast<off_t>(steps)) != static_cast<ssize_t>(steps))
        return 0;
      return static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '+'));
    };
    int status = 0;
    bool ended = false;
    while (!ended && renames_done() < kill_after) ended = ::waitpid(child, &status, WNOHANG) == child;
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    if (plan_fd >= 0) ::close(plan_fd);
    out.killed_mid_pass += fs::exists(plans) && !fs::is_empty(plans);
    for (const RecoveredPass& pass : recover_rename_passes(plans)) {
      EXPECT_FALSE(pass.stuck);
      (pass.finished ? out.finished : out.rolled_back) += pass.moved_items > 0;
    }
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "plans") continue;
      ++found;
      const std::string content = read_small(entry.path().string());
      // `content` is the file's first name; its other chosen name is its new one.
      const auto chosen = new_name_of.find(content);
      if (chosen == new_name_of.end() || (name != content && name != chosen->second)) ++out.stray_names;
    }
    out.lost_files += static_cast<int>(names.size()) - static_cast<int>(found);
    EXPECT_TRUE(!fs::exists(plans) || fs::is_empty(plans)) << "a recovered plan is removed";
  }
  return out;
}

// kill -9 at random moments of a batch rename of 1,000 files and of its undo: after the
// recovery of the next start every file stands under its old or its new name.
TEST(RenamePass, AKillAtAnyMomentLeavesNoNameNobodyChose) {
  for (const RenamePassKind kind : {RenamePassKind::BatchRename, RenamePassKind::UndoBatchRename}) {
    const KillRounds rounds = kill_rounds(kind, 1000, 30);
    SCOPED_TRACE(kind == RenamePassKind::BatchRename ? "batch rename" : "its undo");
    EXPECT_EQ(rounds.stray_names, 0);
    EXPECT_EQ(rounds.lost_files, 0);
    EXPECT_GT(rounds.killed_mid_pass, 0) << "the kills must land during the pass";
    std::printf("%s: 30 kill rounds, %d mid-pass, %d rolled back, %d finished, %d stray names, %d lost\n",
                kind == RenamePassKind::BatchRename ? "batch rename" : "undo", rounds.killed_mid_pass,
                rounds.rolled_back, rounds.finished, rounds.stray_names, rounds.lost_files);
  }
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
  recover_rename_passes(dir.str() + "/plans");
  EXPECT_FALSE(fs::exists(plan)) << "a plan cut off while written is dropped once free";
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

}  // namespace
}  // namespace bl
