/*
 * Reads a path's mode through stat, without the file-type bits; a failed stat fails the test and
 * gives 0.
 */
#include "support/file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bl {

mode_t file_mode(const std::filesystem::path& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

}  // namespace bl
