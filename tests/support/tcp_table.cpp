/*
 * Reads the kernel's IPv4 and IPv6 socket tables afresh on each call and turns their lines into
 * rows. Both queries filter these rows by local port and state, one gathering the inodes of
 * listeners, the other adding up receive queues. Nothing is cached, so a test can poll them.
 */
#include "support/tcp_table.h"

#include <fstream>
#include <sstream>

namespace bl {

namespace {

struct SocketRow {
  std::uint16_t local_port = 0;
  std::string state;  // 01: established, 0A: listening
  std::size_t unread = 0;
  std::string inode;
};

std::vector<SocketRow> socket_rows() {
  std::vector<SocketRow> rows;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // Both fields are hex pairs: a local address ending in ":1F90" is port 8080, and the queues
      // read "sent:received", so the unread bytes follow the colon.
      const auto port_at = local.rfind(':'), unread_at = queues.find(':');
      if (port_at == std::string::npos || unread_at == std::string::npos) continue;
      rows.push_back({static_cast<std::uint16_t>(std::stoul(local.substr(port_at + 1), nullptr, 16)), state,
                      std::stoul(queues.substr(unread_at + 1), nullptr, 16), inode});
    }
  }
  return rows;
}

}  // namespace

std::vector<std::string> listening_inodes(std::uint16_t port) {
  std::vector<std::string> inodes;
  for (const SocketRow& row : socket_rows())
    if (row.state == "0A" && row.local_port == port) inodes.push_back(row.inode);
  return inodes;
}

// Only established rows count: for a listening socket the same field holds connections waiting to
// be accepted, not bytes.
std::size_t unread_bytes_at(std::uint16_t port) {
  std::size_t unread = 0;
  for (const SocketRow& row : socket_rows())
    if (row.state == "01" && row.local_port == port) unread += row.unread;
  return unread;
}

}  // namespace bl
