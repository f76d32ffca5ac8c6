// Owns: taking every waiting value of a worker's channel in one frame.
#pragma once
#include "core/channel.h"

namespace bl {

// Hands each waiting value to `on_value`; true when every sender has gone.
// `on_value` must not drop the receiver: callers do that after the return.
template <class T, class F>
bool take_waiting(Receiver<T>& receiver, F&& on_value) {
  for (;;) {
    Received<T> got = receiver.try_recv();
    if (!got.has_value()) return got.disconnected();
    on_value(*got.value);
  }
}

}  // namespace bl
