/*
 * Forks children that run a body; a pipe tells the parent whether the child reached its hold
 * point. The caller has to reap a returned child, for instance with kill_and_reap().
 */
#include "support/held_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace bl {

pid_t fork_held(const std::function<void(const std::function<void()>& hold)>& body) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    body([&] {
      (void)!::write(ready[1], "h", 1);
      for (;;) ::pause();
    });
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // A child that ends without holding closes the last write end, so read returns 0; this needs the
  // parent's own end closed first.
  const bool held = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (held) return child;
  if (child > 0) ::waitpid(child, nullptr, 0);
  return -1;
}

pid_t fork_running(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  return child;
}

bool kill_and_reap(pid_t child) {
  if (child <= 0) return false;
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace bl
