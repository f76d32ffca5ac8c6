// Shared inside the viewer library only.
#pragma once
#include <string>
#include <vector>

#include "viewer/viewer.h"

namespace bl {

// Reads the descriptor to its end (at most `max_bytes`) and closes it.
Result<std::vector<unsigned char>> read_whole(int fd, std::size_t max_bytes);

// A JPEG in memory at the smallest DCT scale that covers `box` after fitting.
Result<RgbaImage> decode_jpeg_memory(std::span<const unsigned char> bytes, int box, const DecodeLimits& limits);

// Runs `body` on a new thread of `stack_bytes` (0: the default) and waits for its value;
// none when the body throws.
template <class T>
std::optional<T> run_on_thread_and_wait(std::function<std::optional<T>()> body, std::size_t stack_bytes);

}  // namespace bl

#include "core/thread.h"

namespace bl {

template <class T>
std::optional<T> run_on_thread_and_wait(std::function<std::optional<T>()> body, std::size_t stack_bytes) {
  auto [tx, rx] = channel<std::optional<T>>();
  spawn_detached(
      [tx = std::move(tx), body = std::move(body)] {
        try {
          tx.send(body());
        } catch (...) {
          // The sender is dropped unsent: the waiting side sees the channel close.
        }
      },
      stack_bytes);
  Received<std::optional<T>> got = rx.recv();
  if (!got.has_value()) return std::nullopt;
  return std::move(*got.value);
}

}  // namespace bl
