/*
 * Runs vsftpd from a temporary folder that holds its config, log and served tree. The constructor
 * prepares the folders, then writes a config and launches the server for the port it is offered;
 * the other methods read the outcome.
 */
#include "support/vsftpd_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace bl {

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

}  // namespace

VsftpdServer::VsftpdServer() {
  // Returning here leaves the port 0 and ready() false, which lets a test skip.
  if (::access(kVsftpd, X_OK) != 0) return;
  const std::filesystem::path root = dir_.path() / "root";
  // This makes the root too, since pub() lies directly below it.
  std::filesystem::create_directories(pub());
  std::filesystem::create_directories(dir_.path() / "empty");
  ::chmod(root.c_str(), 0755);
  ::chmod(pub().c_str(), 0777);
  const std::string config = (dir_.path() / "vsftpd.conf").string();
  // The config is written inside the callback because the port is known only there. background=NO
  // keeps the launched process the server itself, so its pid is the one to stop.
  StartedServer started = start_on_free_port([&](std::uint16_t port) {
    std::ofstream(config) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
                        << "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                           "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                           "anon_world_readable_only=NO\nanon_umask=022\nno_anon_password=YES\n"
                           "seccomp_sandbox=NO\nxferlog_enable=NO\npasv_address=127.0.0.1\n"
                           "anon_root="
                        << root.string() << "\nsecure_chroot_dir=" << (dir_.path() / "empty").string() << "\n";
    return ServerProcess({kVsftpd, config}, (dir_.path() / "server.log").string());
  });
  process_ = std::move(started.process);
  port_ = started.port;
  // Port 0 stands for a failed start.
  ready_ = port_ != 0;
}

RemoteParams VsftpdServer::params() const {
  return RemoteParams{"127.0.0.1", "anonymous", "", "/pub", port_, false, RemoteProtocol::Ftp};
}

std::string VsftpdServer::log() const { return read_file(dir_.path() / "server.log"); }

}  // namespace bl
