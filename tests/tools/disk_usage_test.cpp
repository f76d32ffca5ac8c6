#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/paths.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tools/disk_usage.h"
#include "tools/folder_size.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

struct Scan {
  DiskUsageNode tree;
  std::vector<DiskUsageProgress> progress;
};

Scan scan(const std::string& root, bool cancelled = false) {
  auto [sender, receiver] = channel<DiskUsageEvent>();
  const std::atomic<bool> cancel{cancelled};
  Scan out{scan_disk_usage(root, sender, cancel), {}};
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv())
    out.progress.push_back(std::get<DiskUsageProgress>(*got.value));
  return out;
}

// Every folder's size is its children's sum and its children are largest first.
void expect_consistent(const DiskUsageNode& node) {
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < node.children.size(); ++k) {
    sum += node.children[k].size;
    if (k > 0) { EXPECT_GE(node.children[k - 1].size, node.children[k].size) << node.name; }
    expect_consistent(node.children[k]);
  }
  if (node.is_dir) { EXPECT_EQ(node.size, sum) << node.name; }
  if (!node.is_dir) { EXPECT_TRUE(node.children.empty()) << node.name; }
}

TEST(DiskUsage, MeasuresLogicalSizesAndNeverFollowsLinks) {
  TempDir dir;
  dir.write("docs/b.txt", std::string(10, 'b'));
  dir.write("docs/a.txt", std::string(10, 'a'));  // a tie: listing order (by name) is kept
  dir.write("docs/big.bin", std::string(300, 'x'));
  dir.write("top.txt", std::string(5, 't'));  // below the link's own length
  dir.mkdir("empty");
  {
    std::ofstream sparse(dir.path() / "sparse.img");
  }
  fs::resize_file(dir.path() / "sparse.img", 1 << 30);  // holes count at their logical length
  fs::create_directory_symlink(dir.path() / "docs", dir.path() / "link_to_docs");
  fs::create_directory_symlink(dir.path(), dir.path() / "docs/loop");

  const Scan s = scan(dir.str() + "/");
  const DiskUsageNode& root = s.tree;
  EXPECT_EQ(root.name, dir.path().filename().string());
  EXPECT_TRUE(root.is_dir);
  expect_consistent(root);

  std::vector<std::string> names;
  for (const DiskUsageNode& c : root.children) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"sparse.img", "docs", "link_to_docs", "top.txt", "empty"}));
  const DiskUsageNode& docs = root.children[1];
  EXPECT_TRUE(docs.is_dir);
  std::vector<std::string> doc_names;
  for (const DiskUsageNode& c : docs.children) doc_names.push_back(c.name);
  EXPECT_EQ(doc_names, (std::vector<std::string>{"big.bin", "loop", "a.txt", "b.txt"}));

  const DiskUsageNode& link = root.children[2];
  EXPECT_FALSE(link.is_dir);
  EXPECT_EQ(link.size, (dir.path() / "docs").string().size());  // the link's own length
  EXPECT_EQ(root.children[0].size, 1u << 30);
  EXPECT_TRUE(root.children[4].is_dir);
  EXPECT_EQ(root.children[4].size, 0u);
  EXPECT_EQ(count_usage_nodes(root), 1u + 5u + 4u);
  EXPECT_TRUE(s.progress.empty());
}

TEST(DiskUsage, ProgressEveryTwoHundredFiles) {
  struct Case {
    int files;
    std::vector<std::uint64_t> counts;
  };
  for (const Case& c : {Case{199, {}}, Case{200, {200}}, Case{401, {200, 400}}}) {
    SCOPED_TRACE(c.files);
    TempDir dir;
    for (int k = 0; k < c.files; ++k) dir.write("f/" + std::to_string(k % 7) + "/" + std::to_string(k), "xy");
    const Scan s = scan(dir.str());
    std::vector<std::uint64_t> counts;
    for (const DiskUsageProgress& p : s.progress) {
      counts.push_back(p.files);
      EXPECT_EQ(p.bytes, 2 * p.files);
    }
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(s.tree.size, 2u * c.files);
  }
}

// Another disk inside the tree, and a bind mount of the tree into itself, in a mount
// namespace of the test's own so nothing outside sees them.
TEST(DiskUsage, OtherDisksAreLeavesAndBindLoopsEnd) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace here";
  TempDir dir;
  dir.write("a/file", std::string(7, 'f'));
  const std::string other = dir.mkdir("other").string();
  const std::string bind = dir.mkdir("a/bind").string();
  ASSERT_EQ(mount("tmpfs", other.c_str(), "tmpfs", 0, nullptr), 0);
  std::ofstream(other + "/huge") << std::string(5000, 'h');
  ASSERT_EQ(mount(dir.str().c_str(), bind.c_str(), nullptr, MS_BIND, nullptr), 0);

  const Scan s = scan(dir.str());
  const FolderSize folder_size = compute_folder_size(dir.str());  // the same rules
  const FolderSize mount_row = compute_folder_size(other);        // a pane's row of it: a leaf too
  umount2(bind.c_str(), MNT_DETACH);
  umount2(other.c_str(), MNT_DETACH);
  expect_consistent(s.tree);
  ASSERT_EQ(s.tree.children.size(), 2u);
  const DiskUsageNode& a = s.tree.children[0];
  const DiskUsageNode& mounted = s.tree.children[1];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(mounted.name, "other");
  EXPECT_FALSE(mounted.is_dir);  // never walked, and none of its bytes counted
  EXPECT_EQ(mounted.size, 0u);
  ASSERT_EQ(a.children.size(), 2u);
  EXPECT_EQ(a.children[0].name, "file");
  EXPECT_EQ(a.children[1].name, "bind");
  EXPECT_TRUE(a.children[1].children.empty());
  EXPECT_EQ(a.children[1].size, 0u);
  EXPECT_EQ(folder_size.bytes, s.tree.size);
  EXPECT_EQ(folder_size, (FolderSize{7, true})) << "the bind mount's loop is counted once, whole";
  EXPECT_EQ(mount_row, (FolderSize{0, true}));
}

TEST(DiskUsage, UnlistableRootIsAnEmptyFolder) {
  TempDir dir;
  const std::string file = dir.write("plain.txt", "abc").string();
  for (const std::string& root : {dir.str() + "/missing", file}) {
    SCOPED_TRACE(root);
    const Scan s = scan(root);
    EXPECT_TRUE(s.tree.is_dir);
    EXPECT_EQ(s.tree.size, 0u);
    EXPECT_TRUE(s.tree.children.empty());
    EXPECT_EQ(s.tree.name, path_display_name(root));
  }
}

std::uint64_t count_files(const DiskUsageNode& node) {
  std::uint64_t n = node.is_dir ? 0 : 1;
  for (const DiskUsageNode& child : node.children) n += count_files(child);
  return n;
}

TEST(DiskUsage, CancelledScanStillEndsWithATree) {
  TempDir dir;
  dir.write("a/b.txt", "abc");
  const Scan before = scan(dir.str(), true);
  EXPECT_TRUE(before.tree.is_dir);
  EXPECT_TRUE(before.tree.children.empty());

  // Cancelled part way, deep inside: every folder still open is closed, summed and sorted.
  for (int k = 0; k < 3000; ++k)
    dir.write("d" + std::to_string(k % 5) + "/e" + std::to_string(k % 11) + "/" + std::to_string(k),
              std::string(k % 13, 'x'));
  auto [sender, receiver] = channel<DiskUsageEvent>();
  std::atomic<bool> cancel{false};
  std::thread stopper([&, &receiver = receiver] {
    receiver.recv();
    cancel = true;
  });
  const DiskUsageNode tree = scan_disk_usage(dir.str(), sender, cancel);
  stopper.join();
  expect_consistent(tree);
  EXPECT_GE(count_files(tree), 200u);
  EXPECT_LE(count_files(tree), 3001u);
}

TEST(DiskUsage, RootIsTheMountPointHoldingThePath) {
  const MountTable mounts = {{"/", "ext4", "/dev/sda1"},
                             {"/home", "ext4", "/dev/sda2"},
                             {"/media/usb", "vfat", "/dev/sdb1"},
                             {"/proc", "proc", "proc"}};
  struct Case {
    const char* path;
    std::optional<std::string> root;
  };
  const Case cases[] = {
      {"/home/ana/photos/2024", "/home"},
      {"/x/y/", "/"},
      {"/media/usb", "/media/usb"},
      {"/media/usb/", "/media/usb"},
      {"/media/usbstick/a", "/"},  // a whole component, not a text prefix
      {"/REMOTE/sftp/host/a", "/"},  // a real folder of that name; server tabs never ask
      {"relative/a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(disk_usage_root(c.path, mounts), c.root) << c.path;
  EXPECT_EQ(disk_usage_root("/x/y/", mounts), disk_usage_root("/x/y", mounts));
}

TEST(DiskUsage, StateFollowsTheWorkerToTheEnd) {
  TempDir dir;
  for (int k = 0; k < 250; ++k) dir.write("d/" + std::to_string(k), "z");
  // The worker wakes the window for its progress and its end, so both show without input.
  auto repaints = std::make_shared<std::atomic<int>>(0);
  DiskUsageState state = scan_disk_usage(dir.str(), [repaints] { ++*repaints; });
  EXPECT_TRUE(state.scanning);
  EXPECT_FALSE(state.tree);
  state.nav = {3};
  bool repaint = false;
  wait_until([&] {
    repaint = drain_disk_usage_events(state) || repaint;
    return !state.scanning;
  });
  ASSERT_FALSE(state.scanning);
  EXPECT_TRUE(repaint);
  EXPECT_EQ(state.files_scanned, 200u);
  EXPECT_EQ(state.bytes_scanned, 200u);
  ASSERT_TRUE(state.tree);
  EXPECT_EQ(state.tree->size, 250u);
  EXPECT_TRUE(state.nav.empty());
  EXPECT_FALSE(state.cancelled);
  EXPECT_FALSE(drain_disk_usage_events(state));
  EXPECT_EQ(repaints->load(), 2);

  // Cancelled at once: the part read so far arrives, marked as such.
  DiskUsageState cancelled = scan_disk_usage(dir.str());
  cancelled.cancel->store(true);
  ASSERT_TRUE(wait_until([&] {
    drain_disk_usage_events(cancelled);
    return !cancelled.scanning;
  }));
  ASSERT_TRUE(cancelled.tree);
  EXPECT_TRUE(cancelled.cancelled);
}

DiskUsageNode node_of(std::string name, std::vector<DiskUsageNode> children = {}) {
  DiskUsageNode node;
  node.name = std::move(name);
  node.is_dir = !children.empty();
  node.children = std::move(children);
  return node;
}

TEST(DiskUsage, NavigationStopsAtTheLastValidIndex) {
  const DiskUsageNode root = node_of("root", {node_of("a", {node_of("a0"), node_of("a1")}), node_of("b")});
  struct Case {
    std::vector<std::size_t> nav;
    const char* shown;
  };
  for (const Case& c : {Case{{}, "root"}, Case{{0}, "a"}, Case{{0, 1}, "a1"}, Case{{0, 5}, "a"}, Case{{7, 0}, "root"},
                        Case{{1, 0}, "b"}})
    EXPECT_EQ(usage_node_at(root, c.nav).name, c.shown) << ::testing::PrintToString(c.nav);
}

// Nodes keep no paths: the one shown is the scan's root and the names down to the node.
TEST(DiskUsage, PathsFromTheRootAndTheNamesDown) {
  TempDir dir;
  dir.write("a/b\nc/deep.txt", "12345");  // a control character shows as "?", as in every name
  dir.write("a/small", "1");
  const Scan s = scan(dir.str());
  ASSERT_EQ(s.tree.children.size(), 1u);
  const DiskUsageNode& a = s.tree.children[0];
  ASSERT_EQ(a.children.size(), 2u);
  EXPECT_EQ(a.children[0].name, "b?c");
  struct Case {
    std::string root;
    std::vector<std::size_t> nav;
    std::string shown;
  };
  for (const Case& c : {Case{dir.str(), {}, dir.str()}, Case{dir.str() + "//", {}, dir.str()},
                        Case{dir.str() + "/", {0, 0, 0}, dir.str() + "/a/b?c/deep.txt"},
                        Case{dir.str(), {0, 1}, dir.str() + "/a/small"},
                        Case{dir.str(), {0, 9}, dir.str() + "/a"}, Case{"/", {0, 1}, "/a/small"}})
    EXPECT_EQ(usage_node_path(c.root, s.tree, c.nav), c.shown) << c.root << ::testing::PrintToString(c.nav);
}

using Nav = std::vector<std::size_t>;

// The window's requests, as the frame applies them after drawing it.
TEST(DiskUsage, RequestsAppliedInTheirOrder) {
  TempDir dir;
  dir.write("a/b", "xyz");
  // The requests' fields, the record built in the loop: GCC 12 (-O2 and up) takes the optional
  // inside a nested record of a table for uninitialised on its clean-up path.
  struct Case {
    bool close, cancel, rescan;
    std::optional<Nav> go_to;
    bool state_left;
    bool cancelled;
    bool rescanned;
    std::vector<std::size_t> nav;
  } cases[] = {
      {true, true, true, Nav{1}, false, true, false, {}},
      {false, true, false, {}, true, true, false, {0}},
      {false, true, false, Nav{0, 0}, true, true, false, {0, 0}},
      {false, false, true, Nav{0, 0}, true, false, true, {}},  // the click of the same frame is lost
      {false, false, false, Nav{}, true, false, false, {}},
      {false, false, false, {}, true, false, false, {0}},
  };
  for (const Case& c : cases) {
    std::optional<DiskUsageState> state = scan_disk_usage(dir.str());
    state->nav = {0};
    const auto cancel = state->cancel;
    std::vector<std::string> rescans;
    apply_disk_usage_requests(state, {c.close, c.cancel, c.rescan, c.go_to}, [&](const std::string& root) {
      rescans.push_back(root);
      state = scan_disk_usage(root);
    });
    EXPECT_EQ(state.has_value(), c.state_left);
    EXPECT_EQ(cancel->load(), c.cancelled);
    EXPECT_EQ(rescans, c.rescanned ? std::vector<std::string>{dir.str()} : std::vector<std::string>{});
    if (state) {
      EXPECT_EQ(state->nav, c.nav);
      EXPECT_EQ(state->root, dir.str());
    }
  }
}

TEST(DiskUsage, ClosingDuringAScanIsHarmless) {
  TempDir dir;
  for (int k = 0; k < 50; ++k) dir.write(std::to_string(k), "z");
  const std::size_t threads = running_threads();
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto late_repaints = std::make_shared<std::atomic<int>>(0);
  {
    DiskUsageState state = scan_disk_usage(dir.str(), [closed, late_repaints] {
      if (*closed) ++*late_repaints;
    });
    state.cancel->store(true);
  }  // the receiver is dropped; the worker's sends fail quietly
  *closed = true;
  // The worker ends and wakes no window that is gone.
  ASSERT_TRUE(wait_for_threads(threads));
  EXPECT_EQ(late_repaints->load(), 0);
}

}  // namespace
}  // namespace bl
