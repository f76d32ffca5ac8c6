// Inside the SFTP backend only: one libssh connection, the time-out guard of its blocking
// calls and the error texts of its failures.
#pragma once
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "remote/sftp/sftp.h"

namespace bl {

// libssh 0.10's blocking SFTP calls send and wait inside one call with no time limit of
// their own. The guard arms a deadline around each call; when it passes, the socket is
// shut down so the call returns, and the connection counts as timed out from then on.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds timeout);
  ~Watchdog();  // stops the guard's thread and joins it
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void watch(int fd);
  void arm();
  void disarm();
  bool fired() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;  // last: started once the state is ready
};

struct Connection {
  explicit Connection(std::chrono::milliseconds timeout) : watchdog(timeout) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Watchdog watchdog;
  ssh_session ssh = nullptr;
  sftp_session sftp = nullptr;
  bool has_fsync = false;       // fsync@openssh.com "1"
  bool openssh_limits = false;  // limits@openssh.com "1"
};

// One blocking libssh call under the connection's deadline.
class Guarded {
 public:
  explicit Guarded(Connection& c) : c_(c) {
    if (c_.sftp) c_.sftp->errnum = 0;  // status codes are read after the call
    c_.watchdog.arm();
  }
  ~Guarded() { c_.watchdog.disarm(); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

 private:
  Connection& c_;
};

// The text of a failed SFTP call: "Timeout" after the deadline; for a status reply the
// code's text, ": " and the server's message (or the message alone); else libssh's text.
enum class StatusText : std::uint8_t { WithCode, MessageOnly };
std::string sftp_failure(const Connection& c, StatusText form = StatusText::WithCode);

// Before a request on a connection that already timed out.
std::optional<std::string> connection_gone(const Connection& c);

// The server message of the last status reply, without libssh's prefix.
std::string server_message(const Connection& c);

// A key field as OpenSSH stores it (Base64 of the wire blob) that libssh parses as a key.
std::optional<PublicKey> decode_public_key(std::string_view base64);

// The SFTP implementation of RemoteFs: one connection, used by one thread at a time.
class SftpBackend final : public RemoteFs {
 public:
  explicit SftpBackend(std::unique_ptr<Connection> connection) : c_(std::move(connection)) {}
  Result<std::vector<RemoteEntry>> list_dir(const std::string& server_path) override;
  Status create_dir(const std::string& server_path) override;
  Status remove_file(const std::string& server_path) override;
  Status remove_dir(const std::string& server_path) override;
  Status rename(const std::string& from, const std::string& to) override;
  TransferOutcome download(const std::string& server_path, const std::string& local_path, ByteCounter& counter,
                           const CancelSignal& signal) override;
  TransferOutcome upload(const std::string& local_path, const std::string& server_path, ByteCounter& counter,
                         const CancelSignal& signal) override;
  bool is_lost() const override;

 private:
  std::unique_ptr<Connection> c_;
};

}  // namespace bl
