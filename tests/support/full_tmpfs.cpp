/*
 * Mounts a 64 KiB tmpfs, makes the kept folders while there is room, then writes until not one
 * more byte fits. Each early return sets skip_reason, and the destructor unmounts only when it is
 * empty.
 */
#include "support/full_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/exfat_mount.h"

namespace bl {

FullTmpfs::FullTmpfs(const std::filesystem::path& point, std::initializer_list<const char*> keep) : point_(point) {
  std::filesystem::create_directories(point);
  if (!enter_private_mount_namespace()) {
    skip_reason = "no private mount namespace here";
    return;
  }
  if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    skip_reason = "tmpfs cannot be mounted here";
    return;
  }
  for (const char* folder : keep) std::filesystem::create_directories(point / folder);
  const int fd = ::open((point / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  const std::string block(4096, 'x');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  // Single bytes use up the room that a short or refused 4096-byte write leaves at the end.
  const std::string byte(1, 'x');
  while (fd >= 0 && ::write(fd, byte.data(), 1) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

FullTmpfs::~FullTmpfs() {
  if (mounted()) ::umount2(point_.c_str(), MNT_DETACH);
}

}  // namespace bl
