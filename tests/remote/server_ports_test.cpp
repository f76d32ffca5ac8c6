// The test servers: one that lost its port to another test's server is never taken for ready,
// so a test never talks to a server it did not start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

constexpr const char* kListener = R"(
import socket, sys, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(4)
time.sleep(600)
)";

ServerProcess listener(const TempDir& dir, std::uint16_t port) {
  return ServerProcess({"/usr/bin/python3", "-c", kListener, std::to_string(port)}, (dir.path() / "log").string());
}

int connect_errno(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  close(fd);
  return result;
}

TEST(TestServers, OneThatLostItsPortIsNotReadyAndAClosedPortStaysClosed) {
  TempDir dir;
  const StartedServer first = start_on_free_port([&](std::uint16_t port) { return listener(dir, port); });
  ASSERT_NE(first.port, 0);
  EXPECT_EQ(connect_errno(first.port), 0);

  // A second server on the same port cannot bind it and ends, though a connect there succeeds.
  ServerProcess second = listener(dir, first.port);
  EXPECT_FALSE(second.wait_listening(first.port));
  EXPECT_FALSE(second.running());

  const ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  EXPECT_EQ(connect_errno(closed.port()), ECONNREFUSED);
  ServerProcess taker = listener(dir, closed.port());
  EXPECT_FALSE(taker.wait_listening(closed.port()));
  EXPECT_EQ(connect_errno(closed.port()), ECONNREFUSED);
}

}  // namespace
}  // namespace bl
