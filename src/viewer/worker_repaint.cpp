// The repaint sink the previews' workers share with the UI thread.
#include <utility>

#include "viewer/viewer.h"

namespace bl {

// Held jointly by the sink and the callables it shares, so a worker that outlives the sink still
// has a mutex to lock.
struct RepaintLink {
  std::mutex mutex;
  std::function<void()> repaint;
};

WorkerRepaint::WorkerRepaint(std::function<void()> repaint) : link_(std::make_shared<RepaintLink>()) {
  link_->repaint = std::move(repaint);
}

WorkerRepaint::~WorkerRepaint() { cut(); }

WorkerRepaint& WorkerRepaint::operator=(WorkerRepaint&& other) noexcept {
  if (this != &other) {
    cut();
    link_ = std::move(other.link_);
  }
  return *this;
}

void WorkerRepaint::cut() {
  if (!link_) return;
  // Waits out a repaint running on a worker, so none runs once this returns; the repaint itself
  // must not come back here, as the mutex is not recursive.
  std::lock_guard lock(link_->mutex);
  link_->repaint = nullptr;
}

std::function<void()> WorkerRepaint::share() const {
  return [link = link_] {
    if (!link) return;
    std::lock_guard lock(link->mutex);
    if (link->repaint) link->repaint();
  };
}

}  // namespace bl
