// Search and compare enter the file systems mounted below their root (a separate /home, a
// bind mount), as find and rsync do without -x, and leave the kernel's own (proc) out.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/exfat_mount.h"
#include "support/temp_dir.h"
#include "tools/search.h"
#include "tools/compare.h"
#include "support/wait.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

// Mounts a tmpfs and a proc below a temporary root, in a mount namespace of the test's own, then
// runs the search worker and a compare with sync over that root. Each test builds its own tree and
// skips when `ready` is false. The expected lists are exact, so a missing tmpfs file or an extra
// entry from proc fails them.
struct MountedTree {
  TempDir dir;
  bool ready = false;
  MountedTree() {
    if (!enter_private_mount_namespace()) return;
    const fs::path home = dir.mkdir("root/home"), proc = dir.mkdir("root/proc");
    ready = mount("tmpfs", home.c_str(), "tmpfs", 0, nullptr) == 0 && mount("proc", proc.c_str(), "proc", 0, nullptr) == 0;
    // Written after the mounts, so notes.txt lies on the tmpfs; written earlier, it would be
    // hidden beneath it.
    dir.write("root/top.txt", "top");
    dir.write("root/home/me/notes.txt", "notes");
  }
  ~MountedTree() {
    // Runs before `dir` is destroyed; MNT_DETACH unmounts even a busy file system.
    for (const char* at : {"root/proc", "root/home"}) umount2((dir.path() / at).c_str(), MNT_DETACH);
  }
  std::string root() const { return dir.str() + "/root"; }
};

TEST(MountPoints, SearchFindsFilesOnAFileSystemMountedBelowItsRoot) {
  MountedTree tree;
  if (!tree.ready) GTEST_SKIP() << "no private mount namespace here";
  auto [sender, receiver] = channel<SearchEvent>();
  // Called on this thread, so the events are already queued when the try_recv loop, which stops at
  // the first empty result, begins.
  search_worker({std::move(sender), tree.root(), std::string("*.txt"), std::nullopt, false, false,
                 std::make_shared<std::atomic<bool>>(false)});
  std::vector<std::string> found;
  std::vector<SearchFolder> folders;
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv()) {
    // Folders are kept in arrival order because hit_path rebuilds a hit's path from them.
    if (auto* folder = std::get_if<SearchEvent::Folder>(&got.value->value)) folders.push_back(folder->folder);
    if (auto* hit = std::get_if<SearchEvent::Hit>(&got.value->value)) found.push_back(hit_path(folders, hit->hit));
  }
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{tree.root() + "/home/me/notes.txt", tree.root() + "/top.txt"}));
}

TEST(MountPoints, CompareListsAndSyncCopiesWhatLiesUnderAMountPoint) {
  MountedTree tree;
  if (!tree.ready) GTEST_SKIP() << "no private mount namespace here";
  // Beside `root`, not inside it, so the copy is no part of the tree compared.
  const fs::path copy = tree.dir.mkdir("copy");
  CompareState state = open_compare_state(tree.root(), copy.string());
  wait_until([&] { return !drain_compare_events(state); });
  std::vector<std::string> listed;
  for (const CompareEntry& e : state.entries) listed.push_back(e.rel_path);
  EXPECT_EQ(listed, (std::vector<std::string>{"home/me/notes.txt", "top.txt"}));
  start_compare_sync(state);
  wait_until([&] { return !drain_compare_events(state); });
  EXPECT_EQ(read_file(copy / "home/me/notes.txt"), "notes");
}

}  // namespace
}  // namespace bl
