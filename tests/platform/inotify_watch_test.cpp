/*
 * Checks the folder watcher in two ways: with a real reader thread on temporary folders, and by
 * decoding hand-built event bytes, which makes a queue overflow testable without causing one. In
 * the live tests the handler of Reports collects changed paths and ended folders on the reader
 * thread while the test polls for an expected one.
 */
#include "platform/inotify_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace {

// Collects what the reader thread reports.
struct Reports {
  // Guards paths, which the reader thread fills while the test thread searches it.
  std::mutex mutex;
  std::vector<std::string> paths;

  // The handler holds a pointer to this object, so a Reports has to be declared before its watcher
  // and thereby outlive it.
  InotifyHandler handler() {
    return [this](const InotifyBatch& got) {
      std::lock_guard lock(mutex);
      paths.insert(paths.end(), got.changed.begin(), got.changed.end());
      for (const std::string& folder : got.ended) paths.push_back("ended " + folder);
    };
  }
  // The lock is taken anew for each look and not held while waiting, or the reader thread could
  // never add the awaited path.
  bool wait_for(const std::string& path, std::chrono::milliseconds limit = WAIT_LIMIT) {
    return wait_until([&] {
      std::lock_guard lock(mutex);
      return std::find(paths.begin(), paths.end(), path) != paths.end();
    }, limit);
  }
};

void append_event(std::vector<std::byte>& buffer, int wd, std::uint32_t mask, const std::string& name) {
  // Rounds up to a multiple of 16 with room for at least one NUL: 1 or 13 characters take 16
  // bytes, 16 characters take 32.
  const std::size_t len = name.empty() ? 0 : (name.size() / 16 + 1) * 16;  // NUL-padded like the kernel
  inotify_event event{};
  event.wd = wd;
  event.mask = mask;
  event.len = static_cast<std::uint32_t>(len);
  const std::size_t at = buffer.size();
  // The resize fills the new bytes with zero, which supplies the padding after the name.
  buffer.resize(at + sizeof event + len);
  std::memcpy(buffer.data() + at, &event, sizeof event);
  std::memcpy(buffer.data() + at + sizeof event, name.data(), name.size());
}

}  // namespace

TEST(InotifyWatch, ReportsAFileCreatedInAWatchedFolder) {
  TempDir dir;
  Reports reports;
  auto watcher = start_inotify_watcher(reports.handler());
  ASSERT_TRUE(watcher) << watcher.error();
  ASSERT_TRUE(inotify_watch(**watcher, dir.str()));
  dir.write("new.txt", "x");
  EXPECT_TRUE(reports.wait_for(dir.str() + "/new.txt"));
}

// The kernel gives one watch per folder, so the real path and the link end up on the same one.
// Dropping the real path must not end the watch while the link still needs it, and changes are
// then reported under the link's text.
TEST(InotifyWatch, TwoTextsOfOneFolderShareTheWatchUntilBothAreDropped) {
  TempDir dir;
  const auto real = dir.mkdir("real");
  const auto link = dir.path() / "link";
  std::filesystem::create_directory_symlink(real, link);
  Reports reports;
  auto watcher = start_inotify_watcher(reports.handler());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(inotify_watch(**watcher, real.string()));
  ASSERT_TRUE(inotify_watch(**watcher, link.string()));
  inotify_unwatch(**watcher, real.string());
  dir.write("real/a", "x");
  EXPECT_TRUE(reports.wait_for(link.string() + "/a"));
  inotify_unwatch(**watcher, link.string());
  dir.write("real/b", "x");
  constexpr auto QUIET_SPAN = std::chrono::milliseconds(200);  // no report comes within it
  EXPECT_FALSE(reports.wait_for(link.string() + "/b", QUIET_SPAN));
}

TEST(InotifyWatch, RefusesMissingFoldersAndFiles) {
  TempDir dir;
  const auto file = dir.write("file", "x");
  Reports reports;
  auto watcher = start_inotify_watcher(reports.handler());
  ASSERT_TRUE(watcher);
  EXPECT_FALSE(inotify_watch(**watcher, dir.str() + "/missing"));
  EXPECT_FALSE(inotify_watch(**watcher, file.string()));
}

// Watch 1 gives "/a/x", the unknown watch 7 is skipped, and the overflow, which belongs to no
// watch, names every folder in the table since events were lost. The last two events concern watch
// 2, which is listed as ended once, with both of its texts.
TEST(InotifyDecode, OverflowReportsEveryWatchedFolder) {
  const WatchTable table{{1, {"/a"}}, {2, {"/b", "/b-link"}}};
  std::vector<std::byte> buffer;
  append_event(buffer, 1, IN_CREATE, "x");
  append_event(buffer, 7, IN_CREATE, "unknown-watch");
  append_event(buffer, -1, IN_Q_OVERFLOW, "");
  append_event(buffer, 2, IN_DELETE_SELF, "");
  append_event(buffer, 2, IN_IGNORED, "");
  const auto batch = decode_inotify_events(buffer, table);
  EXPECT_EQ(batch.changed, (std::vector<std::string>{"/a/x", "/a", "/b", "/b-link", "/b", "/b-link"}));
  EXPECT_EQ(batch.ended_watches, std::vector<int>{2});
  EXPECT_EQ(batch.ended, (std::vector<std::string>{"/b", "/b-link"}));
}

TEST(InotifyWatch, AWatchEndsWithItsFolder) {
  TempDir dir;
  const auto folder = dir.mkdir("shown");
  Reports reports;
  auto watcher = start_inotify_watcher(reports.handler());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(inotify_watch(**watcher, folder.string()));
  // Removing the folder makes the kernel end the watch by itself, without inotify_unwatch; the
  // handler has to hear of it.
  std::filesystem::remove(folder);
  EXPECT_TRUE(reports.wait_for("ended " + folder.string()));
}

}  // namespace bl
