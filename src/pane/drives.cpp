#include "pane/drives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "core/deepest_holder.h"
#include "core/paths.h"
#include "core/thread.h"
#include "core/utf8.h"
#include "platform/local_fs.h"

namespace bl {

namespace fs = std::filesystem;

struct SpaceCacheState {
  std::mutex mutex;
  std::map<std::string, DiskSpace> known;
  std::set<std::string> in_flight;
};

namespace {

// FUSE daemons and network servers can stop answering; a stat on such a mount then blocks.
bool may_hang(const MountEntry& mount) { return is_network_fs(mount.fs_type) || mount.fs_type.starts_with("fuse"); }

// udev writes unsafe label characters as \xHH in link names.
std::string decode_udev_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto hex = [&](std::size_t at) { return std::isxdigit(static_cast<unsigned char>(name[at])) != 0; };
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(i + 2) && hex(i + 3)) {
      out += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

// Kernel device name ("sda1", "dm-0") behind a /dev source, else empty.
std::string device_name(const std::string& source) {
  if (!source.starts_with("/dev/")) return {};
  std::error_code ec;
  const fs::path real = fs::canonical(source, ec);
  return file_name(ec ? source : real.string());
}

// Device name -> label, from the label links.
std::map<std::string, std::string> read_labels(const std::string& label_dir) {
  std::map<std::string, std::string> labels;
  std::error_code ec;
  for (const auto& link : fs::directory_iterator(label_dir, ec)) {
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(link.path(), link_ec);
    if (!link_ec) labels[file_name(target.string())] = decode_udev_name(link.path().filename().string());
  }
  return labels;
}

// A partition's flag is its disk's.
bool read_removable(const std::string& sys_root, const std::string& device) {
  if (device.empty()) return false;
  std::error_code ec;
  fs::path dir = fs::canonical(fs::path(sys_root) / "class" / "block" / device, ec);
  if (ec) return false;
  if (fs::exists(dir / "partition", ec)) dir = dir.parent_path();
  std::ifstream in(dir / "removable");
  char flag = '0';
  return in.get(flag) && flag == '1';
}

// Last figures of a mount that may hang; starts a fetch unless one is still out.
DiskSpace cached_space(SpaceCache& cache, const std::string& mount_point) {
  auto state = cache.state;
  std::lock_guard lock(state->mutex);
  if (state->in_flight.insert(mount_point).second) {
    spawn_detached([state, probe = cache.probe, mount_point] {
      // The slot is freed whatever the probe does, or the mount would never be asked again.
      decltype(probe(mount_point)) space{};
      try {
        space = probe(mount_point);
      } catch (...) {
      }
      std::lock_guard done(state->mutex);
      if (space) state->known[mount_point] = *space;
      else state->known.erase(mount_point);
      state->in_flight.erase(mount_point);
    });
  }
  const auto found = state->known.find(mount_point);
  return found == state->known.end() ? DiskSpace{} : found->second;
}

// The visible mount of each mount point: a later mount covers an earlier one.
std::vector<const MountEntry*> visible_mounts(const MountTable& mounts) {
  std::vector<const MountEntry*> out;
  std::set<std::string_view> seen;
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
    if (seen.insert(it->mount_point).second) out.push_back(&*it);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::optional<DiskSpace> statvfs_space(const std::string& mount_point) {
  struct statvfs info{};
  if (statvfs(mount_point.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return DiskSpace{info.f_blocks * unit, info.f_bfree * unit, info.f_bavail * unit};
}

SpaceCache make_space_cache(SpaceProbe probe) { return {std::make_shared<SpaceCacheState>(), std::move(probe)}; }

DriveSources system_drive_sources() { return DriveSources{read_mount_table()}; }

std::vector<DriveInfo> drive_list(const DriveSources& sources, SpaceCache& slow_space) {
  const auto labels = read_labels(sources.label_dir);
  std::vector<DriveInfo> local;
  std::vector<DriveInfo> network;
  for (const MountEntry* mount : visible_mounts(sources.mounts)) {
    const bool ram_disk = mount->fs_type == "tmpfs" || mount->fs_type == "ramfs";
    if (is_pseudo_fs(mount->fs_type) && !ram_disk) continue;
    DiskSpace space;
    if (may_hang(*mount)) {
      space = cached_space(slow_space, mount->mount_point);
    } else {
      // A file bound over a file (container /etc/hosts) is no disk to browse.
      if (!is_folder(mount->mount_point)) continue;
      space = statvfs_space(mount->mount_point).value_or(DiskSpace{});
    }
    DriveInfo drive;
    drive.root = mount->mount_point;
    drive.total = space.total;
    if (is_network_fs(mount->fs_type)) {
      drive.label = mount->source.empty() ? mount->mount_point : mount->source;
      drive.free = space.available;
      drive.network = true;
      network.push_back(std::move(drive));
      continue;
    }
    const std::string device = device_name(mount->source);
    const auto label = labels.find(device);
    drive.label = label == labels.end() ? std::string() : std::string(trim_ascii(label->second));
    if (drive.label.empty()) drive.label = mount->mount_point;
    drive.free = space.available;  // what the user can fill, as df shows
    drive.removable = read_removable(sources.sys_root, device);
    drive.listed = !ram_disk;
    local.push_back(std::move(drive));
  }
  local.insert(local.end(), std::make_move_iterator(network.begin()), std::make_move_iterator(network.end()));
  return local;
}

bool on_network_drive(std::string_view path, const std::vector<DriveInfo>& drives) {
  const DriveInfo* holder =
      deepest_holder(path, drives, [](const DriveInfo& drive) -> std::string_view { return drive.root; });
  return holder != nullptr && holder->network;
}

bool drive_refresh_due(std::chrono::steady_clock::time_point refreshed_at, std::chrono::steady_clock::time_point now,
                       bool sidebar_shown) {
  return sidebar_shown && now >= refreshed_at && now - refreshed_at >= DRIVE_REFRESH_INTERVAL;
}

}  // namespace bl
