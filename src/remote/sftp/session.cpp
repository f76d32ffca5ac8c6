#include "remote/sftp/session.h"

#include <sys/socket.h>

#include <optional>

namespace bl {

struct Watchdog::State {
  std::mutex mutex;
  std::condition_variable wake;
  explicit State(std::chrono::milliseconds limit) : timeout(limit) {}
  std::chrono::milliseconds timeout;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<CancelSignal> signal;  // asked every kCancelLook while set
  int fd = -1;
  bool fired = false;
  bool given_up = false;
  bool stop = false;
  bool idle = false;  // waiting with no deadline and no signal: only an arm wakes it

  static constexpr std::chrono::milliseconds kCancelLook{20};

  void cut() {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }

  // Asked with the lock let go: a look may wait on the signal's own lock.
  void look_at_signal(std::unique_lock<std::mutex>& lock) {
    const CancelSignal asked = *signal;
    lock.unlock();
    const bool cancelled = asked.is_cancelled();
    lock.lock();
    if (!cancelled || !signal) return;
    signal.reset();
    given_up = true;
    cut();
  }

  void guard() {
    std::unique_lock lock(mutex);
    while (!stop) {
      if (signal) look_at_signal(lock);
      if (stop) break;
      if (!deadline && !signal) {
        idle = true;
        wake.wait(lock);
        idle = false;
        continue;
      }
      const auto look = std::chrono::steady_clock::now() + kCancelLook;
      // A copy: arms move the deadline while the guard waits on this one.
      const auto until = !deadline ? look : signal ? std::min(*deadline, look) : *deadline;
      if (wake.wait_until(lock, until) == std::cv_status::timeout && deadline &&
          std::chrono::steady_clock::now() >= *deadline) {
        deadline.reset();
        fired = true;
        cut();
      }
    }
  }
};

Watchdog::Watchdog(std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>(timeout)), thread_([state = state_.get()] { state->guard(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
}

void Watchdog::watch(int fd) {
  std::lock_guard lock(state_->mutex);
  state_->fd = fd;
}

// Every blocking call arms and disarms, so only a guard in its idle wait is woken: one waiting
// on a deadline looks again when it passes, and every new deadline lies after the old one.
void Watchdog::arm() {
  std::lock_guard lock(state_->mutex);
  state_->deadline = std::chrono::steady_clock::now() + state_->timeout;
  if (state_->idle) state_->wake.notify_all();
}

void Watchdog::disarm() {
  std::lock_guard lock(state_->mutex);
  state_->deadline.reset();
}

void Watchdog::give_up_on(std::optional<CancelSignal> signal) {
  std::lock_guard lock(state_->mutex);
  state_->signal = std::move(signal);
  if (state_->idle) state_->wake.notify_all();
}

bool Watchdog::given_up() const {
  std::lock_guard lock(state_->mutex);
  return state_->given_up;
}

std::chrono::milliseconds Watchdog::limit() const { return state_->timeout; }

std::string stalled_text(const Connection& c) { return stall_text(c.watchdog.limit(), c.step); }

bool Watchdog::fired() const {
  std::lock_guard lock(state_->mutex);
  return state_->fired;
}

Connection::~Connection() {
  // Nothing is sent on release: the socket is shut first, so freeing never waits on a
  // server that has stopped answering.
  if (ssh && ssh_get_fd(ssh) >= 0) shutdown(ssh_get_fd(ssh), SHUT_RDWR);
  if (sftp) sftp_free(sftp);
  if (ssh) ssh_free(ssh);
}

std::string server_message(const Connection& c) {
  std::string text = ssh_get_error(c.ssh);
  constexpr std::string_view prefix = "SFTP server: ";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

std::optional<std::string> connection_gone(const Connection& c) {
  if (c.watchdog.fired() || c.watchdog.given_up() || c.abandoned) return std::string("session closed");
  return std::nullopt;
}

bool channel_lost(const Connection& c) {
  if (ssh_is_connected(c.ssh) == 0) return true;
  return c.sftp && c.sftp->channel &&
         (ssh_channel_is_closed(c.sftp->channel) != 0 || ssh_channel_is_eof(c.sftp->channel) != 0);
}

std::string sftp_failure(const Connection& c, StatusText form) {
  if (c.watchdog.fired()) return stalled_text(c);
  // Whatever libssh made of it (a time-out, "Out of memory"), the other end has gone.
  if (channel_lost(c)) return std::string(kConnectionLost);
  int code = c.sftp ? sftp_get_error(c.sftp) : 0;
  // libssh relabels a refused mkdir of an existing name; the server said Failure.
  if (code == SSH_FX_FILE_ALREADY_EXISTS) code = SSH_FX_FAILURE;
  if (code > 0)
    if (std::string text = status_text({static_cast<std::uint32_t>(code), server_message(c)}); !text.empty())
      return form == StatusText::MessageOnly ? server_message(c) : text;
  return libssh_failure(c);
}

std::string libssh_failure(const Connection& c) {
  // The server's close arrives while unread bytes keep the channel open in libssh's eyes; a
  // write then fails with this text before `channel_lost` can see it.
  const std::string text = ssh_get_error(c.ssh);
  return text == "Remote channel is closed" ? std::string(kConnectionLost) : text;
}

}  // namespace bl
