// Owns: multi-producer, single-consumer channels between worker threads and the UI thread.
// Does not: bound the queue (senders never block).
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace bl {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::function<void()> on_send;  // the receiver's wake-up, called under the lock
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

enum class RecvStatus { Value, Empty, Disconnected };

template <class T>
struct Received {
  RecvStatus status = RecvStatus::Empty;
  std::optional<T> value;
  bool has_value() const { return status == RecvStatus::Value; }
  bool disconnected() const { return status == RecvStatus::Disconnected; }
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { add(); }
  Sender(const Sender& other) : state_(other.state_) { add(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone; the value is dropped then.
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      if (state_->on_send) state_->on_send();
    }
    state_->ready.notify_one();
    return true;
  }

 private:
  void add() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      // The last sender gone is news too: the receiver reads it as disconnected.
      if (--state_->senders == 0 && state_->receiver_alive && state_->on_send) state_->on_send();
    }
    state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { close(); }

  // Called by every later send, and when the last sender goes, until the receiver is dropped:
  // a receiver read only in frames can ask for the frame that reads it. Keep it short.
  void wake_on_send(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->on_send = std::move(wake);
  }

  Received<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  // Blocks until a value arrives or every sender is gone.
  Received<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take_locked();
  }

 private:
  Received<T> take_locked() {
    if (!state_->queue.empty()) {
      // Emplaced, not brace-initialised: GCC 12 optimised takes the moved-in value's members
      // for uninitialised otherwise (-Wmaybe-uninitialized).
      Received<T> out;
      out.status = RecvStatus::Value;
      out.value.emplace(std::move(state_->queue.front()));
      state_->queue.pop_front();
      return out;
    }
    return {state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
  }
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
    state_->on_send = nullptr;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace bl
