/*
 * Runs small shell scripts as real children and checks what comes back: exit code, both outputs,
 * and whether the run was ended from outside. Time limits and cancelling are tested with scripts
 * that would sleep far longer than the test allows. The wait calculation is checked apart from any
 * child, with a fixed clock value, and the last tests cover programs that can't start and the
 * order in which tools are looked up.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>

#include "platform/launch.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::string script(const TempDir& dir, const std::string& relative, const std::string& body) {
  const fs::path path = dir.write(relative, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// A child that couldn't be started is recorded as a failure, yet the caller still gets an empty
// outcome and goes on to its own checks.
ChildOutcome run(const ChildRun& child) {
  const Result<ChildOutcome> outcome = run_child(child);
  EXPECT_TRUE(outcome) << outcome.error();
  return outcome.value_or(ChildOutcome{});
}

}  // namespace

TEST(Process, GivesTheExitCodeAndBothOutputsWithArgumentsAsTheyAre) {
  TempDir dir;
  const std::string tool = script(dir, "tool",
                                  "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n"
                                  "printf '%s|%s' \"$CHOSEN\" \"${DROPPED-unset}\" >&2\n"
                                  "cat; pwd >&2; exit 3\n");
  ScopedEnv dropped("DROPPED", "here");
  // "CHOSEN=1" sets a variable, while the bare name "DROPPED" takes one away that the parent has,
  // so the script prints "unset" for it. The last field is the working directory, which pwd prints
  // straight after: "1|unset" and "/tmp" make one line.
  const ChildOutcome out = run({.spec = {{tool, "a b", "; rm -rf $HOME", "'x'"}, {"CHOSEN=1", "DROPPED"}, "/tmp"}});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_FALSE(out.killed);
  EXPECT_EQ(out.out, "[a b][; rm -rf $HOME]['x']");  // stdin is empty: cat adds nothing
  EXPECT_EQ(out.err, "1|unset/tmp\n");
}

TEST(Process, DrainsBothPipesWhileTheChildWritesMuchToEach) {
  TempDir dir;
  // Both sizes are far above what a pipe holds. The script fills stderr first, so a parent reading
  // stdout to its end before turning to stderr would leave both sides waiting until the time-out.
  const std::string tool = script(dir, "tool", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; exit 0\n");
  const ChildOutcome out = run({.spec = {{tool}}, .timeout = 20s});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.err.size(), 3000000u);
  EXPECT_EQ(out.out.size(), 2000000u);
}

TEST(Process, TheTimeOutKillsAChildEvenAfterItClosedItsOutput) {
  TempDir dir;
  // The second script closes both outputs at once, so end of output can't be taken for the end of
  // the child; the limit must hold after it as well.
  for (const std::string body : {"printf started; sleep 30\n", "exec >&- 2>&-; sleep 30\n"}) {
    const auto start = std::chrono::steady_clock::now();
    const ChildOutcome out = run({.spec = {{script(dir, "tool", body)}}, .timeout = 200ms});
    EXPECT_TRUE(out.killed) << body;
    EXPECT_FALSE(out.exit_code);
    // The bound lies well under the 30 s sleep, so waiting the child out would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << body;
  }
}

TEST(Process, CancelKillsTheChildAndASignalIsNoExitCode) {
  TempDir dir;
  const fs::path started = dir.path() / "started";
  std::atomic<bool> cancel = false;
  bool ran = false;
  // Waits for the marker file, so cancelling hits a running child and not one still to be started.
  // The flag is set even if the marker never came, so that the run below ends either way.
  std::thread canceller([&] {
    ran = wait_until([&] { return fs::exists(started); });
    cancel = true;
  });
  const ChildOutcome cancelled =
      run({.spec = {{script(dir, "slow", ": > '" + started.string() + "'; sleep 30\n")}}, .cancel = &cancel});
  // ran is a plain bool written by the other thread, so it may be read after the join and not
  // before.
  canceller.join();
  EXPECT_TRUE(ran) << "the child never started";
  EXPECT_TRUE(cancelled.killed);
  EXPECT_FALSE(cancelled.exit_code);

  // The shell signals itself. killed stays false because it tells of a child ended by run_child,
  // not of any death by signal.
  const ChildOutcome signalled = run({.spec = {{script(dir, "self", "kill -TERM $$\n")}}});
  EXPECT_FALSE(signalled.killed);
  EXPECT_FALSE(signalled.exit_code);
}

// A wait must never outlast the deadline: one reckoned after the deadline passed (the thread
// was held up between looking at the clock and waiting) waits 0 ms, never forever.
TEST(Process, AWaitForOutputEndsByTheDeadline) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  const struct {
    const char* what;
    std::optional<Clock::time_point> deadline;
    bool cancellable;
    int wait_ms;
  } cases[] = {
      {"no limit", std::nullopt, false, -1},
      {"cancel flag only", std::nullopt, true, 50},
      {"deadline ahead", now + 1200us, false, 2},
      {"deadline nearer than the cancel period", now + 20ms, true, 20},
      {"cancel period nearer than the deadline", now + 10s, true, 50},
      {"deadline passed", now - 5ms, false, 0},
      {"deadline passed with a cancel flag", now - 5ms, true, 0},
      {"deadline beyond what poll takes", now + std::chrono::hours(24 * 365), false, std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(child_poll_wait_ms(now, c.deadline, c.cancellable), c.wait_ms) << c.what;
}

TEST(Process, AProgramThatCannotStartIsAFailure) {
  TempDir dir;
  dir.write("plain", "not a program");
  // The bare "sh" fails because run_child doesn't search PATH; that is left to find_tool.
  for (const std::string& program : {std::string("sh"), dir.str() + "/none", dir.str() + "/plain"})
    EXPECT_FALSE(run_child({.spec = {{program}}})) << program;
  EXPECT_FALSE(run_child({}));
}

TEST(Process, AToolBesideTheProgramComesBeforePath) {
  TempDir dir;
  const std::string beside = script(dir, "app/tool", "");
  const std::string on_path = script(dir, "bin/tool", "");
  script(dir, "bin/other", "");
  // A file that can't be executed must not hide the working tool of the same name in bin.
  dir.write("app/other", "not executable");
  const std::string path = "relative:" + dir.str() + "/bin";
  EXPECT_EQ(find_tool("tool", dir.str() + "/app", path), beside);
  EXPECT_EQ(find_tool("tool", dir.str() + "/none", path), on_path);
  EXPECT_EQ(find_tool("other", dir.str() + "/app", path), dir.str() + "/bin/other");
  // The file would be reached from bin by this path, but a name with folders in it is refused.
  EXPECT_FALSE(find_tool("../app/tool", dir.str() + "/bin", ""));
  // A relative folder isn't searched, just as the "relative" entry in path gives no match.
  EXPECT_FALSE(find_tool("tool", "app", ""));
}

}  // namespace bl
