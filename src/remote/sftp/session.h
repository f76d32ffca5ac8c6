// Inside the SFTP backend only: one libssh connection, the time-out guard of its blocking
// calls and the error texts of its failures.
#pragma once
#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/thread.h"
#include "remote/sftp/sftp.h"
#include "remote/sftp/sftp_wire.h"

namespace bl {

// libssh 0.10's blocking SFTP calls send and wait inside one call with no time limit of
// their own. The guard arms a deadline around each call; when it passes, the socket is
// shut down so the call returns, and the connection counts as timed out from then on. A
// signal given to it is asked meanwhile, and its cancel shuts the socket down the same way.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds timeout);
  ~Watchdog();  // stops the guard's thread and waits for it
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void watch(int fd);
  void arm();
  void disarm();
  bool fired() const;
  // While a signal is set its cancel cuts the connection (once); none stops asking it.
  void give_up_on(std::optional<CancelSignal> signal);
  bool given_up() const;
  std::chrono::milliseconds limit() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  ScopedThread thread_;  // last: started once the state is ready
};

struct Connection {
  explicit Connection(std::chrono::milliseconds timeout) : watchdog(timeout) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Watchdog watchdog;
  ssh_session ssh = nullptr;
  sftp_session sftp = nullptr;
  bool has_fsync = false;               // fsync@openssh.com "1"
  std::optional<SftpLimits> limits;     // asked when the server offers limits@openssh.com "1"
  bool abandoned = false;               // cut by us: the channel's stream lost its place
  const char* step = "";                // the request of the last guarded call, for a stall's text
};

// One blocking libssh call under the connection's deadline.
class Guarded {
 public:
  Guarded(Connection& c, const char* step) : c_(c) {
    c_.step = step;
    if (c_.sftp) c_.sftp->errnum = 0;  // status codes are read after the call
    c_.watchdog.arm();
  }
  ~Guarded() { c_.watchdog.disarm(); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

 private:
  Connection& c_;
};

// The text of a call that passed the deadline: stall_text naming its request.
std::string stalled_text(const Connection& c);

// The text of a failed SFTP call: stalled_text after the deadline; for a status reply the
// code's text, ": " and the server's message (or the message alone); else libssh's text.
enum class StatusText : std::uint8_t { WithCode, MessageOnly };
std::string sftp_failure(const Connection& c, StatusText form = StatusText::WithCode);

// True once the SSH session or the SFTP channel on it is closed: the subsystem ended, or the
// server went.
bool channel_lost(const Connection& c);
inline constexpr std::string_view kConnectionLost = "Connection lost";
// libssh's text of the last failure, a channel the server closed reading as a lost connection.
std::string libssh_failure(const Connection& c);

// Before a request on a connection that already timed out.
std::optional<std::string> connection_gone(const Connection& c);

// The server message of the last status reply, without libssh's prefix.
std::string server_message(const Connection& c);

// --- requests sent on the session's channel beside libssh (see sftp_wire.h) ---
// While one of them awaits its reply no libssh SFTP call may run on the session: its replies
// would meet packets it never asked for.

std::uint32_t next_request_id(Connection& c);
// Every byte of one framed packet, or the failure's text.
Status send_raw(Connection& c, std::span<const char> packet);
// The next whole packet from the server (into `storage`), or the failure's text.
Result<Reply> read_raw(Connection& c, std::vector<char>& storage);
// Cuts the connection when the stream is no longer at a packet boundary (a reply that never
// came, a packet half sent): every later call fails instead of reading the wrong bytes.
void abandon(Connection& c);
// The server's limits through its extension; none when it offers none.
Result<std::optional<SftpLimits>> ask_limits(Connection& c);

// A key field as OpenSSH stores it (Base64 of the wire blob) that libssh parses as a key.
std::optional<PublicKey> decode_public_key(std::string_view base64);

// The SFTP implementation of RemoteFs: one connection, used by one thread at a time.
class SftpBackend final : public RemoteFs {
 public:
  SftpBackend(std::unique_ptr<Connection> connection, std::string server, std::string record_key,
              ListingLimits listing)
      : c_(std::move(connection)), server_(std::move(server)), record_key_(std::move(record_key)), listing_(listing) {}
  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& server_path,
                                                        const CancelSignal& signal) override;
  Status create_dir(const std::string& server_path) override;
  Status remove_file(const std::string& server_path) override;
  Status remove_dir(const std::string& server_path) override;
  Status rename(const std::string& from, const std::string& to) override;
  TransferOutcome download(const std::string& server_path, const std::string& local_path, ByteCounter& counter,
                           const CancelSignal& signal) override;
  TransferOutcome upload(const std::string& local_path, const std::string& server_path, ByteCounter& counter,
                         const CancelSignal& signal) override;
  bool is_link(const std::string& server_path) override;
  bool leads_to_folder(const std::string& server_path) override;
  bool is_lost() const override;

 private:
  std::unique_ptr<Connection> c_;
  std::string server_;  // remote_label, for the listing limits' errors
  std::string record_key_;  // server_record_key, for the records of its temporaries
  ListingLimits listing_;
};

}  // namespace bl
