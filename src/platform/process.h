// Owns: running other programs without a shell: spawning with an argv vector (stdin from
// /dev/null), draining both output pipes, the time-out and the cancel that kill the child, and
// reaping it. Does not: find a program (launch.h) or decide what its output means.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace bl {

// What to start. argv[0] is the program's absolute path: no PATH search happens.
struct ChildSpec {
  std::vector<std::string> argv = {};
  std::vector<std::string> env_changes = {};  // "NAME=value" sets, "NAME" removes, over this process's environment
  std::string working_dir = {};               // empty: this process's
};

// Where the child's output goes: a descriptor it gets as stdout / stderr, -1 to share ours.
struct ChildStreams {
  int out = -1;
  int err = -1;
};

// Starts the child and returns its pid; the caller waits for it (wait_child, kill_child or
// reap_in_background). Fails when the program cannot be started.
Result<pid_t> spawn_child(const ChildSpec& spec, ChildStreams streams = {});

// Waits for the child to end; its exit code, or nothing when a signal ended it.
std::optional<int> wait_child(pid_t pid);

struct ChildEnded {
  std::optional<int> exit_code;  // absent when a signal ended the child
};
// Without waiting: how the child ended, or none while it runs. Fails when it cannot be asked.
Result<std::optional<ChildEnded>> poll_child(pid_t pid);

// SIGKILL, then waits, so no zombie stays behind.
void kill_child(pid_t pid);

// Waits for the child on a detached thread, for programs the user goes on using.
void reap_in_background(pid_t pid);

struct ChildRun {
  ChildSpec spec = {};
  std::optional<std::chrono::milliseconds> timeout = std::nullopt;  // absent: no limit
  const std::atomic<bool>* cancel = nullptr;         // set by another thread to stop the child
};

struct ChildOutcome {
  std::optional<int> exit_code;  // absent when a signal ended the child
  bool killed = false;           // this runner killed it: time-out or cancel
  std::string out = {};
  std::string err = {};
};

// How long one wait for the child's output may last at `now`: up to the deadline (0 once it has
// passed), at most the cancel flag's polling period when there is one; -1 (no limit) without
// either.
int child_poll_wait_ms(std::chrono::steady_clock::time_point now,
                       std::optional<std::chrono::steady_clock::time_point> deadline, bool cancellable);

// Runs the child to its end with both pipes read as they fill (a child writing much to stderr
// never blocks), killing it at the time-out or on cancel.
Result<ChildOutcome> run_child(const ChildRun& run);

}  // namespace bl
