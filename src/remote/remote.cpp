#include "remote/remote.h"

#include "core/paths.h"

#include <fmt/format.h>

bool is_plain_remote_name(std::string_view name) {
  return is_plain_name(name) && name.find('\\') == std::string_view::npos;
}

std::string remote_join(const RemoteLocation& location, std::string_view path) {
  std::string out = location.params.root_path;
  while (out.ends_with('/')) out.pop_back();
  for (const std::string_view part : components_below(path, location.root)) {
    if (!is_plain_remote_name(part)) continue;
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string remote_url(const RemoteLocation& location, std::string_view path) {
  const RemoteParams& p = location.params;
  const char* scheme = "ftp";
  if (p.protocol == RemoteProtocol::Sftp) scheme = "sftp";
  if (p.protocol == RemoteProtocol::WebDav) scheme = p.insecure_http ? "http" : "https";
  return fmt::format("{}://{}@{}:{}{}", scheme, p.username, p.host, p.port, remote_join(location, path));
}
