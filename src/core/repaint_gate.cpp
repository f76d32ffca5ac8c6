#include "core/repaint_gate.h"

#include <mutex>
#include <utility>

namespace bl {

struct RepaintGate::Shared {
  std::mutex mutex;
  std::function<void()> repaint;
};

RepaintGate::RepaintGate(std::function<void()> repaint) : shared_(std::make_shared<Shared>()) {
  shared_->repaint = std::move(repaint);
}

RepaintGate::~RepaintGate() { cut(); }

RepaintGate& RepaintGate::operator=(RepaintGate&& other) noexcept {
  if (this != &other) {
    cut();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

// Held while a worker's repaint runs, so the owner's drop waits for it to end.
void RepaintGate::cut() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->repaint = nullptr;
}

std::function<void()> RepaintGate::for_worker() const {
  return [shared = shared_] {
    if (!shared) return;
    std::lock_guard lock(shared->mutex);
    if (shared->repaint) shared->repaint();
  };
}

}  // namespace bl
