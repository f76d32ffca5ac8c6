// Test helper: the connection parameters and known_hosts line for an SshdServer, for tests
// and benchmarks that link a remote backend.
#pragma once
#include <string>

#include "remote/remote.h"
#include "support/sshd_server.h"

namespace bl {

inline RemoteParams sshd_params(const SshdServer& server) {
  RemoteParams p;
  p.host = "127.0.0.1";
  p.port = server.port();
  p.username = server.user();
  p.password = server.password();
  p.protocol = RemoteProtocol::Sftp;
  return p;
}

// The line that makes the server's key known for 127.0.0.1 on its port.
inline std::string sshd_known_hosts_line(const SshdServer& server) {
  return "[127.0.0.1]:" + std::to_string(server.port()) + " " + server.host_key_line() + "\n";
}

}  // namespace bl
