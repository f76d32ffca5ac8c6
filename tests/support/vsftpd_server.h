// Test helper: a real vsftpd on 127.0.0.1 with anonymous write access below /pub (vsftpd will
// not serve a root its user may write to); stopped by its pid when the object goes. Like the
// stock vsftpd it shows dot-files only to "LIST -a" and offers no MLSD.
#pragma once
#include "remote/remote.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <string>

namespace bl {

class VsftpdServer {
 public:
  VsftpdServer();

  // False when vsftpd is not installed or did not start.
  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  // The local folder behind the server path "/pub".
  std::string pub() const { return (dir_.path() / "root/pub").string(); }
  RemoteParams params() const;
  std::string log() const;

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  ServerProcess process_;
  bool ready_ = false;
};

}  // namespace bl
