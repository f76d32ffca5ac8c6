#include "core/os_error.h"

#include <fmt/format.h>

#include <cstring>

std::string os_error_text(int code) {
  char buf[256];
  // The GNU strerror_r returns the text, in `buf` or static; unlike strerror it is thread-safe.
  const char* text = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, code);
}
