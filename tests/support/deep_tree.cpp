/*
 * Builds, measures and removes chains of nested folders through descriptors. Each walk opens the
 * next level relative to the one it holds and then closes that one, so neither the path length nor
 * the number of open files grows with depth. All walks rely on the same layout: one subfolder of
 * the given name per level and a file called "leaf". ScopedFileLimit and open_descriptors let a
 * test check how many descriptors other code needs.
 */
#include "support/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace bl {

namespace {
// O_NOFOLLOW makes a symbolic link with the level's name fail to open, so a walk ends there
// instead of leaving the chain.
constexpr int FOLDER = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int open_root(const std::string& root) {
  const int fd = ::open(root.c_str(), FOLDER);
  if (fd < 0) throw std::runtime_error("cannot open " + root);
  return fd;
}

void write_leaf(int folder_fd, const std::string& text) {
  const int file = ::openat(folder_fd, "leaf", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (file >= 0) ::close(file);
  if (!written) throw std::runtime_error("cannot write the leaf");
}
}  // namespace

void make_chain(const std::string& root, int levels, const std::string& name, const std::string& leaf_text,
                ChainLeaves leaves) {
  int fd = open_root(root);
  for (int i = 0; i < levels; ++i) {
    // A level that already exists is entered and reused, so a second call can lengthen a chain.
    if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdirat failed");
    const int next = ::openat(fd, name.c_str(), FOLDER);
    ::close(fd);
    if (next < 0) throw std::runtime_error("openat failed");
    fd = next;
    // The deepest level is left to the write after the loop: with 3 levels, this line writes in
    // the first two. With 0 levels only that last write runs, and the leaf lands in `root` itself.
    if (leaves == ChainLeaves::EveryLevel && i + 1 < levels) write_leaf(fd, leaf_text);
  }
  write_leaf(fd, leaf_text);
  ::close(fd);
}

ChainShape chain_shape(const std::string& root, const std::string& name) {
  ChainShape shape;
  int fd = open_root(root);
  // The first failed open ends the count: in a chain of 3, three opens succeed and the fourth
  // stops the loop with `levels` at 3.
  for (int next; (next = ::openat(fd, name.c_str(), FOLDER)) >= 0; ++shape.levels) {
    ::close(fd);
    fd = next;
  }
  if (const int leaf = ::openat(fd, "leaf", O_RDONLY | O_CLOEXEC); leaf >= 0) {
    char buffer[256];
    for (ssize_t got; (got = ::read(leaf, buffer, sizeof buffer)) > 0;) shape.leaf.append(buffer, static_cast<std::size_t>(got));
    ::close(leaf);
  }
  ::close(fd);
  return shape;
}

void remove_chain(const std::string& root, const std::string& name) {
  const int top = ::open(root.c_str(), FOLDER);
  if (top < 0) return;
  struct stat root_st {};
  ::fstat(top, &root_st);
  // The walk closes each descriptor it leaves, so it starts on a duplicate and `top` stays open.
  // The way back up recognises the root by the inode and device taken from `top`.
  int fd = ::dup(top);
  for (int next; (next = ::openat(fd, name.c_str(), FOLDER)) >= 0;) {
    ::close(fd);
    fd = next;
  }
  // Back up through "..", removing the level just left.
  for (struct stat st {}; ::fstat(fd, &st) == 0 && !(st.st_ino == root_st.st_ino && st.st_dev == root_st.st_dev);) {
    ::unlinkat(fd, "leaf", 0);
    // The parent must be opened while `fd` is still open, because ".." is resolved from it.
    const int parent = ::openat(fd, "..", FOLDER);
    ::close(fd);
    fd = parent;
    // A level that holds anything besides its leaf cannot be removed; the climb stops there and
    // the levels above it stay.
    if (fd < 0 || ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) break;
  }
  if (fd >= 0) ::close(fd);
  ::close(top);
}

ScopedFileLimit::ScopedFileLimit(rlim_t limit) {
  ::getrlimit(RLIMIT_NOFILE, &old_);
  // Only the soft limit changes. The hard limit is kept, so the destructor may raise the soft one
  // again without privileges.
  rlimit lowered = old_;
  lowered.rlim_cur = limit;
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedFileLimit::~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

int open_descriptors() {
  int count = 0;
  // The iterator's own descriptor on this folder is counted too, in each call alike, so compare
  // two readings instead of relying on one.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

}  // namespace bl
