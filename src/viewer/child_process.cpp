// A private runner for the one child this library starts (ffmpeg for a video frame).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"
#include "viewer/internal.h"

extern char** environ;

namespace bl {

// Returns what the child wrote to standard output, and only if it exited with status 0. Output of
// exactly max_bytes is still accepted.
Result<std::string> run_for_output(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                   std::size_t max_bytes) {
  if (argv.empty() || !argv[0].starts_with('/')) return fail("program path must be absolute");
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 below gives it a plain copy as
  // descriptor 1.
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  std::vector<char*> args;
  // The pointers borrow from argv, which must stay unchanged until the spawn returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  // The parent's write end must go as well, or read would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawn returns the error number itself, so rc is used and not errno.
  if (rc != 0) {
    ::close(out[0]);
    return fail(argv[0] + ": " + os_error_text(rc));
  }

  std::string output;
  std::optional<std::string> problem;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // This check also keeps a negative timeout, which means waiting forever, away from poll.
    if (left.count() <= 0) {
      problem = argv[0] + ": timed out";
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // An expired poll goes back to the top, where the deadline check reports it.
    if (ready <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(out[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (output.size() + static_cast<std::size_t>(got) > max_bytes) {
      problem = argv[0] + ": output too large";
      break;
    }
    output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  // The kill comes before waitpid, which would otherwise wait for a child that is still running.
  // Waiting also after a kill leaves no zombie.
  if (problem) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (problem) return fail(*problem);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(argv[0] + ": failed");
  return output;
}

}  // namespace bl
