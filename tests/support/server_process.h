// Test helper: a server started by a test on 127.0.0.1 and stopped by its pid at the end.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bl {

// A TCP port on 127.0.0.1 that was free a moment ago, below the kernel's range for outgoing
// connections so that none of them takes it before the server binds it.
std::uint16_t free_port();

// True once something accepts connections on 127.0.0.1:`port`.
bool wait_for_port(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(60));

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

 private:
  pid_t pid_ = -1;
};

}  // namespace bl
