// A FrameHost that records repaint requests and reports the window facts a test sets.
#pragma once
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "core/host.h"

namespace bl {

class FakeHost final : public FrameHost {
 public:
  using ms = std::chrono::milliseconds;

  // The watcher thread asks for frames too: every access is locked.
  void repaint_now() override {
    std::lock_guard lock(mutex_);
    ++now_requests_;
  }
  void repaint_after(ms delay) override {
    std::lock_guard lock(mutex_);
    delays_.push_back(delay);
  }
  void check_after(ms delay) override {
    std::lock_guard lock(mutex_);
    checks_.push_back(delay);
  }
  WindowInfo window_info() const override {
    std::lock_guard lock(mutex_);
    return info_;
  }
  void set_inner_size(float, float) override {}
  void set_outer_position(float, float) override {}
  void close_window() override { closed = true; }
  bool closed = false;  // the application closed the main window

  void set_window(WindowInfo info) {
    std::lock_guard lock(mutex_);
    info_ = info;
  }
  int now_requests() const {
    std::lock_guard lock(mutex_);
    return now_requests_;
  }
  std::vector<ms> delays() const {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  std::optional<ms> shortest_delay() const { return shortest(delays()); }
  // The logic-only looks asked for: no frame is drawn for them.
  std::vector<ms> checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  std::optional<ms> shortest_check() const { return shortest(checks()); }
  void clear() {
    std::lock_guard lock(mutex_);
    now_requests_ = 0;
    delays_.clear();
    checks_.clear();
  }

 private:
  static std::optional<ms> shortest(const std::vector<ms>& asked) {
    if (asked.empty()) return std::nullopt;
    return *std::min_element(asked.begin(), asked.end());
  }
  mutable std::mutex mutex_;
  WindowInfo info_;
  int now_requests_ = 0;
  std::vector<ms> delays_;
  std::vector<ms> checks_;
};

}  // namespace bl
