// Owns: the remote file-system interface, connection parameters, remote locations and
// the mapping of a remote tab's pseudo-paths to server paths and display addresses.
// Does not: implement a protocol (each backend comes with its own module file).
#pragma once
#include "config/config.h"
#include "core/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RemoteParams {
  std::string host;
  std::string username;
  std::string password;
  std::string root_path;  // the server folder the connection starts in
  std::uint16_t port = 0;
  bool insecure_http = false;
  RemoteProtocol protocol = RemoteProtocol::Ftp;
};

struct RemoteEntry {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;  // Windows file time
  bool is_dir = false;
};

// An open connection; shared by every holder, closed when the last one drops it. Each
// operation runs synchronously on the caller's thread.
class RemoteFs {
 public:
  virtual ~RemoteFs() = default;
  // The folder's entries in the server's order, or the server's or connection's error text.
  virtual Result<std::vector<RemoteEntry>> list_dir(const std::string& server_path) = 0;
};

// The remote part of a tab: where it is connected and the connection it lists with.
struct RemoteLocation {
  RemoteParams params;
  std::string root;  // pseudo-path /REMOTE/<ftp|sftp|webdav>/<host>_<port>
  std::shared_ptr<RemoteFs> fs;
};

// One item of a download, taken from a listed row of a remote tab.
struct TransferItem {
  std::string remote_path;
  std::string name;
  std::uint64_t size = 0;
  bool is_dir = false;
};

// A name the server sent that can stand as one component of a path below a folder: not
// empty, ".", "..", and without "/", "\" or NUL (some servers treat "\" as a separator).
bool is_plain_remote_name(std::string_view name);

// The server path a pseudo-path stands for: `root_path` without trailing "/", then "/" and
// each plain component below the root; "/" when empty. A path not below the root is the root.
std::string remote_join(const RemoteLocation& location, std::string_view path);

// The display address: scheme://user@host:port followed by the server path.
std::string remote_url(const RemoteLocation& location, std::string_view path);
