// The connection form's rules and the favourite saved after a success.
#include <charconv>
#include <utility>

#include "core/unicode.h"
#include "platform/secret.h"
#include "remote/connect/connect.h"

namespace bl {

std::uint16_t default_port(RemoteProtocol protocol) {
  switch (protocol) {
    case RemoteProtocol::Ftp: return 21;
    case RemoteProtocol::Sftp: return 22;
    case RemoteProtocol::WebDav: return 443;
  }
  // Only for a value outside the enumerators; the same port as a reset form shows.
  return 22;
}

// Sets only what differs from the member initialisers, which supply the SFTP protocol and the
// ticked save boxes.
ConnectForm reset_connection_form(Side side) {
  ConnectForm form;
  form.port_text = "22";
  form.root_path = "/";
  form.side = side;
  return form;
}

// Starts from a reset form, so both save boxes are ticked again whatever the favourite holds, and
// a password that cannot be unprotected leaves an empty field.
ConnectForm fill_connection_form(Side side, const RemoteFavorite& favorite) {
  ConnectForm form = reset_connection_form(side);
  form.protocol = favorite.protocol;
  form.host = favorite.host;
  form.username = favorite.username;
  form.root_path = favorite.root_path;
  form.insecure_http = favorite.insecure_http;
  form.port_text = std::to_string(favorite.port);
  if (favorite.password_protected)
    if (Result<std::string> password = unprotect(*favorite.password_protected)) form.password = std::move(*password);
  return form;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  const std::string trimmed = trim_white_space(text);
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Checked after one "+" is taken off, so "+" alone, "++22" and "+-22" are refused.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be digits: " +2222 " gives 2222, "22x" stops early at the x, and "70000"
  // fits an unsigned but exceeds 65535. Port 0 passes.
  if (error != std::errc{} || end != digits.data() + digits.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Checks run in the order host, then port, and the first failure is the one returned.
Result<RemoteParams> connection_params(const ConnectForm& form) {
  RemoteParams params;
  params.host = trim_white_space(form.host);
  if (params.host.empty()) return fail(tr(HOST_REQUIRED));
  // The host is already trimmed, so " my host " fails for its inner space alone.
  if (params.host.find_first_of(", \t\r\n\v\f") != std::string::npos) return fail(tr(INVALID_HOST));
  const std::optional<std::uint16_t> port = parse_port(form.port_text);
  if (!port) return fail(tr(INVALID_PORT));
  params.port = *port;
  params.root_path = trim_white_space(form.root_path);
  if (params.root_path.empty()) params.root_path = "/";
  params.username = form.username;
  params.password = form.password;
  params.insecure_http = form.insecure_http;
  params.protocol = form.protocol;
  return params;
}

// An empty user name gives a label such as "@host". A password that cannot be protected is left
// out without an error.
RemoteFavorite favorite_from(const RemoteParams& params, bool save_password) {
  RemoteFavorite favorite{.label = params.username + "@" + params.host,
                          .protocol = params.protocol,
                          .host = params.host,
                          .port = params.port,
                          .username = params.username,
                          .root_path = params.root_path,
                          .insecure_http = params.insecure_http,
                          .password_protected = std::nullopt};
  if (save_password && !params.password.empty())
    if (Result<std::string> blob = protect(params.password)) favorite.password_protected = std::move(*blob);
  return favorite;
}

// Folder, label and password are not compared, so a connection to another folder of the same
// account overwrites the saved one. A favourite without a password also removes the stored
// password. Replacing in place keeps the list's order.
void store_favorite(std::vector<RemoteFavorite>& favorites, RemoteFavorite favorite) {
  for (RemoteFavorite& existing : favorites) {
    if (existing.host == favorite.host && existing.port == favorite.port && existing.username == favorite.username &&
        existing.protocol == favorite.protocol) {
      existing = std::move(favorite);
      return;
    }
  }
  favorites.push_back(std::move(favorite));
}

}  // namespace bl
