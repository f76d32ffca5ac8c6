/*
 * Finds a folder on another file system, first by mounting a tmpfs in a private namespace, then in
 * /dev/shm. An unset folder_ means neither worked, and private_ decides how the destructor cleans
 * up.
 */
#include "support/trash_env.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl {

namespace {

bool same_device(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace

OtherFileSystem::OtherFileSystem(const TempDir& near) {
  const auto mount_point = near.path() / "other_fs";
  std::filesystem::create_directories(mount_point);
  // The namespace keeps the mount invisible to every other process.
  if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "mode=0755") == 0) {
    // The mounts were made private before the tmpfs was added; on a shared tree it would otherwise
    // spread to the parent namespace.
    private_ = true;
    topdir_ = mount_point;
    folder_ = mount_point / "work";
    std::filesystem::create_directories(*folder_);
    return;
  }
  if (same_device("/dev/shm", near.path())) return;
  std::string pattern = "/dev/shm/brisklane_test_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return;
  topdir_ = "/dev/shm";
  folder_ = pattern;
}

OtherFileSystem::~OtherFileSystem() {
  if (!folder_) return;
  std::error_code ec;
  if (private_) {
    // Detaching works even while something still uses the mount; its contents go with it.
    umount2(topdir_.c_str(), MNT_DETACH);
    return;
  }
  std::filesystem::remove_all(*folder_, ec);
  // Leave the shared mount's trash as it was when the test emptied it again.
  const auto trash = topdir_ / (".Trash-" + std::to_string(getuid()));
  // rmdir removes empty folders only, so children come first and a trash with other items in it
  // stays.
  for (const auto& folder : {trash / "files", trash / "info", trash}) rmdir(folder.c_str());
}

}  // namespace bl
