/*
 * Forks the FUSE server and waits for one byte on a pipe, so a constructed object either has a
 * mount that answers or carries a skip_reason. server_ holds that state for the constructor,
 * mounted() and unmount(): positive while there is a child to end, -1 otherwise.
 */
#include "support/refusing_fs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/exfat_mount.h"
#include "support/wait.h"

namespace bl {

namespace {

// Once per test process: a second namespace would hide the first one's mounts from its servers.
bool in_private_mount_namespace() {
  static const bool entered = enter_private_mount_namespace();
  return entered;
}

}  // namespace

RefusingFs::RefusingFs(const std::filesystem::path& source, const std::filesystem::path& mount_point,
                       RefusingFsOptions options)
    : source_(source), mount_point_(mount_point) {
  std::filesystem::create_directories(source_);
  std::filesystem::create_directories(mount_point_);
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    skip_reason = "no /dev/fuse here";
    return;
  }
  // Entered before the fork: the child inherits the namespace, so this process sees the mount the
  // child makes.
  if (!in_private_mount_namespace()) {
    skip_reason = "no private mount namespace here";
    return;
  }
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    skip_reason = "no pipe";
    return;
  }
  std::vector<std::string> args = {REFUSING_FS_SERVER, source_.string(), mount_point_.string(),
                                   "--ready-fd=" + std::to_string(ready[1])};
  if (options.refuse_locks) args.emplace_back("--refuse-locks");
  if (options.refuse_modes) args.emplace_back("--refuse-modes");
  // The pointers lead into `args`, which must not change from here on. Both lists are built before
  // the fork, leaving the child only system calls to make before exec.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::fcntl(ready[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ready[1]);
  char byte = 0;
  pollfd wait{ready[0], POLLIN, 0};
  // With the parent's write end closed, a server that dies early ends the wait at once: poll
  // reports the hang-up, read returns 0 and `up` is false.
  const bool up = child > 0 && ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(WAIT_LIMIT).count())) == 1 &&
                  ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  // Stored before the check, so that unmount() also ends and reaps a server that never became
  // ready.
  server_ = child;
  if (!up) {
    unmount();
    skip_reason = "the FUSE passthrough cannot be mounted here";
  }
}

RefusingFs::RefusingFs(const TempDir& near, RefusingFsOptions options)
    : RefusingFs(near.path() / "fuse-source", near.path() / "fuse", options) {}

RefusingFs::~RefusingFs() { unmount(); }

void RefusingFs::unmount() {
  if (server_ <= 0) return;
  // The server unmounts on SIGTERM; a lazy unmount covers one that died first.
  ::kill(server_, SIGTERM);
  int status = 0;
  ::waitpid(server_, &status, 0);
  ::umount2(mount_point_.c_str(), MNT_DETACH);
  server_ = -1;
}

}  // namespace bl
