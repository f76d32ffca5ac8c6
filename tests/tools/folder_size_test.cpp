#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "support/temp_dir.h"
#include "tools/disk_usage.h"
#include "tools/folder_size.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

bool wait_for(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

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
  EXPECT_EQ(compute_folder_size(folder), expected);
  auto [sender, receiver] = channel<DiskUsageEvent>();
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(compute_folder_size(folder), scan_disk_usage(folder, sender, cancel).size);
  EXPECT_EQ(compute_folder_size(dir.str() + "/missing"), 0u);
  EXPECT_EQ(compute_folder_size((dir.path() / "a/d.txt").string()), 0u);
}

// A sizer that holds every worker until the test lets it go, counting its calls.
struct SlowSizer {
  std::mutex mutex;
  std::condition_variable cv;
  std::set<std::string> released;
  std::vector<std::string> calls;

  std::uint64_t operator()(const std::string& path) {
    std::unique_lock lock(mutex);
    calls.push_back(path);
    cv.wait(lock, [&] { return released.contains(path); });
    return path.size();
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
  ASSERT_TRUE(wait_for([&] { return sizer->call_count() == 3; }));

  sizer->release("/f/two");
  ASSERT_TRUE(wait_for([&] { return cache.in_flight->load() == 2; }));
  EXPECT_TRUE(wait_for([&] { return repaints.load() == 1; }));
  // A freed slot counts before the result is drained.
  EXPECT_EQ(request_folder_size(cache, "/f/four"), std::nullopt);
  EXPECT_EQ(cache.in_flight->load(), 3u);
  drain_folder_sizes(cache);
  EXPECT_EQ(request_folder_size(cache, "/f/two"), 6u);
  EXPECT_EQ(request_folder_size(cache, "/f//two/."), 6u);

  for (const std::string& f : folders) sizer->release(f);
  ASSERT_TRUE(wait_for([&] { return cache.in_flight->load() == 0; }));
  drain_folder_sizes(cache);
  EXPECT_EQ(request_folder_size(cache, "/f/four"), 7u);
  EXPECT_EQ(request_folder_size(cache, "/f/three"), 8u);
  EXPECT_EQ(sizer->call_count(), 4u);  // a known size is never computed again
}

TEST(FolderSize, AKnownSizeStaysWhenTheFolderGrows) {
  TempDir dir;
  dir.write("f/a", std::string(5, 'a'));
  const std::string folder = (dir.path() / "f").string();
  FolderSizeCache cache;
  EXPECT_EQ(request_folder_size(cache, folder), std::nullopt);
  std::optional<std::uint64_t> size;
  ASSERT_TRUE(wait_for([&] {
    drain_folder_sizes(cache);
    size = request_folder_size(cache, folder);
    return size.has_value();
  }));
  EXPECT_EQ(*size, 5u);
  dir.write("f/b", std::string(500, 'b'));
  EXPECT_EQ(request_folder_size(cache, folder), 5u);
  EXPECT_EQ(cache.in_flight->load(), 0u);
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
    ASSERT_TRUE(wait_for([&] { return sizer->call_count() == 1; }));
  }
  sizer->release("/late");
  ASSERT_TRUE(wait_for([&] { return in_flight->load() == 0; }));
  EXPECT_EQ(repaints->load(), 0);
}

}  // namespace
}  // namespace bl
