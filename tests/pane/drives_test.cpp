#include "pane/drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The drives offered, by their roots.
std::vector<std::string> roots(const std::vector<DriveInfo>& drives) {
  std::vector<std::string> out;
  for (const auto& d : drives)
    if (d.listed) out.push_back(d.root);
  return out;
}

const DriveInfo* find_root(const std::vector<DriveInfo>& drives, const std::string& root) {
  const auto it = std::find_if(drives.begin(), drives.end(), [&](const DriveInfo& d) { return d.root == root; });
  return it == drives.end() ? nullptr : &*it;
}

// Mount points, a /sys with one removable disk and the label links, all under a temp folder.
struct DriveFixture {
  TempDir dir;
  std::string at(const std::string& name) const { return dir.str() + "/" + name; }

  DriveFixture() {
    for (const char* name : {"usb", "usb_again", "disk", "covered", "nas"}) dir.mkdir(name);
    dir.write("hosts", "127.0.0.1 localhost\n");
    dir.write("sys/devices/usb1/block/sdb/removable", "1\n");
    dir.write("sys/devices/usb1/block/sdb/sdb1/partition", "1\n");
    dir.write("sys/devices/pci0/block/sda/removable", "0\n");
    dir.mkdir("sys/devices/pci0/block/sda/sda2");
    dir.mkdir("sys/class/block");
    fs::create_directory_symlink("../../devices/usb1/block/sdb/sdb1", dir.path() / "sys/class/block/sdb1");
    fs::create_directory_symlink("../../devices/pci0/block/sda/sda2", dir.path() / "sys/class/block/sda2");
    dir.mkdir("by-label");
    fs::create_symlink("../../sdb1", dir.path() / "by-label/USB\\x20KEY");
    fs::create_symlink("../../sda2", dir.path() / "by-label/\\x20\\x20");  // blank label
  }

  DriveSources sources() const {
    MountTable mounts{
        {"/proc", "proc", "proc"},
        {at("usb"), "vfat", "/dev/sdb1"},
        {at("nas"), "nfs4", "nas:/export"},
        {at("covered"), "ext4", "/dev/sda2"},
        {at("usb_again"), "vfat", "/dev/sdb1"},  // the same volume at a second mount point
        {at("disk"), "ext4", "/dev/sda2"},
        {at("hosts"), "ext4", "/dev/sda2"},  // a file bound over a file
        {at("covered"), "tmpfs", "tmpfs"},   // covers the disk mounted there before
        {"/sys/fs/cgroup", "cgroup2", "cgroup2"},
        {at("disk"), "ext4", "/dev/sda2"},  // mounted again on the same point
    };
    return DriveSources{mounts, at("sys"), at("by-label")};
  }
};

// Repeats drive_list until the network sizes have come back from their worker.
std::vector<DriveInfo> settled_list(const DriveSources& sources, SpaceCache& cache, const std::string& root) {
  std::vector<DriveInfo> drives;
  wait_until([&] {
    drives = drive_list(sources, cache);
    const DriveInfo* d = find_root(drives, root);
    return d != nullptr && d->total != 0;
  });
  return drives;
}

}  // namespace

TEST(DriveList, FromAFixtureMountTable) {
  DriveFixture fx;
  const auto sources = fx.sources();
  auto cache = make_space_cache([](const std::string&) { return std::optional(DiskSpace{1000, 600, 500}); });
  auto drives = drive_list(sources, cache);
  EXPECT_EQ(roots(drives), (std::vector<std::string>{fx.at("usb"), fx.at("usb_again"), fx.at("disk"), fx.at("nas")}));

  // By root: the RAM disk over "covered" is in the list too, though not offered.
  const auto drive = [&](const std::string& name) -> const DriveInfo& { return *find_root(drives, fx.at(name)); };
  const DriveInfo& usb = drive("usb");
  EXPECT_EQ(usb.label, "USB KEY");
  EXPECT_TRUE(usb.removable);
  EXPECT_FALSE(usb.network);
  EXPECT_GT(usb.total, 0u);  // statvfs of the real folder
  EXPECT_EQ(drive("usb_again").label, "USB KEY");
  EXPECT_TRUE(drive("usb_again").removable);

  const DriveInfo& disk = drive("disk");
  EXPECT_EQ(disk.label, fx.at("disk"));  // blank label: the mount point
  EXPECT_FALSE(disk.removable);

  const DriveInfo& nas = drive("nas");
  EXPECT_TRUE(nas.network);
  EXPECT_FALSE(nas.removable);
  EXPECT_EQ(nas.label, "nas:/export");
  EXPECT_EQ(nas.total, 0u);  // not known yet: its size is fetched off this thread

  drives = settled_list(sources, cache, fx.at("nas"));
  const DriveInfo* later = find_root(drives, fx.at("nas"));
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->total, 1000u);
  EXPECT_EQ(later->free, 500u);  // the bytes available to the user
}

// A RAM disk is offered as no drive, yet a folder on it shows its free space, not that of the
// disk it covers or of the root.
TEST(DriveList, ARamDiskIsNoDriveButHoldsItsOwnSpace) {
  DriveFixture fx;
  auto cache = make_space_cache([](const std::string&) { return std::optional(DiskSpace{}); });
  const auto drives = drive_list(fx.sources(), cache);
  const DriveInfo* ram = find_root(drives, fx.at("covered"));
  ASSERT_NE(ram, nullptr);
  EXPECT_FALSE(ram->listed);
  EXPECT_EQ(ram->total, statvfs_space(fx.at("covered")).value_or(DiskSpace{}).total);
  EXPECT_GT(ram->total, 0u);
  EXPECT_EQ(std::ranges::count(roots(drives), fx.at("covered")), 0);
}

TEST(DriveList, AHangingNetworkMountNeverBlocksTheCaller) {
  DriveFixture fx;
  const auto sources = fx.sources();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto probes = std::make_shared<std::atomic<int>>(0);
  auto cache = make_space_cache([released, probes](const std::string& mount) -> std::optional<DiskSpace> {
    if (mount.ends_with("/nas")) {
      ++*probes;
      released.wait();
    }
    return DiskSpace{2000, 1000, 900};
  });
  for (int i = 0; i < 3; ++i) {
    const auto drives = drive_list(sources, cache);
    ASSERT_EQ(roots(drives).size(), 4u);
    EXPECT_EQ(drives.back().total, 0u);
  }
  ASSERT_TRUE(wait_until([&] { return probes->load() > 0; }));
  EXPECT_EQ(probes->load(), 1);  // one stuck worker per mount, not one per refresh
  release.set_value();
  const auto drives = settled_list(sources, cache, fx.at("nas"));
  EXPECT_EQ(drives.back().total, 2000u);
}

TEST(DriveList, FindsTheRootOfThisMachine) {
  auto cache = make_space_cache();
  const auto drives = drive_list(system_drive_sources(), cache);
  const DriveInfo* root = find_root(drives, "/");
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->network);
  EXPECT_GT(root->total, 0u);
  EXPECT_FALSE(root->label.empty());
  // Free space is what the user can fill (f_bavail, as df shows), not the blocks kept for root.
  const auto space = statvfs_space("/");
  ASSERT_TRUE(space);
  const auto near = [](std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) < (64u << 20); };
  EXPECT_TRUE(near(root->free, space->available)) << root->free << " vs " << space->available;
  for (const auto& d : drives) EXPECT_FALSE(d.listed && (d.root.starts_with("/proc") || d.root.starts_with("/sys"))) << d.root;
}

TEST(DriveList, NetworkFolderIsDecidedByTheDeepestDrive) {
  const std::vector<DriveInfo> drives{
      {"/", "", 0, 0, false, false}, {"/net", "", 0, 0, false, true}, {"/net/local", "", 0, 0, false, false}};
  EXPECT_TRUE(on_network_drive("/net/share/x", drives));
  EXPECT_TRUE(on_network_drive("/net", drives));
  EXPECT_FALSE(on_network_drive("/net/local/y", drives));
  EXPECT_FALSE(on_network_drive("/netx", drives));
  EXPECT_FALSE(on_network_drive("/home", drives));
  EXPECT_FALSE(on_network_drive("/net/x", {}));
}

TEST(DriveList, RefreshEverySixSecondsWhileTheSidebarIsShown) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  EXPECT_FALSE(drive_refresh_due(t0, t0 + 5999ms, true));
  EXPECT_TRUE(drive_refresh_due(t0, t0 + 6s, true));
  EXPECT_FALSE(drive_refresh_due(t0, t0 + 60s, false));
  EXPECT_FALSE(drive_refresh_due(t0, t0 - 10s, true));  // clock went back
}

}  // namespace bl
