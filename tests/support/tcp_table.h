// Test helper: the TCP sockets of this machine on a port, as the kernel's tables list them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bl {

// The inodes of the sockets listening on `port` (any address).
std::vector<std::string> listening_inodes(std::uint16_t port);

// The bytes clients have sent to connections on `port` that the server has not read yet,
// accepted or not: once a client has spoken to a server that stays silent (or stopped), they
// are there, and the client waits for its answer.
std::size_t unread_bytes_at(std::uint16_t port);

}  // namespace bl
