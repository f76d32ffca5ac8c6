/*
 * Turns SIGTERM and SIGHUP into a flag the run can poll: the handler writes one byte to a pipe,
 * and a detached thread reads it, sets the flag and calls the wake callback.
 */
#include "platform/exit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "core/thread.h"

namespace bl {

namespace {

std::atomic<bool> received{false};
int signal_pipe[2] = {-1, -1};

// Only what a handler may do: the watching thread does the rest.
extern "C" void note_exit_signal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  (void)!::write(signal_pipe[1], &byte, 1);
  // write may change errno, which the interrupted code may be about to read.
  errno = saved;
}

}  // namespace

void watch_exit_signals(std::function<void()> wake) {
  static std::atomic<bool> watching{false};
  if (watching.exchange(true)) return;
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;  // the signals keep their default then
  spawn_detached([wake = std::move(wake)] {
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(signal_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      received.store(true);
      if (wake) wake();
    }
  });
  // Installed last, once the pipe is open, so the handler has a descriptor to write to.
  struct sigaction action{};
  action.sa_handler = note_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signo : {SIGTERM, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

bool session_ending() { return received.load(); }

void note_display_lost() { received.store(true); }

}  // namespace bl
