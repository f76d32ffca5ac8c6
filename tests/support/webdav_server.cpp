#include "support/webdav_server.h"

#include "support/process.h"

#include <fmt/format.h>

#include <chrono>

namespace bl {

bool make_loopback_certificate(const std::string& cert_path, const std::string& key_path) {
  const ProcessResult made = run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                          "-keyout", key_path, "-out", cert_path, "-days", "2", "-subj",
                                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  return made.exit_code == 0;
}

WebDavServer::WebDavServer(WebDavServerKind kind) : kind_(kind) {
  const std::filesystem::path dir = dir_.path();
  std::filesystem::create_directories(root());
  const std::string log_path = (dir / "server.log").string();
  if (kind == WebDavServerKind::Lighttpd) {
    dir_.write("users", user + ":" + password + "\n");
    dir_.mkdir("uploads");
  } else {
    if (!make_loopback_certificate(ca_file(), (dir / "key.pem").string())) return;
    dir_.write("rclone.conf", "");
  }
  StartedServer started = start_on_free_port([&](std::uint16_t port) {
    if (kind == WebDavServerKind::Lighttpd) {
      dir_.write("lighttpd.conf",
                 fmt::format(R"(server.modules = ("mod_auth", "mod_authn_file", "mod_webdav")
server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{dir}/server.log"
server.upload-dirs = ("{dir}/uploads")
server.max-read-idle = 600
server.max-write-idle = 600
webdav.activate = "enable"
webdav.is-readonly = "disable"
auth.backend = "plain"
auth.backend.plain.userfile = "{dir}/users"
auth.require = ("/" => ("method" => "basic", "realm" => "brisklane", "require" => "valid-user"))
)",
                             fmt::arg("root", root().string()), fmt::arg("port", port), fmt::arg("dir", dir.string())));
      return ServerProcess({"/usr/sbin/lighttpd", "-D", "-f", (dir / "lighttpd.conf").string()}, log_path);
    }
    return ServerProcess({"/usr/bin/rclone", "serve", "webdav", root().string(), "--config",
                          (dir / "rclone.conf").string(), "--addr", fmt::format("127.0.0.1:{}", port), "--user",
                          user, "--pass", password, "--cert", ca_file(), "--key", (dir / "key.pem").string(),
                          "--dir-cache-time", "0s", "--poll-interval", "0"},
                         log_path);
  });
  process_ = std::move(started.process);
  port_ = started.port;
  started_ = port_ != 0;
}

std::string WebDavServer::ca_file() const { return https() ? (dir_.path() / "cert.pem").string() : std::string(); }

std::string WebDavServer::log() const { return read_file(dir_.path() / "server.log"); }

}  // namespace bl
