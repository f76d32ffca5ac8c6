/*
 * Checks that an error number gives the system's message, then the number.
 */
#include "core/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace bl {

TEST(OsError, SystemMessageThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace bl
