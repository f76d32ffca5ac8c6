// Test helper: a real WebDAV server on 127.0.0.1 serving a fresh temporary folder with Basic
// authentication, stopped by pid when dropped: lighttpd with mod_webdav or nginx with dav-ext
// over http, or `rclone serve webdav` over https with a certificate made here by `openssl req`.
#pragma once
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace bl {

enum class WebDavServerKind : std::uint8_t { Lighttpd, Rclone, Nginx };
// "lighttpd", "rclone" or "nginx".
const char* webdav_server_name(WebDavServerKind kind);

class WebDavServer {
 public:
  explicit WebDavServer(WebDavServerKind kind);
  WebDavServer(const WebDavServer&) = delete;
  WebDavServer& operator=(const WebDavServer&) = delete;

  // False when the server did not come up; log() tells why.
  bool started() const { return started_; }
  std::string log() const;

  WebDavServerKind kind() const { return kind_; }
  bool https() const { return kind_ == WebDavServerKind::Rclone; }
  std::uint16_t port() const { return port_; }
  // The served folder; server paths start below it ("/a" is root()/"a").
  std::filesystem::path root() const { return dir_.path() / "root"; }
  // The certificate to trust for https; empty for http.
  std::string ca_file() const;
  const char* name() const { return webdav_server_name(kind_); }

  const std::string user = "brisk";
  const std::string password = "pa:ss w0rd";

 private:
  WebDavServerKind kind_;
  TempDir dir_;
  std::uint16_t port_ = 0;
  ServerProcess process_;
  bool started_ = false;
};

// A self-signed certificate and key for 127.0.0.1 made by `openssl req`; false on failure.
bool make_loopback_certificate(const std::string& cert_path, const std::string& key_path);

}  // namespace bl
