// Test helper: OpenSSH's sshd on 127.0.0.1 on a free port, with a host key of its own, a
// password login for one test account and OpenSSH's sftp-server as its SFTP subsystem.
// Stopped by pid at the end. Needs root (tests run as root) to create the account.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "support/server_process.h"

namespace bl {

struct SshdOptions {
  std::string host_key_type = "ed25519";  // as ssh-keygen -t takes it
  // The subsystem's command line; empty offers no SFTP service at all.
  std::vector<std::string> sftp_command = {"/usr/lib/openssh/sftp-server"};
  // A public key line also let in (for OpenSSH's own client in benchmarks); empty: none.
  std::string authorized_key;
  std::vector<std::string> extra_config;  // further sshd_config lines
};

class SshdServer {
 public:
  // Starts the server, or says why it cannot run here (the test then skips with it).
  static Result<std::unique_ptr<SshdServer>> start(const SshdOptions& options = {});
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // A folder the test account owns, for the server side of a test (absolute).
  const std::string& files() const { return files_; }
  // The host's public key as "type base64" (an OpenSSH .pub line without comment).
  const std::string& host_key_line() const { return host_key_line_; }
  const std::string& host_key_file() const { return host_key_pub_; }
  // What sshd logged so far (login attempts among it).
  std::string log() const;

  // SIGSTOP / SIGCONT to the server and every process below it (the connection's own
  // sshd and its sftp-server), so a connection stops answering as a dead server would.
  void pause();
  void resume();
  // Kills the processes serving the open connections, as a server that goes away would, and
  // returns once they are gone.
  void drop_connections();
  // Kills only the SFTP subsystems (sftp-server) of the open connections: their SSH sessions live on.
  void kill_sftp_subsystems();

 private:
  SshdServer() = default;
  // Signals the server's processes (the listener only when `listener_too`); returns them.
  std::vector<pid_t> signal_tree(int signal_number, bool listener_too = true);

  std::string root_;
  std::string files_;
  std::string user_;
  std::string password_;
  std::string host_key_line_;
  std::string host_key_pub_;
  std::uint16_t port_ = 0;
  ServerProcess process_;
};

}  // namespace bl
