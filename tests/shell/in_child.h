// Runs a window's work in a child process, whose Mesa allocations would read as leaks in the
// test's own, and hands back what it returned.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <type_traits>

namespace bl {

// What `measure` returned in the child; none when the child ended without it.
template <class T>
std::optional<T> in_child(const std::function<T()>& measure) {
  static_assert(std::is_trivially_copyable_v<T>, "handed back through a pipe as bytes");
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(pipe_ends[0]);
    const T got = measure();
    (void)!::write(pipe_ends[1], &got, sizeof got);
    ::_exit(0);  // no leak check of Mesa's allocations; a blocked worker goes with the process
  }
  ::close(pipe_ends[1]);
  T got{};
  const auto read = ::read(pipe_ends[0], &got, sizeof got);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (read != static_cast<ssize_t>(sizeof got)) return std::nullopt;
  return got;
}

}  // namespace bl
