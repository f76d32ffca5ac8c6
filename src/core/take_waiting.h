// Owns: taking every waiting value of a worker's channel in one frame.
#pragma once
#include <type_traits>

#include "core/channel.h"

namespace bl {

// What a caller that must answer a value before it reads on says after each value.
enum class TakeNext { Go, Stop };

// Hands each waiting value to `on_value`, until none waits or `on_value` returns
// `TakeNext::Stop`; true when every sender has gone. `on_value` must not drop the receiver:
// callers do that after the return.
template <class T, class F>
bool take_waiting(Receiver<T>& receiver, F&& on_value) {
  for (;;) {
    Received<T> got = receiver.try_recv();
    if (!got.has_value()) return got.disconnected();
    if constexpr (std::is_same_v<std::invoke_result_t<F&, T&>, TakeNext>) {
      if (on_value(*got.value) == TakeNext::Stop) return false;
    } else {
      on_value(*got.value);
    }
  }
}

}  // namespace bl
