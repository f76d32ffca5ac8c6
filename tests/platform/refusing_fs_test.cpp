// The FUSE passthrough the storage tests stand on refuses exactly what it is asked to.
#include "support/refusing_fs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace bl {

namespace {

// errno of a flock and of an fcntl lock on `path`, 0 for a lock taken.
std::pair<int, int> lock_errors(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR);
  const int by_flock = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  const int by_fcntl = ::fcntl(fd, F_SETLK, &range) == 0 ? 0 : errno;
  ::close(fd);
  return {by_flock, by_fcntl};
}

}  // namespace

TEST(RefusingFs, RefusesLocksOrModesAndPassesTheRestThrough) {
  const struct {
    RefusingFsOptions options;
    int lock_error;
    int mode_error;
  } cases[] = {{{}, 0, 0}, {{.refuse_locks = true}, ENOLCK, 0}, {{.refuse_modes = true}, 0, ENOSYS}};
  for (const auto& c : cases) {
    const TempDir dir;
    const RefusingFs disk(dir, c.options);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
    std::ofstream(disk.path() / "a.txt") << "through";
    std::filesystem::rename(disk.path() / "a.txt", disk.path() / "b.txt");
    EXPECT_EQ(read_whole_file((disk.source() / "b.txt").string()), "through");
    EXPECT_EQ(lock_errors(disk.path() / "b.txt"), std::pair(c.lock_error, c.lock_error));
    EXPECT_EQ(::chmod((disk.path() / "b.txt").c_str(), 0600) == 0 ? 0 : errno, c.mode_error);
    EXPECT_EQ(::chown((disk.path() / "b.txt").c_str(), 0, 0) == 0 ? 0 : errno, c.mode_error);
  }
}

// Two mounts of one folder: each keeps its own locks, as two machines sharing one disk.
TEST(RefusingFs, TwoMountsOfOneFolderKeepTheirLocksApart) {
  const TempDir dir;
  const RefusingFs first(dir.path() / "shared", dir.path() / "first");
  const RefusingFs second(dir.path() / "shared", dir.path() / "second");
  if (!first.mounted() || !second.mounted()) GTEST_SKIP() << first.skip_reason << second.skip_reason;
  std::ofstream(first.path() / "record") << "held";
  const int held = ::open((first.path() / "record").c_str(), O_RDWR);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(lock_errors(first.path() / "record").first, EWOULDBLOCK) << "the same mount sees the lock";
  EXPECT_EQ(lock_errors(second.path() / "record").first, 0) << "the other mount does not";
  ::close(held);
}

}  // namespace bl
