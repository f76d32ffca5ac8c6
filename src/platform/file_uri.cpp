#include "platform/file_uri.h"

namespace bl {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || c == '/';
}

}  // namespace

std::string percent_encode_path(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : bytes) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string file_uri(std::string_view absolute_path) { return "file://" + percent_encode_path(absolute_path); }

std::string uri_list(std::span<const std::string> paths) {
  std::string out;
  for (const std::string& path : paths) out += file_uri(path) + "\r\n";
  return out;
}

}  // namespace bl
