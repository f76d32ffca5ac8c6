#include "core/os_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace bl {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

bool holds_no_modes(int error_number) {
  return error_number == ENOSYS || error_number == EPERM || error_number == EOPNOTSUPP || error_number == EINVAL;
}

}  // namespace bl
