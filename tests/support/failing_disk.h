// Test helper: a small ext4 (no journal, errors=continue) on a loop device, in a private mount
// namespace of the test process, whose writes start failing on demand: the image is made
// immutable, so every block the kernel writes back from then on ends in EIO, as on a dying disk;
// reads still return what reached the image. Where losetup, mkfs.ext4 or a mount namespace is
// missing, `skip_reason` says which and nothing is mounted. Make it before starting any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace bl {

class FailingDisk {
 public:
  explicit FailingDisk(const TempDir& near);
  ~FailingDisk();
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  bool mounted() const { return skip_reason.empty(); }
  std::filesystem::path path() const { return mount_point_; }
  // From now on the disk stores nothing more; false when the image refused the change.
  bool fail_writes();
  // What the disk itself holds, read from the image past the kernel's caches (as after a power
  // cut): the content of the file at `path` inside it, nothing when no such file reached it.
  std::optional<std::string> stored(const std::string& path) const;
  // The names a folder of the disk holds there, sorted.
  std::vector<std::string> stored_names(const std::string& folder) const;
  std::string skip_reason;

 private:
  bool set_immutable(bool on);
  std::filesystem::path image_;
  std::filesystem::path mount_point_;
  std::string device_;
  bool failing_ = false;
};

}  // namespace bl
