#include "core/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

TEST(OsError, SystemMessageThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}
