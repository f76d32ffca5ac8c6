/*
 * Starts xdg-open on the given address and reports only whether it started, leaving a detached
 * thread to collect the child's exit status.
 */
#include "platform/web_link.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "core/os_error.h"
#include "core/thread.h"

extern char** environ;

Status open_web_link(const std::string& address) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(os_error_text(rc));
  spawn_detached([pid] {
    int status = 0;
    // An ended child stays a zombie until it is waited for; a signal can interrupt the wait, hence
    // the retry on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  return {};
}
