#include "core/utf8.h"

#include "core/unicode.h"

namespace bl {

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return 0;
  char32_t code_point = 0;
  const std::size_t len = decode_utf8(bytes.substr(at), code_point);
  // decode_utf8 marks an invalid byte as U+FFFD of length 1; a real U+FFFD is three bytes.
  return code_point == 0xFFFD && len == 1 ? 0 : len;
}

bool valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim_ascii(std::string_view bytes) {
  constexpr std::string_view blank = " \t\n\v\f\r";
  const std::size_t first = bytes.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return bytes.substr(first, bytes.find_last_not_of(blank) - first + 1);
}

}  // namespace bl
