// Owns: a repaint request that worker threads share with their owner, cut off when the owner
// is dropped, so a worker that outlives its window never reaches a host that is gone.
// Does not: decide when to repaint (the worker does) or know the framework (a plain callback).
#pragma once
#include <functional>
#include <memory>

namespace bl {

class RepaintGate {
 public:
  RepaintGate() = default;
  explicit RepaintGate(std::function<void()> repaint);
  ~RepaintGate();
  RepaintGate(RepaintGate&& other) noexcept = default;
  RepaintGate& operator=(RepaintGate&& other) noexcept;
  RepaintGate(const RepaintGate&) = delete;
  RepaintGate& operator=(const RepaintGate&) = delete;

  // What a worker keeps: asks for a frame while the gate lives, does nothing afterwards. Any thread.
  std::function<void()> for_worker() const;

 private:
  struct Shared;
  void cut();
  std::shared_ptr<Shared> shared_;
};

}  // namespace bl
