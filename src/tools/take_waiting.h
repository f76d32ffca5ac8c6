// Owns: taking every waiting event of a worker's channel in one frame.
#pragma once
#include <variant>

#include "core/channel.h"

namespace bl {

// Hands each waiting event's value to `on_event` (visited); true when the worker has gone.
// `on_event` must not drop the receiver: callers do that after the return.
template <class T, class F>
bool take_waiting(Receiver<T>& receiver, F&& on_event) {
  for (;;) {
    auto got = receiver.try_recv();
    if (!got.has_value()) return got.disconnected();
    std::visit(on_event, got.value->value);
  }
}

}  // namespace bl
