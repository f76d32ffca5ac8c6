/*
 * Runs servers as child processes and tells that one is ready by finding a listening socket of its
 * port among that child's own descriptors. start_on_free_port repeats this with a new random port
 * until wait_listening succeeds. pid_ carries the ownership: it is positive while a child is still
 * to be stopped and reaped, and a move leaves -1 behind.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "platform/process.h"
#include "support/tcp_table.h"

namespace bl {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The kernel hands ports of its local range to outgoing connections and to bind(0), the FTP
// servers' data ports among them, so one picked there can be taken before the server binds it.
std::uint16_t random_port_below_local_range() {
  int range_low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> range_low;
  thread_local std::mt19937 random{std::random_device{}()};
  // With a local range from 32768 the pick is 16384 to 32767. The lower bound of 1024 keeps out
  // the privileged ports when the range starts low.
  std::uniform_int_distribution<int> pick(std::max(1024, range_low - 16384), range_low - 1);
  return static_cast<std::uint16_t>(pick(random));
}

// A socket's link in /proc/<pid>/fd reads "socket:[12345]", the number being its inode. When the
// folder cannot be opened, as for a process that is gone, the loop has no entries and the answer
// is false.
bool holds_socket(pid_t pid, const std::vector<std::string>& inodes) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    for (const std::string& inode : inodes)
      if (target == "socket:[" + inode + "]") return true;
  }
  return false;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& log_path,
                             const std::vector<std::string>& env_changes, const std::string& working_dir) {
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // pid_ stays -1, so running() is false and stop() does nothing.
  if (log < 0) return;
  if (const Result<pid_t> pid = spawn_child({argv, env_changes, working_dir}, {log, log})) pid_ = *pid;
  ::close(log);
}

ServerProcess::~ServerProcess() { stop(); }

ServerProcess::ServerProcess(ServerProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first; overwriting pid_ would leave it running with no owner.
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

bool ServerProcess::wait_listening(std::uint16_t port, std::chrono::milliseconds limit) {
  bool listening = false;
  wait_until([&] {
    if (pid_ <= 0) return true;
    // This call reaps an ended child, after which its pid may be given to another process. pid_ is
    // cleared so that stop() does not signal that one.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    listening = holds_socket(pid_, listening_inodes(port));
    return listening;
  }, limit);
  return listening;
}

StartedServer start_on_free_port(const std::function<ServerProcess(std::uint16_t port)>& start) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::uint16_t port = random_port_below_local_range();
    // Lives for one attempt: a server that did not come up is stopped by the destructor before the
    // next port is tried.
    ServerProcess process = start(port);
    if (process.wait_listening(port)) return {std::move(process), port};
  }
  return {};
}

ClosedPort::ClosedPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free one, which getsockname then reads back. If a step fails,
  // port_ stays 0.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) close(fd_);
}

void ServerProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGCONT);  // a test may have stopped it to simulate a dead server
  kill(pid_, SIGTERM);
  // The span a server is given to end on SIGTERM before it is killed: no wait for an event.
  constexpr auto TERM_GRACE = std::chrono::seconds(1);
  // The condition itself reaps the child, so kill_child is called only for one still there after
  // the grace.
  if (!wait_until([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, TERM_GRACE)) kill_child(pid_);
  pid_ = -1;
}

}  // namespace bl
