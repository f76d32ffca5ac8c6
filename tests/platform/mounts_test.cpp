#include "platform/mounts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bl {

TEST(Mountinfo, ParsesOptionalFieldsEscapesAndSkipsBrokenLines) {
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
  const MountTable mounts{{"/", "ext4", "/dev/sda1"},
                          {"/mnt/a", "ext4", "/dev/sdb1"},
                          {"/mnt/ab", "ext4", "/dev/sdc1"},
                          {"/mnt/a/nested", "xfs", "/dev/sdd1"}};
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
      {"/REMOTE/sftp/host_22/dir", std::nullopt},
      {"/REMOTE", std::nullopt},
      {"/ARCHIVE/3/inner", std::nullopt},
      {"relative/path", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(disk_key(c.path, mounts), c.key) << c.path;
  EXPECT_EQ(disk_key("/mnt/a", {}), std::nullopt);
}

}  // namespace bl
