// Owns: the drive list (real disks and network mounts, with labels, sizes and kinds) and its
// refresh interval. Does not: refresh by itself, or ever wait for a network mount.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mounts.h"

namespace bl {

struct DriveInfo {
  std::string root;         // the mount point
  std::string label;        // volume label, else the mount point; a network mount's source
  std::uint64_t total = 0;  // 0 when unknown
  std::uint64_t free = 0;   // local: all free bytes; network: bytes available to the user
  bool removable = false;
  bool network = false;
  // False for a RAM disk (tmpfs, ramfs): never offered as a drive, but the free space of a
  // folder on it is its own.
  bool listed = true;
};

struct DiskSpace {
  std::uint64_t total = 0;
  std::uint64_t free = 0;       // every free block
  std::uint64_t available = 0;  // free blocks an unprivileged user may fill
};

using SpaceProbe = std::function<std::optional<DiskSpace>(const std::string& mount_point)>;

// statvfs of the mount point.
std::optional<DiskSpace> statvfs_space(const std::string& mount_point);

struct SpaceCacheState;

// Sizes of mounts that may hang (network and FUSE): each is fetched on a worker, at most one
// in flight per mount point, and the drive list shows the last figures that came back
// (0 before the first). A dead mount thus costs one stuck worker, never a frame.
struct SpaceCache {
  std::shared_ptr<SpaceCacheState> state;
  SpaceProbe probe;
};
SpaceCache make_space_cache(SpaceProbe probe = statvfs_space);

// What the drive list reads; tests describe the mounts, /sys and the label links.
struct DriveSources {
  MountTable mounts;
  std::string sys_root = "/sys";                 // class/block/<device>/removable
  std::string label_dir = "/dev/disk/by-label";  // links named after labels
};
DriveSources system_drive_sources();

// Local disks first in mount order, then network mounts in mount order. Pseudo file systems,
// covered mounts and file bind mounts are left out; nothing here fails.
std::vector<DriveInfo> drive_list(const DriveSources& sources, SpaceCache& slow_space);

// The drive holding `path` (the longest root that is a whole-component prefix) is a network one.
bool on_network_drive(std::string_view path, const std::vector<DriveInfo>& drives);

inline constexpr std::chrono::seconds DRIVE_REFRESH_INTERVAL{6};

// The list is rebuilt while the sidebar is shown, every 6 s; a clock that went back waits.
bool drive_refresh_due(std::chrono::steady_clock::time_point refreshed_at, std::chrono::steady_clock::time_point now,
                       bool sidebar_shown);

}  // namespace bl
