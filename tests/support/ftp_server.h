// Test helper: a real FTP server (pyftpdlib) on 127.0.0.1, serving a temporary folder to one
// user with a password and write access; stopped by its pid when the object goes.
#pragma once
#include "remote/remote.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bl {

struct FtpServerOptions {
  // Leaves EPSV out, so clients must use PASV, and announces this address in its 227 replies.
  std::string pasv_only_announcing = {};
  // Data connections move at most this many bytes a second each way (0: no limit).
  std::uint32_t bytes_per_second = 0;
  // Connections the server takes at once from one address (0: no limit).
  std::uint32_t connections_per_address = 0;
  // A LIST of a path holding "endless" sends lines until the client leaves.
  bool endless_listings = false;
  // Every command received goes to the log ("<- LIST /x").
  bool log_commands = false;
  // MLST and MLSD unknown, as on servers that only LIST.
  bool without_mlst = false;
  // LIST hands its argument to `ls` through a shell, as inetutils-ftpd does: a path holding a
  // space is split into words, each answered "ls: cannot access ...", still with a 226.
  bool list_through_shell = false;
};

class FtpServer {
 public:
  explicit FtpServer(FtpServerOptions options = {});

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  // The served folder: server path "/x" is root() + "/x".
  std::string root() const { return (dir_.path() / "root").string(); }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // Parameters that log in to this server.
  RemoteParams params() const;
  std::string log() const;
  // The server's process, for tests that stop (SIGSTOP) and resume it.
  pid_t pid() const { return process_.pid(); }
  // Kills the server at once (SIGKILL), as a crash would.
  void kill_now();
  // The same server again, on its port and folder; false when it did not come up.
  bool start_again();

 private:
  TempDir dir_;
  std::string user_ = "ann";
  std::string password_;
  std::uint16_t port_ = 0;
  std::vector<std::string> argv_;
  ServerProcess process_;
  bool ready_ = false;
};

}  // namespace bl
