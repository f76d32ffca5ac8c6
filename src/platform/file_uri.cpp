#include "platform/file_uri.h"

#include <glib.h>

namespace bl {

std::string percent_encode_path(std::string_view bytes) {
  const std::string text(bytes);
  gchar* escaped = g_uri_escape_string(text.c_str(), "/", FALSE);
  std::string out(escaped);
  g_free(escaped);
  return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
  // A NUL, raw or escaped, ends no path: GLib refuses the escaped one, the raw one is looked for.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // A listing decodes every name it holds: one without escapes is itself.
  if (text.find('%') == std::string_view::npos) return std::string(text);
  gchar* decoded = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
  if (!decoded) return std::nullopt;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

std::string file_uri(std::string_view absolute_path) { return "file://" + percent_encode_path(absolute_path); }

std::string uri_list(std::span<const std::string> paths) {
  std::string out;
  for (const std::string& path : paths) out += file_uri(path) + "\r\n";
  return out;
}

}  // namespace bl
