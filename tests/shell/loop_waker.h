// Test helper: wakes a window's frame loop from another thread the way the program's workers
// do (the host's repaint_now). A bare glfwPostEmptyEvent can be taken by a wait that plans again
// without drawing, and the loop then sleeps for ever.
#pragma once
#include <mutex>

#include "core/host.h"

namespace bl {

class LoopWaker {
 public:
  void attach(FrameHost& host) {
    std::lock_guard lock(mutex_);
    host_ = &host;
  }
  // Before the host goes: a wake after it does nothing.
  void detach() {
    std::lock_guard lock(mutex_);
    host_ = nullptr;
  }
  void wake() {
    std::lock_guard lock(mutex_);
    if (host_) host_->repaint_now();
  }

 private:
  std::mutex mutex_;
  FrameHost* host_ = nullptr;
};

}  // namespace bl
