// Owns: the records a tab's remote location is made of (the connection parameters, the
// location with its connection) and the listed entries and downloads a pane hands on.
// Does not: speak to a server or map paths (remote/remote.h declares the interface and the
// path mapping); the pane model holds these without the rest of that interface.
#pragma once
#include "config/config.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bl {

class RemoteFs;

struct RemoteParams {
  std::string host;
  std::string username = {};
  std::string password = {};
  std::string root_path = {};  // the server folder the connection starts in
  std::uint16_t port = 0;
  bool insecure_http = false;
  RemoteProtocol protocol = RemoteProtocol::Ftp;
};

struct RemoteEntry {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // Windows file time
  bool is_dir = false;
  // The listing says the name is a link (is_dir then tells what it leads to, where it says).
  bool is_link = false;
  // The server's identity of the item (MLSD's "unique" fact), the same for every way to it.
  std::string unique = {};
};

// The remote part of a tab: where it is connected and the connection it lists with.
struct RemoteLocation {
  RemoteParams params;
  std::string root;  // pseudo-path /REMOTE/<ftp|sftp|webdav>/<host>_<port>
  std::shared_ptr<RemoteFs> fs;
};

// One item of a download, taken from a listed row of a remote tab.
struct DownloadSource {
  std::string remote_path;
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
};

}  // namespace bl
