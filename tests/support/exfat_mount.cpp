/*
 * Formats an image file as exFAT, attaches it to a loop device and mounts it, in that order,
 * inside a mount namespace private to the process. A step that fails leaves its reason in
 * `skip_reason` and ends the setup, and an empty reason is what counts as mounted. The destructor
 * undoes the steps in reverse, and on_each_exfat_driver repeats a test body over both drivers.
 */
#include "support/exfat_mount.h"

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "support/process.h"

namespace bl {

bool enter_private_mount_namespace() {
  // A new namespace starts as a copy that keeps shared propagation, so everything below "/" is
  // made private as well; otherwise new mounts could still spread to the namespace it was copied
  // from.
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string attach_loop_device(const std::filesystem::path& image, std::string& skip_reason) {
  if (!enter_private_mount_namespace()) {
    skip_reason = "no private mount namespace here";
    return {};
  }
  const auto loop = run_process({"/usr/sbin/losetup", "--find", "--show", image.string()});
  if (loop.exit_code != 0) {
    skip_reason = "no loop device here";
    return {};
  }
  // losetup prints the device's path and a line break; "/dev/loop3\n" becomes "/dev/loop3".
  return loop.out.substr(0, loop.out.find('\n'));
}

ExfatMount::ExfatMount(const TempDir& near, ExfatDriver driver) : mount_point_(near.path() / "exfat") {
  const std::filesystem::path image = near.path() / "exfat.img";
  std::filesystem::create_directories(mount_point_);
  std::ofstream(image).close();
  std::filesystem::resize_file(image, 8 << 20);
  if (run_process({"/usr/sbin/mkfs.exfat", image.string()}).exit_code != 0) {
    skip_reason = "mkfs.exfat is missing";
    return;
  }
  device_ = attach_loop_device(image, skip_reason);
  // attach_loop_device has already set `skip_reason` here.
  if (device_.empty()) return;
  if (driver == ExfatDriver::Kernel) {
    if (::mount(device_.c_str(), mount_point_.c_str(), "exfat", 0, nullptr) != 0)
      skip_reason = "the kernel has no exFAT driver here";
    return;
  }
  // The FUSE server leaves when its file system is unmounted.
  if (run_process({"/usr/sbin/mount.exfat-fuse", device_, mount_point_.string()}).exit_code != 0)
    skip_reason = "exFAT cannot be mounted here (FUSE)";
}

ExfatMount::~ExfatMount() {
  if (mounted()) ::umount2(mount_point_.c_str(), 0);
  // The device is tested apart from the mount, since it may be attached although mounting failed.
  // It is detached after the unmount, which ends its use.
  if (!device_.empty()) run_process({"/usr/sbin/losetup", "--detach", device_});
}

void on_each_exfat_driver(const std::function<void(const ExfatMount&)>& body) {
  for (const ExfatDriver driver : {ExfatDriver::Fuse, ExfatDriver::Kernel}) {
    SCOPED_TRACE(driver_name(driver));
    const TempDir dir;
    const ExfatMount exfat(dir, driver);
    if (!exfat.mounted()) {
      std::printf("skipped on %s: %s\n", driver_name(driver), exfat.skip_reason.c_str());
      continue;
    }
    body(exfat);
  }
}

}  // namespace bl
