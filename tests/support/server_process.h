// Test helper: a server started by a test on 127.0.0.1 and stopped by its pid at the end.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/wait.h"

namespace bl {

class ServerProcess {
 public:
  ServerProcess() = default;
  // Starts `argv` (argv[0] an absolute path, no shell), stdin from /dev/null, stdout and
  // stderr appended to `log_path`. `env_changes` as for run_process.
  ServerProcess(const std::vector<std::string>& argv, const std::string& log_path,
                const std::vector<std::string>& env_changes = {}, const std::string& working_dir = "");
  ~ServerProcess();  // SIGTERM, then SIGKILL after a second, and waitpid
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void stop();

  // True once this process itself listens on 127.0.0.1:`port`; false when it has ended (a
  // server that could not bind the port exits) or `limit` passed. A connect would not tell:
  // it may reach another test's server on the same port.
  bool wait_listening(std::uint16_t port, std::chrono::milliseconds limit = WAIT_LIMIT);

 private:
  pid_t pid_ = -1;
};

// The server `start` makes for a port, on random ports until one is listened on by that server
// itself: one that lost its port to another test's server ends, and the next port is tried.
// `port` is 0 when none came up.
struct StartedServer {
  ServerProcess process;
  std::uint16_t port = 0;
};
StartedServer start_on_free_port(const std::function<ServerProcess(std::uint16_t port)>& start);

// A port nothing answers on while this lives: bound and never listened on, so a connect to it
// is refused and no server can take it meanwhile.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace bl
