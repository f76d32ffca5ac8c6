// Test helper: an 8 MiB exFAT image mounted through FUSE (exfat-fuse) on a loop device, in a
// private mount namespace of the test process: a file system that folds case and has neither
// RENAME_NOREPLACE, unnamed files nor hard links, as a USB stick on many desktops. Installs
// nothing: where mkfs.exfat, losetup, FUSE or a mount namespace is missing, `skip_reason` says
// which and nothing is mounted.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace bl {

// Moves this test process into a mount namespace of its own, where its mounts stay invisible
// to every other process; false where it may not (not root).
bool enter_private_mount_namespace();

// `image` on a free loop device, seen only in this process's private mount namespace: the
// device's path, or nothing with `skip_reason` saying what is missing.
std::string attach_loop_device(const std::filesystem::path& image, std::string& skip_reason);

// Fuse: exfat-fuse, as desktops mount USB sticks; Kernel: the kernel's own exFAT driver, which
// folds case the same way but keeps one inode per file (skipped where the kernel lacks it).
enum class ExfatDriver { Fuse, Kernel };
inline const char* driver_name(ExfatDriver driver) { return driver == ExfatDriver::Fuse ? "exfat-fuse" : "kernel exFAT"; }

class ExfatMount {
 public:
  explicit ExfatMount(const TempDir& near, ExfatDriver driver = ExfatDriver::Fuse);
  ~ExfatMount();
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool mounted() const { return skip_reason.empty(); }
  std::filesystem::path path() const { return mount_point_; }
  std::string skip_reason;

 private:
  std::filesystem::path mount_point_;
  std::string device_;
};

// Runs `body` on a fresh mount of each driver in turn; a driver that cannot mount here is
// skipped with its reason printed.
void on_each_exfat_driver(const std::function<void(const ExfatMount&)>& body);

}  // namespace bl
