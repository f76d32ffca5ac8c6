#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "support/deep_tree.h"
#include "support/temp_dir.h"
#include "tools/disk_usage.h"
#include "tools/folder_size.h"
#include "support/wait.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

TEST(FolderSize, SumsAsTheDiskUsageScanDoes) {
  TempDir dir;
  dir.write("a/b/c.txt", std::string(1234, 'c'));
  dir.write("a/d.txt", std::string(10, 'd'));
  dir.mkdir("a/empty");
  {
    std::ofstream sparse(dir.path() / "a/sparse.img");
  }
  fs::resize_file(dir.path() / "a/sparse.img", 1 << 28);
  const std::string big = dir.write("big/huge.bin", std::string(100000, 'h')).parent_path().string();
  fs::create_directory_symlink(big, dir.path() / "a/link_to_big");  // its own length, not the target's

  const std::string folder = (dir.path() / "a").string();
  const std::uint64_t expected = 1234 + 10 + (1u << 28) + big.size();
  EXPECT_EQ(compute_folder_size(folder), (FolderSize{expected, true}));
  auto [sender, receiver] = channel<DiskUsageEvent>();
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(compute_folder_size(folder).bytes, scan_disk_usage(folder, sender, cancel).size);
  // Nothing could be measured: no size, not a size of 0.
  EXPECT_EQ(compute_folder_size(dir.str() + "/missing"), (FolderSize{0, false}));
  EXPECT_EQ(compute_folder_size((dir.path() / "a/d.txt").string()), (FolderSize{0, false}));
}

// A 30,000-level chain once came out as the few bytes read before the descriptors ran out.
TEST(FolderSize, ATreeDeeperThanAnyStackIsMeasuredWholeAndAStarvedWalkIsIncomplete) {
  TempDir dir("/dev/shm");
  make_chain(dir.str(), 30000, "d", std::string(10'000, 'x'));
  dir.write("d/near.txt", "12345");
  {
    const ScopedFileLimit limit(1024);
    EXPECT_EQ(compute_folder_size(dir.str()), (FolderSize{10'005, true}));
  }
  {
    // Not one folder more can be opened: what was read is no total.
    const ScopedFileLimit limit(static_cast<rlim_t>(open_descriptors()) + 1);
    EXPECT_FALSE(compute_folder_size(dir.str()).complete);
  }
  remove_chain(dir.str());
}

// A sizer that holds every worker until the test lets it go, counting its calls.
struct SlowSizer {
  std::mutex mutex;
  std::condition_variable cv;
  std::set<std::string> released;
  std::vector<std::string> calls;

  FolderSize operator()(const std::string& path) {
    std::unique_lock lock(mutex);
    calls.push_back(path);
    cv.wait(lock, [&] { return released.contains(path); });
    return {path.size()};
  }
  void release(const std::string& path) {
    {
      std::lock_guard lock(mutex);
      released.insert(path);
    }
    cv.notify_all();
  }
  std::size_t call_count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

TEST(FolderSize, AtMostThreeWorkersAndEachSizeOnce) {
  auto sizer = std::make_shared<SlowSizer>();
  std::atomic<int> repaints{0};
  FolderSizeCache cache([&repaints] { ++repaints; }, [sizer](const std::string& p) { return (*sizer)(p); });
  const std::vector<std::string> folders{"/f/one", "/f/two", "/f/three", "/f/four"};

  for (const std::string& f : folders) EXPECT_EQ(request_folder_size(cache, f), std::nullopt);
  EXPECT_EQ(cache.in_flight->load(), 3u);
  EXPECT_EQ(cache.sizes.size(), 3u);
  EXPECT_FALSE(cache.sizes.contains("/f/four"));  // refused, not stored: asked again later
  EXPECT_EQ(request_folder_size(cache, "/f/two/"), std::nullopt);  // the same folder: nothing new
  ASSERT_TRUE(wait_until([&] { return sizer->call_count() == 3; }));

  sizer->release("/f/two");
  ASSERT_TRUE(wait_until([&] { return cache.in_flight->load() == 2; }));
  EXPECT_TRUE(wait_until([&] { return repaints.load() == 1; }));
  // A freed slot counts before the result is drained.
  EXPECT_EQ(request_folder_size(cache, "/f/four"), std::nullopt);
  EXPECT_EQ(cache.in_flight->load(), 3u);
  drain_folder_sizes(cache);
  EXPECT_EQ(request_folder_size(cache, "/f/two"), FolderSize{6});
  EXPECT_EQ(request_folder_size(cache, "/f//two/."), FolderSize{6});

  for (const std::string& f : folders) sizer->release(f);
  ASSERT_TRUE(wait_until([&] { return cache.in_flight->load() == 0; }));
  drain_folder_sizes(cache);
  EXPECT_EQ(request_folder_size(cache, "/f/four"), FolderSize{7});
  EXPECT_EQ(request_folder_size(cache, "/f/three"), FolderSize{8});
  EXPECT_EQ(sizer->call_count(), 4u);  // a known size is never computed again
}

TEST(FolderSize, AKnownSizeStaysWhenTheFolderGrows) {
  TempDir dir;
  dir.write("f/a", std::string(5, 'a'));
  const std::string folder = (dir.path() / "f").string();
  FolderSizeCache cache;
  EXPECT_EQ(request_folder_size(cache, folder), std::nullopt);
  std::optional<FolderSize> size;
  ASSERT_TRUE(wait_until([&] {
    drain_folder_sizes(cache);
    size = request_folder_size(cache, folder);
    return size.has_value();
  }));
  EXPECT_EQ(*size, FolderSize{5});
  // The worker frees its slot just after sending its result.
  ASSERT_TRUE(wait_until([&] { return cache.in_flight->load() == 0; }));
  dir.write("f/b", std::string(500, 'b'));
  EXPECT_EQ(request_folder_size(cache, folder), FolderSize{5});
  EXPECT_EQ(cache.in_flight->load(), 0u) << "no sizing started again";
}

// A worker that ends after its cache is gone neither crashes nor reaches the dropped sink.
TEST(FolderSize, LateWorkersNeverReachADroppedCache) {
  auto sizer = std::make_shared<SlowSizer>();
  auto repaints = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<unsigned>> in_flight;
  {
    FolderSizeCache cache([repaints] { ++*repaints; }, [sizer](const std::string& p) { return (*sizer)(p); });
    request_folder_size(cache, "/late");
    in_flight = cache.in_flight;
    ASSERT_TRUE(wait_until([&] { return sizer->call_count() == 1; }));
  }
  sizer->release("/late");
  ASSERT_TRUE(wait_until([&] { return in_flight->load() == 0; }));
  EXPECT_EQ(repaints->load(), 0);
}

}  // namespace
}  // namespace bl
