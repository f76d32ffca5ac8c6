/*
 * Starts one of three WebDAV servers on a loopback port, with all its files in one temporary
 * folder. The constructor first makes what does not depend on the port (accounts, upload folder or
 * certificate), then lets start_on_free_port call back to write the config and launch the process.
 * Any failed step leaves the port 0 and started() false. The log goes to one fixed file name for
 * every kind, which log() reads.
 */
#include "support/webdav_server.h"

#include "support/process.h"

#include <fmt/format.h>

#include <chrono>

namespace bl {

bool make_loopback_certificate(const std::string& cert_path, const std::string& key_path) {
  // -nodes leaves the key without a passphrase, so the server can load it unattended. The address
  // is also given as subjectAltName, because TLS clients match an IP address there rather than in
  // the CN.
  const ProcessResult made = run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                          "-keyout", key_path, "-out", cert_path, "-days", "2", "-subj",
                                          "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  return made.exit_code == 0;
}

const char* webdav_server_name(WebDavServerKind kind) {
  switch (kind) {
    case WebDavServerKind::Lighttpd: return "lighttpd";
    case WebDavServerKind::Rclone: return "rclone";
    case WebDavServerKind::Nginx: return "nginx";
  }
  // Reached only by a value outside the enum.
  return "";
}

namespace {

// nginx's password file ends a plain password at ":", so it holds a hash made by openssl.
std::string apr1_hash(const std::string& password) {
  const ProcessResult made = run_process({"/usr/bin/openssl", "passwd", "-apr1", password});
  // A failed run gives an empty hash, which the constructor takes as a reason not to start;
  // openssl's closing newline must go, as the hash becomes part of a line in the password file.
  std::string hash = made.exit_code == 0 ? made.out : std::string();
  while (hash.ends_with('\n')) hash.pop_back();
  return hash;
}

}  // namespace

// kind_ is set before the body runs, which ca_file() relies on through https(). process_ is
// declared after dir_ and so is destroyed before it: the server goes first, then the folder it
// works in.
WebDavServer::WebDavServer(WebDavServerKind kind) : kind_(kind) {
  const std::filesystem::path dir = dir_.path();
  std::filesystem::create_directories(root());
  const std::string log_path = (dir / "server.log").string();
  if (kind == WebDavServerKind::Lighttpd) {
    dir_.write("users", user + ":" + password + "\n");
    dir_.mkdir("uploads");
  } else if (kind == WebDavServerKind::Nginx) {
    const std::string hash = apr1_hash(password);
    if (hash.empty()) return;
    dir_.write("users", user + ":" + hash + "\n");
    dir_.mkdir("uploads");
  } else {
    // For rclone ca_file() is the path where the certificate is to be written, and the self-signed
    // certificate doubles as the one clients trust.
    if (!make_loopback_certificate(ca_file(), (dir / "key.pem").string())) return;
    // A config file of its own keeps rclone away from the one in the user's home.
    dir_.write("rclone.conf", "");
  }
  // Everything that names the port is built in this callback; each call overwrites the config of
  // the call before.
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
      // -D keeps lighttpd in the foreground, so the process started here is the server itself and
      // not a parent that exits.
      return ServerProcess({"/usr/sbin/lighttpd", "-D", "-f", (dir / "lighttpd.conf").string()}, log_path);
    }
    // In the template below, doubled braces come out as nginx's single ones, while single braces
    // are filled by fmt. All five temp paths point into the test's folder, so nginx does not need
    // its built-in locations to be writable.
    if (kind == WebDavServerKind::Nginx) {
      // One process, so that stopping it by its pid stops the server.
      dir_.write("nginx.conf",
                 fmt::format(R"(load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;
master_process off;
pid {dir}/nginx.pid;
error_log {dir}/server.log info;
events {{ worker_connections 256; }}
http {{
  access_log off;
  client_body_temp_path {dir}/uploads;
  proxy_temp_path {dir}/uploads;
  fastcgi_temp_path {dir}/uploads;
  uwsgi_temp_path {dir}/uploads;
  scgi_temp_path {dir}/uploads;
  client_max_body_size 0;
  server {{
    listen 127.0.0.1:{port};
    root {root};
    location / {{
      dav_methods PUT DELETE MKCOL COPY MOVE;
      dav_ext_methods PROPFIND OPTIONS;
      dav_access user:rw group:rw all:r;
      auth_basic "brisklane";
      auth_basic_user_file {dir}/users;
    }}
  }}
}}
)",
                             fmt::arg("root", root().string()), fmt::arg("port", port), fmt::arg("dir", dir.string())));
      // -e sends messages from before the config is read to the same log, so a config error shows
      // up in log() too. "daemon off;" keeps nginx in the foreground.
      return ServerProcess({"/usr/sbin/nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e",
                            log_path, "-g", "daemon off;"},
                           log_path);
    }
    // With no directory caching, files a test puts straight into root() are visible to the next
    // request.
    return ServerProcess({"/usr/bin/rclone", "serve", "webdav", root().string(), "--config",
                          (dir / "rclone.conf").string(), "--addr", fmt::format("127.0.0.1:{}", port), "--user",
                          user, "--pass", password, "--cert", ca_file(), "--key", (dir / "key.pem").string(),
                          "--dir-cache-time", "0s", "--poll-interval", "0"},
                         log_path);
  });
  process_ = std::move(started.process);
  port_ = started.port;
  // Set last, from the port alone: 0 means that no server came up.
  started_ = port_ != 0;
}

std::string WebDavServer::ca_file() const { return https() ? (dir_.path() / "cert.pem").string() : std::string(); }

std::string WebDavServer::log() const { return read_file(dir_.path() / "server.log"); }

}  // namespace bl
