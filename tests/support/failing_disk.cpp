/*
 * Puts an ext4 image on a loop device and makes its writes fail by setting the immutable flag on
 * the image file beneath it. Files are used through the mount, while stored and stored_names ask
 * debugfs about the image itself, so a test can compare what the kernel accepted with what was
 * really kept. The mount namespace comes from attach_loop_device.
 */
#include "support/failing_disk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/exfat_mount.h"
#include "support/process.h"

namespace bl {

FailingDisk::FailingDisk(const TempDir& near) : image_(near.path() / "failing.img"), mount_point_(near.path() / "failing") {
  std::filesystem::create_directories(mount_point_);
  std::ofstream(image_).close();
  std::filesystem::resize_file(image_, 32 << 20);
  // Without a journal, a failed write cannot abort one and turn the file system read-only;
  // errors=continue in the mount below serves the same end, so that writes go on failing one by
  // one.
  if (run_process({"/usr/sbin/mkfs.ext4", "-q", "-O", "^has_journal", image_.string()}).exit_code != 0) {
    skip_reason = "mkfs.ext4 is missing";
    return;
  }
  device_ = attach_loop_device(image_, skip_reason);
  if (device_.empty()) return;
  if (::mount(device_.c_str(), mount_point_.c_str(), "ext4", 0, "errors=continue") != 0)
    skip_reason = "the loop device cannot be mounted here";
}

bool FailingDisk::set_immutable(bool on) {
  // Opened read-only because an immutable file refuses to be opened for writing, and the flag must
  // also be cleared through here.
  const int fd = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // The other flags are read first and written back unchanged; if reading them failed, `done` is
  // false and nothing is set.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

bool FailingDisk::fail_writes() {
  failing_ = set_immutable(true);
  return failing_;
}

// debugfs reads the image file, which holds only what the kernel wrote back to the device.
std::optional<std::string> FailingDisk::stored(const std::string& path) const {
  const ProcessResult out = run_process({"/usr/sbin/debugfs", "-R", "cat \"" + path + "\"", image_.string()});
  // The error text is checked as well as the exit code, so a missing file is told apart from an
  // empty one.
  if (out.exit_code != 0 || out.err.find("File not found") != std::string::npos) return std::nullopt;
  return out.out;
}

std::vector<std::string> FailingDisk::stored_names(const std::string& folder) const {
  // "ls -p": one "/inode/mode/uid/gid/name/size/" line per entry.
  const ProcessResult out = run_process({"/usr/sbin/debugfs", "-R", "ls -p \"" + folder + "\"", image_.string()});
  std::vector<std::string> names;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '/');) fields.push_back(field);
    // The leading slash gives an empty first field: "/12/100644/0/0/a.txt/5/" splits into "", 12,
    // 100644, 0, 0, a.txt, 5, which puts the name at index 5. Shorter lines are passed over.
    if (fields.size() >= 6 && fields[5] != "." && fields[5] != "..") names.push_back(fields[5]);
  }
  std::sort(names.begin(), names.end());
  return names;
}

FailingDisk::~FailingDisk() {
  // The flag is cleared first, since an immutable image could be neither written during the
  // unmount nor deleted with its folder. MNT_DETACH lets the unmount succeed even while a file on
  // it is still open.
  if (failing_) set_immutable(false);
  if (mounted()) ::umount2(mount_point_.c_str(), MNT_DETACH);
  if (!device_.empty()) run_process({"/usr/sbin/losetup", "--detach", device_});
}

}  // namespace bl
