// Test helper: a folder seen through a FUSE passthrough (refusing_fs_server, on libfuse3) that
// refuses what ext4 allows, mounted in a private mount namespace of the test process (children
// forked afterwards see it; nothing outside does). Options:
//   refuse_locks  every flock and fcntl lock answers ENOLCK (NFSv3 without lockd, some FUSE disks);
//   refuse_modes  chmod and chown answer ENOSYS (a disk that cannot hold Unix modes).
// Without refuse_locks the kernel keeps the locks of each mount alone, so two mounts of one
// source folder behave as one disk shared by two machines whose locks stay on each.
// Where FUSE or a mount namespace is missing, `skip_reason` says so and nothing is mounted:
//
//   const TempDir dir;
//   const RefusingFs disk(dir, {.refuse_modes = true});
//   if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
//   ... work in disk.path() ...
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace bl {

struct RefusingFsOptions {
  bool refuse_locks = false;
  bool refuse_modes = false;
};

class RefusingFs {
 public:
  // `source` seen at `mount_point`; both are made if missing.
  RefusingFs(const std::filesystem::path& source, const std::filesystem::path& mount_point,
             RefusingFsOptions options = {});
  // The folder "fuse-source" of `near` seen at its folder "fuse".
  explicit RefusingFs(const TempDir& near, RefusingFsOptions options = {});
  ~RefusingFs();  // unmount()
  RefusingFs(const RefusingFs&) = delete;
  RefusingFs& operator=(const RefusingFs&) = delete;

  bool mounted() const { return server_ > 0; }
  std::filesystem::path path() const { return mount_point_; }
  std::filesystem::path source() const { return source_; }
  // The disk goes away (its server ends); the mount point stays as an empty folder.
  void unmount();
  std::string skip_reason;

 private:
  std::filesystem::path source_;
  std::filesystem::path mount_point_;
  pid_t server_ = -1;
};

}  // namespace bl
