// Test program: a FUSE passthrough of one folder (libfuse3's high-level API) that can refuse
// what disks other than ext4 refuse. Run by support/refusing_fs.h, never by hand in a test.
//
//   refusing_fs_server SOURCE MOUNT_POINT [--refuse-locks] [--refuse-modes] [--ready-fd=N]
//
// Locks: with --refuse-locks every flock and fcntl lock answers ENOLCK (NFSv3 without lockd, some
// FUSE file systems); without it the server has no lock operations, so the kernel keeps the locks
// of this mount alone: two mounts of one folder are two machines sharing a disk whose locks stay
// on each (sshfs, NFS with local_lock). --refuse-modes: chmod and chown answer ENOSYS, as a disk
// that cannot hold Unix modes. --ready-fd: a byte is written there once the mount answers.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Server {
  int source = -1;  // the folder passed through, open
  bool refuse_locks = false;
  bool refuse_modes = false;
  int ready_fd = -1;
};

Server& server() { return *static_cast<Server*>(fuse_get_context()->private_data); }

// "/a/b" as seen in the mount is "a/b" under the source folder; the root is ".".
std::string under(const char* path) {
  while (*path == '/') ++path;
  return *path == '\0' ? std::string(".") : std::string(path);
}

int result(int rc) { return rc < 0 ? -errno : 0; }

void* init(fuse_conn_info*, fuse_config* cfg) {
  Server& s = server();
  cfg->use_ino = 1;
  cfg->hard_remove = 1;
  // Nothing cached: another mount of the same folder may change it at any moment.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  if (s.ready_fd >= 0) {
    (void)!::write(s.ready_fd, "r", 1);
    ::close(s.ready_fd);
    s.ready_fd = -1;
  }
  return &s;
}

int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi) return result(::fstat(static_cast<int>(fi->fh), st));
  return result(::fstatat(server().source, under(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int access_(const char* path, int mask) { return result(::faccessat(server().source, under(path).c_str(), mask, 0)); }

int readlink_(const char* path, char* buf, size_t size) {
  const ssize_t n = ::readlinkat(server().source, under(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int mknod_(const char* path, mode_t mode, dev_t dev) {
  return result(::mknodat(server().source, under(path).c_str(), mode, dev));
}
int mkdir_(const char* path, mode_t mode) { return result(::mkdirat(server().source, under(path).c_str(), mode)); }
int unlink_(const char* path) { return result(::unlinkat(server().source, under(path).c_str(), 0)); }
int rmdir_(const char* path) { return result(::unlinkat(server().source, under(path).c_str(), AT_REMOVEDIR)); }
int symlink_(const char* target, const char* path) {
  return result(::symlinkat(target, server().source, under(path).c_str()));
}
int rename_(const char* from, const char* to, unsigned int flags) {
  return result(::renameat2(server().source, under(from).c_str(), server().source, under(to).c_str(), flags));
}
int link_(const char* from, const char* to) {
  return result(::linkat(server().source, under(from).c_str(), server().source, under(to).c_str(), 0));
}

int chmod_(const char* path, mode_t mode, fuse_file_info* fi) {
  if (server().refuse_modes) return -ENOSYS;
  if (fi) return result(::fchmod(static_cast<int>(fi->fh), mode));
  return result(::fchmodat(server().source, under(path).c_str(), mode, 0));
}
int chown_(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (server().refuse_modes) return -ENOSYS;
  if (fi) return result(::fchown(static_cast<int>(fi->fh), uid, gid));
  return result(::fchownat(server().source, under(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int truncate_(const char* path, off_t size, fuse_file_info* fi) {
  if (fi) return result(::ftruncate(static_cast<int>(fi->fh), size));
  const int fd = ::openat(server().source, under(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  const int rc = result(::ftruncate(fd, size));
  ::close(fd);
  return rc;
}

int utimens_(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
  if (fi) return result(::futimens(static_cast<int>(fi->fh), tv));
  return result(::utimensat(server().source, under(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int open_(const char* path, fuse_file_info* fi) {
  const int fd = ::openat(server().source, under(path).c_str(), fi->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}
int create_(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = ::openat(server().source, under(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}
int read_(const char*, char* buf, size_t size, off_t at, fuse_file_info* fi) {
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, at);
  return n < 0 ? -errno : static_cast<int>(n);
}
int write_(const char*, const char* buf, size_t size, off_t at, fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, at);
  return n < 0 ? -errno : static_cast<int>(n);
}
int statfs_(const char*, struct statvfs* st) { return result(::fstatvfs(server().source, st)); }
int release_(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}
int fsync_(const char*, int data_only, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  return result(data_only ? ::fdatasync(fd) : ::fsync(fd));
}
int fallocate_(const char*, int mode, off_t at, off_t length, fuse_file_info* fi) {
  return result(::fallocate(static_cast<int>(fi->fh), mode, at, length));
}
off_t lseek_(const char*, off_t at, int whence, fuse_file_info* fi) {
  const off_t got = ::lseek(static_cast<int>(fi->fh), at, whence);
  return got < 0 ? -errno : got;
}

int opendir_(const char* path, fuse_file_info* fi) {
  const int fd = ::openat(server().source, under(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}
// The whole folder in one reply: offsets are never asked for.
int readdir_(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return 0;
}
int releasedir_(const char*, fuse_file_info* fi) {
  ::closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int refuse_lock(const char*, fuse_file_info*, int, struct flock*) { return -ENOLCK; }
int refuse_flock(const char*, fuse_file_info*, int) { return -ENOLCK; }

}  // namespace

int main(int argc, char** argv) {
  Server s;
  std::vector<std::string> places;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--refuse-locks") s.refuse_locks = true;
    else if (arg == "--refuse-modes") s.refuse_modes = true;
    else if (arg.starts_with("--ready-fd=")) s.ready_fd = std::atoi(argv[i] + 11);
    else places.emplace_back(arg);
  }
  if (places.size() != 2) {
    std::fprintf(stderr, "usage: %s SOURCE MOUNT_POINT [--refuse-locks] [--refuse-modes] [--ready-fd=N]\n", argv[0]);
    return 2;
  }
  s.source = ::open(places[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (s.source < 0) {
    std::perror(places[0].c_str());
    return 1;
  }
  ::umask(0);  // the kernel has applied the caller's umask already

  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.access = access_;
  ops.readlink = readlink_;
  ops.mknod = mknod_;
  ops.mkdir = mkdir_;
  ops.unlink = unlink_;
  ops.rmdir = rmdir_;
  ops.symlink = symlink_;
  ops.rename = rename_;
  ops.link = link_;
  ops.chmod = chmod_;
  ops.chown = chown_;
  ops.truncate = truncate_;
  ops.utimens = utimens_;
  ops.open = open_;
  ops.create = create_;
  ops.read = read_;
  ops.write = write_;
  ops.statfs = statfs_;
  ops.release = release_;
  ops.fsync = fsync_;
  ops.fallocate = fallocate_;
  ops.lseek = lseek_;
  ops.opendir = opendir_;
  ops.readdir = readdir_;
  ops.releasedir = releasedir_;
  // No lock operations at all: the kernel keeps each mount's locks itself.
  if (s.refuse_locks) {
    ops.lock = refuse_lock;
    ops.flock = refuse_flock;
  }
  std::vector<std::string> args = {argv[0], "-f", "-o", "fsname=refusing_fs,subtype=refusing_fs,default_permissions,allow_other,max_threads=16", places[1]};
  std::vector<char*> fuse_argv;
  for (std::string& arg : args) fuse_argv.push_back(arg.data());
  return fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &ops, &s);
}
