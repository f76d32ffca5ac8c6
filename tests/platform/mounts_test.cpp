/*
 * Tests how mount tables are read, how a path is matched to the mount it lies on, and how changes
 * are reported. Parsing and the plain key lookup run on fixed text and tables; the link and watch
 * tests make real tmpfs mounts in a private mount namespace and are skipped where none can be had.
 */
#include "platform/mounts.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "support/exfat_mount.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

TEST(Mountinfo, ParsesOptionalFieldsEscapesAndSkipsBrokenLines) {
  // Line one has two optional fields before the " - " and the third valid one has none, so type
  // and source must be found from the dash, not by position. \040 is the octal escape for a space.
  // The garbage line and the one ending after its type are dropped, leaving three.
  const auto table = parse_mountinfo(
      "36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue\n"
      "garbage line\n"
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 27 0:50 / /net/nas rw - nfs4 nas:/export rw,vers=4.2\n"
      "41 27 0:51 / /broken rw - onlytype\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].mount_point, "/mnt/my disk");
  EXPECT_EQ(table[0].fs_type, "ext3");
  EXPECT_EQ(table[0].source, "/dev/root");
  EXPECT_EQ(table[1].mount_point, "/");
  EXPECT_EQ(table[2].fs_type, "nfs4");
  EXPECT_EQ(table[2].source, "nas:/export");
}

TEST(Mountinfo, ThisProcessHasARoot) {
  const auto table = read_mount_table();
  EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const MountEntry& m) { return m.mount_point == "/"; }));
}

TEST(DiskKey, LongestWholeComponentMountPoint) {
  // The root comes first and /mnt/a before its nested mount, so taking the first match would give
  // wrong keys.
  const MountTable mounts{{"/", "ext4", "/dev/sda1"},
                          {"/mnt/a", "ext4", "/dev/sdb1"},
                          {"/mnt/ab", "ext4", "/dev/sdc1"},
                          {"/mnt/a/nested", "xfs", "/dev/sdd1"},
                          {"/REMOTE", "ext4", "/dev/sde1"}};
  struct Case {
    const char* path;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"/mnt/a/file", "/mnt/a"},
      {"/mnt/a", "/mnt/a"},
      {"/mnt/a/", "/mnt/a"},
      {"/mnt/ab/file", "/mnt/ab"},
      {"/mnt/abc", "/"},
      {"/mnt/a/nested/deep/x", "/mnt/a/nested"},
      {"/mnt/a/nestedx", "/mnt/a"},
      {"/MNT/a/file", "/"},  // case counts
      {"/", "/"},
      {"/REMOTE/sftp/host_22/dir", "/REMOTE"},  // real folders, whatever their names
      {"/REMOTEX", "/"},
      {"/ARCHIVE/3/inner", "/"},
      {"relative/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(disk_key(c.path, mounts), c.key) << c.path;
  // With no root entry in the table nothing matches, so there is no key.
  EXPECT_EQ(disk_key("/mnt/a", {}), std::nullopt);
}

// Keys by where a path really lies: through a link onto a mounted disk and back off it; a path
// not there yet by its folder; a dangling link by its text.
TEST(ResolvedDiskKey, FollowsLinksAndFallsBackToTheText) {
  TempDir dir;
  // The kernel lists mount points by resolved path, so the expected keys must be resolved too.
  const std::string root = std::filesystem::canonical(dir.path()).string();
  const std::string disk = std::filesystem::canonical(dir.mkdir("disk")).string();
  if (!enter_private_mount_namespace()) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, nullptr), 0);
  // Declared after dir, so the disk is detached before the folder is cleaned up, also when an
  // ASSERT returns early.
  const struct Unmount {
    const std::string& at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  // The links and the file are made after the mount, so /out and /file lie on the tmpfs and not in
  // the folder beneath it.
  std::filesystem::create_directory_symlink(disk, root + "/to_disk");
  std::filesystem::create_directory_symlink(root, disk + "/out");
  std::filesystem::create_symlink(root + "/gone", root + "/dangling");
  dir.write("disk/file", "x");
  const MountTable mounts = read_mount_table();
  const auto text_key = disk_key(root, mounts);
  // Were both keys equal, the cases below couldn't tell a followed link from an unfollowed one.
  ASSERT_NE(text_key, disk);

  struct Case {
    std::string path;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {root + "/to_disk", disk},
      {root + "/to_disk/file", disk},
      {root + "/to_disk/new.zip", disk},
      {root + "/to_disk/", disk},
      {disk + "/out", text_key},
      {disk + "/out/to_disk/file", disk},
      {root + "/dangling", text_key},
      {root + "/no/such/place", text_key},
      {"relative/to_disk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved_disk_key(c.path, mounts), c.key) << c.path;
}

// A mount made while the watch runs reaches it as a new table, read on the watch's own thread;
// an unmount too. In a mount namespace of the test's own, so nothing outside sees it.
TEST(MountWatch, MountsAndUnmountsReachItAsTheKernelSignalsThem) {
  // The recursive private flag stops mounts from spreading back to the outer namespace. This must
  // come before the watch is built, so that its thread starts inside the new namespace.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here";
  TempDir dir;
  const std::string point = std::filesystem::canonical(dir.mkdir("m")).string();
  std::mutex mutex;
  std::condition_variable arrived;
  MountTable seen;
  const auto holds_point = [&] {
    return std::ranges::any_of(seen, [&](const MountEntry& e) { return e.mount_point == point; });
  };
  MountWatch watch([&](MountTable table) {
    std::lock_guard lock(mutex);
    seen = std::move(table);
    arrived.notify_all();
  });
  // Held while mounting, so the callback can't change seen until wait_for lets go of the mutex. As
  // wait_for tests the condition first, no signal is lost. Being declared after watch, the lock is
  // also released before watch is destroyed, so a callback still waiting for it can finish.
  std::unique_lock lock(mutex);
  ASSERT_EQ(mount("tmpfs", point.c_str(), "tmpfs", 0, nullptr), 0);
  EXPECT_TRUE(arrived.wait_for(lock, WAIT_LIMIT, holds_point));
  ASSERT_EQ(umount2(point.c_str(), MNT_DETACH), 0);
  EXPECT_TRUE(arrived.wait_for(lock, WAIT_LIMIT, [&] { return !holds_point(); }));
}

}  // namespace bl
