/*
 * Starts child programs with posix_spawn and collects their output and exit code. run_child is the
 * full path: it makes two pipes, spawns, reads both until they end, then waits for the child, with
 * a time-out and a cancel flag looked at all along. The smaller calls serve callers that hold a
 * pid themselves. A pid must be waited for exactly once: after that the system may give the number
 * to another process, so it must not be polled or killed again.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <thread>

#include "core/os_error.h"
#include "core/thread.h"

extern char** environ;

namespace bl {

namespace {

using Clock = std::chrono::steady_clock;

// How often a run without output looks at its cancel flag.
constexpr int CANCEL_POLL_MS = 50;
// How often a child that closed its output is looked at until its time-out.
constexpr int REAP_POLL_MS = 5;

bool stop_now(const ChildRun& run, const std::optional<Clock::time_point>& deadline) {
  return (run.cancel && run.cancel->load()) || (deadline && Clock::now() >= *deadline);
}

// "NAME=value" sets a variable, "NAME=" sets it empty and a bare "NAME" removes it. Only the first
// '=' splits, so a value may hold more of them.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  for (const auto& change : changes) {
    const auto eq = change.find('=');
    if (eq == std::string::npos) env.erase(change);
    else env[change.substr(0, eq)] = change.substr(eq + 1);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged. The null at the end
// is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The -1 makes a second close harmless, and poll skips an entry whose descriptor is negative.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there; false once the pipe is at its end.
bool drain(int fd, std::string& sink) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) sink.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

}  // namespace

Result<pid_t> spawn_child(const ChildSpec& spec, ChildStreams streams) {
  // posix_spawn does not search PATH, so the program has to be named in full.
  if (spec.argv.empty() || !spec.argv[0].starts_with('/')) return fail("not an absolute program path");
  std::vector<std::string> env_text = environment_with(spec.env_changes);
  std::vector<std::string> args_text = spec.argv;
  std::vector<char*> envp = pointers(env_text);
  std::vector<char*> args = pointers(args_text);

  // The actions run in the child, in the order added. dup2 clears close-on-exec on its copies, so
  // 1 and 2 stay open in the new program while the O_CLOEXEC pipe ends close by themselves.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input gets end of file at once instead of taking the program's own
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams.out >= 0) posix_spawn_file_actions_adddup2(&actions, streams.out, 1);
  if (streams.err >= 0) posix_spawn_file_actions_adddup2(&actions, streams.err, 2);
  if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so rc is what gets reported, not errno.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(spec.argv[0] + ": " + os_error_text(rc));
  return pid;
}

// None stands for a child ended by a signal as well as for a wait that failed.
std::optional<int> wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// Three answers: a failure, an empty optional while the child runs, or a ChildEnded, whose code is
// none after a signal. ChildEnded also means the child has been reaped.
Result<std::optional<ChildEnded>> poll_child(pid_t pid) {
  int status = 0;
  pid_t ended = 0;
  do ended = ::waitpid(pid, &status, WNOHANG);
  while (ended < 0 && errno == EINTR);
  if (ended < 0) return fail(os_error_text(errno));
  if (ended == 0) return std::optional<ChildEnded>{};
  return std::optional<ChildEnded>{ChildEnded{WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt}};
}

// The wait after the kill removes the zombie; it is short, since SIGKILL cannot be caught or
// ignored.
void kill_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  wait_child(pid);
}

// The new thread takes over the wait for this pid, so the caller must not wait for it as well.
void reap_in_background(pid_t pid) {
  spawn_detached([pid] { wait_child(pid); });
}

// Cancellable with 200 ms left gives min(50, 200) = 50, with 20 ms left 20. With neither a
// deadline nor a cancel flag the result is -1, poll's wait without end.
int child_poll_wait_ms(Clock::time_point now, std::optional<Clock::time_point> deadline, bool cancellable) {
  const int cancel_ms = cancellable ? CANCEL_POLL_MS : -1;
  if (!deadline) return cancel_ms;
  // The deadline may have passed since it was last looked at: then no wait, never poll's -1.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
  // Rounding up makes 0.4 ms left a wait of 1 ms rather than a busy loop on 0; the clamp keeps a
  // far deadline within int.
  const int deadline_ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
  return cancel_ms < 0 ? deadline_ms : std::min(cancel_ms, deadline_ms);
}

Result<ChildOutcome> run_child(const ChildRun& run) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Saved first, because the closes below may change errno.
    const int error = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return fail(os_error_text(error));
  }
  const Result<pid_t> pid = spawn_child(run.spec, {out_pipe[1], err_pipe[1]});
  // The parent must drop its write ends: while it held them, the pipes would never come to their
  // end.
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (!pid) {
    close_fd(out_pipe[0]);
    close_fd(err_pipe[0]);
    return std::unexpected(pid.error());
  }

  ChildOutcome outcome;
  const std::optional<Clock::time_point> deadline =
      run.timeout ? std::optional(Clock::now() + *run.timeout) : std::nullopt;
  // Both pipes are polled together, since a child blocked on a full error pipe would never finish
  // its output. From here on the read ends are closed through `fds`, and out_pipe[0] and
  // err_pipe[0] are not used again.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open_count = 2;
  while (open_count > 0) {
    outcome.killed = stop_now(run, deadline);
    if (outcome.killed) break;
    const int ready = ::poll(fds, 2, child_poll_wait_ms(Clock::now(), deadline, run.cancel != nullptr));
    if (ready < 0 && errno != EINTR) break;
    // After a time-out or an interrupted poll there is nothing to read, and the loop goes back to
    // the stop check.
    for (int i = 0; i < 2 && ready > 0; ++i) {
      // POLLHUP can come while data is still in the pipe, so the end is taken from drain, not from
      // the flag.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!drain(fds[i].fd, *sinks[i])) {
        close_fd(fds[i].fd);
        --open_count;
      }
    }
  }
  close_fd(fds[0].fd);
  close_fd(fds[1].fd);
  // With nothing that could stop the run, a blocking wait does and no polling is needed.
  if (!outcome.killed && !deadline && !run.cancel) {
    outcome.exit_code = wait_child(*pid);
    return outcome;
  }
  // A child may close its output and go on running: the time-out and cancel still hold.
  while (!outcome.killed) {
    int status = 0;
    const pid_t ended = ::waitpid(*pid, &status, WNOHANG);
    if (ended == *pid) {
      if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
      return outcome;
    }
    if (ended < 0 && errno != EINTR) return outcome;
    // Checked after waitpid, so a child that ended right at the deadline still gives its own exit
    // code.
    outcome.killed = stop_now(run, deadline);
    if (!outcome.killed) std::this_thread::sleep_for(std::chrono::milliseconds(REAP_POLL_MS));
  }
  // Reached only when stopped and not yet reaped, so the pid is still this child's. Output read so
  // far stays in the outcome.
  kill_child(*pid);
  return outcome;
}

}  // namespace bl
