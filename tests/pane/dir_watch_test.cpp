#include "pane/dir_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

using namespace std::chrono_literals;

namespace {

const WatchTime T0 = WatchTime{} + 1000s;

// Records the looks asked for.
struct CheckLog {
  std::vector<std::chrono::milliseconds> asked;
  CheckAfter sink() {
    return [this](std::chrono::milliseconds delay) { asked.push_back(delay); };
  }
};

// Answers watch requests from a list of folders that cannot be watched, and logs every call.
struct FakeWatcher {
  std::vector<std::string> calls;
  std::vector<std::string> refuse;
  FolderWatcher watcher() {
    return FolderWatcher{
        [this](const std::string& folder) -> Status {
          calls.push_back("watch " + folder);
          if (std::find(refuse.begin(), refuse.end(), folder) != refuse.end()) return fail("cannot watch");
          return {};
        },
        [this](const std::string& folder) { calls.push_back("unwatch " + folder); },
    };
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

void record(DirWatch& watch, const std::string& path, WatchTime at) {
  dir_watch_handler(*watch.changes, {}, {path}, at);
}

}  // namespace

TEST(WatchKey, OneKeyPerFolderText) {
  EXPECT_EQ(watch_key("/data/"), "/data");
  EXPECT_EQ(watch_key("/data//"), "/data");
  EXPECT_EQ(watch_key("/data/./sub"), "/data/sub");
  EXPECT_EQ(watch_key("//data"), "/data");
  EXPECT_EQ(watch_key("/"), "");
  EXPECT_NE(watch_key("/Data"), watch_key("/data"));  // case counts here
  EXPECT_EQ(watch_key("/bad\xff"), "/bad\xEF\xBF\xBD");
}

TEST(DirWatchHandler, RecordsEachPathAsAnEntryOfItsFolderAndAsAFolderThenAsksForALook) {
  DirWatch watch;
  CheckLog log;
  dir_watch_handler(*watch.changes, log.sink(), {"/d/x", "/"}, T0);
  dir_watch_handler(*watch.changes, log.sink(), {"/d/x", "/d/y"}, T0 + 100ms);
  dir_watch_handler(*watch.changes, log.sink(), {"/"}, T0 + 200ms);
  const auto& entries = watch.changes->entries;
  ASSERT_EQ(entries.size(), 3u);  // "/d/x", "/d/y", and "" for "/": never "/d" for its entries
  EXPECT_EQ(entries.at("/d/x").first, T0);
  EXPECT_EQ(entries.at("/d/x").last, T0 + 100ms);
  EXPECT_EQ(entries.at("").last, T0 + 200ms);
  EXPECT_EQ(watch.changes->names.at("/d"), (std::vector<std::string>{"x", "x", "y"}));
  EXPECT_EQ(watch.changes->names.size(), 1u);
  // Entries are put in place at once; a folder's own change waits to settle.
  EXPECT_EQ(log.asked, (std::vector<std::chrono::milliseconds>{5ms, 5ms, 450ms}));
}

TEST(DirWatchHandler, TooManyChangedEntriesListTheFolderInstead) {
  DirWatch watch;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i <= MAX_CHANGED_ENTRIES; ++i) paths.push_back("/big/f" + std::to_string(i));
  dir_watch_handler(*watch.changes, {}, paths, T0);
  EXPECT_FALSE(watch.changes->names.contains("/big"));
  EXPECT_TRUE(folder_changes(watch, "/big", std::nullopt, T0 + 1s).left);
}

TEST(DirChanged, SettlesAfterQuietTimeOrBurstLimit) {
  struct Case {
    const char* name;
    std::chrono::milliseconds first, last, now;
    bool changed;
  };
  const Case cases[] = {
      {"still busy", 0ms, 0ms, 399ms, false},
      {"quiet for 400 ms", 0ms, 0ms, 400ms, true},
      {"burst of 2 s", 0ms, 1900ms, 2000ms, true},
      {"burst just under 2 s", 0ms, 1700ms, 1999ms, false},
      {"clock went back", 0ms, 500ms, 100ms, false},
  };
  for (const auto& c : cases) {
    DirWatch watch;
    CheckLog log;
    watch.check_after = log.sink();
    watch.changes->entries["/d"] = {T0 + c.first, T0 + c.last};
    EXPECT_EQ(dir_changed(watch, "/d/", T0 + c.now), c.changed) << c.name;
    EXPECT_EQ(watch.changes->entries.contains("/d"), !c.changed) << c.name;
    EXPECT_EQ(log.asked, c.changed ? std::vector<std::chrono::milliseconds>{}
                                   : std::vector<std::chrono::milliseconds>{400ms})
        << c.name;
  }
  DirWatch watch;
  CheckLog log;
  watch.check_after = log.sink();
  EXPECT_FALSE(dir_changed(watch, "/d", T0));
  EXPECT_TRUE(log.asked.empty());  // nothing recorded: nothing to wait for
}

// A long copy into the folder hands over its files' names every frame and re-lists nothing; a
// folder that keeps changing itself (or losing events) is re-listed about every two seconds.
TEST(DirChanged, ALongCopyHandsOverNamesWhileAFolderChangingItselfRelistsEveryTwoSeconds) {
  DirWatch watch;
  std::vector<int> relisted_at;
  std::size_t names = 0;
  for (int t = 0; t <= 6000; t += 50) {
    const auto at = T0 + std::chrono::milliseconds(t);
    if (t < 5000 && t % 100 == 0) record(watch, "/shown/file" + std::to_string(t), at);
    const FolderChanges changes = folder_changes(watch, "/shown", std::nullopt, at);
    EXPECT_FALSE(changes.left);
    names += changes.left_names.size();
  }
  EXPECT_EQ(names, 50u);
  EXPECT_TRUE(watch.changes->entries.empty());  // the files' own keys were not kept

  for (int t = 0; t <= 6000; t += 50) {
    const auto at = T0 + std::chrono::milliseconds(t);
    if (t < 5000 && t % 100 == 0) {
      record(watch, "/shown", at);
      record(watch, "/shown/file" + std::to_string(t), at);
    }
    const FolderChanges changes = folder_changes(watch, "/shown", std::nullopt, at);
    if (changes.left) relisted_at.push_back(t);
    EXPECT_TRUE(changes.left_names.empty()) << "a re-listing is due: names count for nothing";
  }
  EXPECT_EQ(relisted_at, (std::vector<int>{2000, 4100, 5300}));
}

TEST(FolderChanges, SameFolderInBothPanesIsTestedOnce) {
  DirWatch watch;
  record(watch, "/shared/new", T0);
  const auto entries = folder_changes(watch, "/shared", "/shared/", T0);
  EXPECT_EQ(entries.left_names, std::vector<std::string>{"new"});
  EXPECT_EQ(entries.right_names, std::vector<std::string>{"new"});
  EXPECT_FALSE(entries.left || entries.right);
  record(watch, "/shared", T0);
  const auto both = folder_changes(watch, "/shared", "/shared/", T0 + 1s);
  EXPECT_TRUE(both.left);
  EXPECT_TRUE(both.right);

  record(watch, "/r", T0);
  record(watch, "/l", T0);
  record(watch, "/l/x", T0);
  const auto right_only = folder_changes(watch, std::nullopt, "/r", T0 + 1s);
  EXPECT_FALSE(right_only.left);
  EXPECT_TRUE(right_only.right);
  const auto left_later = folder_changes(watch, "/l", std::nullopt, T0 + 1s);  // "/l" was not shown: dropped
  EXPECT_FALSE(left_later.left);
  EXPECT_TRUE(left_later.left_names.empty());

  record(watch, "/l", T0);
  record(watch, "/l/again", T0);
  forget_changes(watch, "/l");
  const auto forgotten = folder_changes(watch, "/l", std::nullopt, T0 + 1s);
  EXPECT_FALSE(forgotten.left);
  EXPECT_TRUE(forgotten.left_names.empty());
}

TEST(SyncWatches, FollowsTheShownFoldersAndTriesAFailedOneOncePerStay) {
  FakeWatcher fake;
  fake.refuse = {"/gone"};
  DirWatch watch;
  watch.watcher = fake.watcher();
  using Calls = std::vector<std::string>;
  struct Step {
    std::optional<std::string> left, right;
    Calls calls;
  };
  const Step steps[] = {
      {"/a", "/a/", {"watch /a"}},  // both panes on one folder: one watch
      {"/a", std::nullopt, {}},
      {"/b", "/a", {"watch /b"}},
      {"/gone", "/a", {"unwatch /b", "watch /gone"}},
      {"/gone", "/a", {}},  // failed once, not tried again while shown
      {std::nullopt, "/a", {}},
      {"/gone", "/a", {"watch /gone"}},  // shown again: tried again
      {std::nullopt, std::nullopt, {"unwatch /a"}},
  };
  int i = 0;
  for (const auto& step : steps) {
    sync_watches(watch, step.left, step.right);
    EXPECT_EQ(fake.take(), step.calls) << "step " << i++;
  }
  EXPECT_TRUE(watch.watched.empty());
  EXPECT_TRUE(watch.watch_failed.empty());
}

TEST(SyncWatches, WithoutAWatcherNothingIsWatched) {
  DirWatch watch;
  sync_watches(watch, "/a", "/b");
  EXPECT_TRUE(watch.watched.empty());
  EXPECT_FALSE(watcher_trusted(watch, "/a", {}));
}

TEST(WatcherTrusted, OnlyWatchedFoldersOffNetworkDrives) {
  FakeWatcher fake;
  DirWatch watch;
  watch.watcher = fake.watcher();
  sync_watches(watch, "/home/u", "/net/nas/docs");
  const std::vector<DriveInfo> drives{{"/", "", 0, 0, false, false}, {"/net/nas", "", 0, 0, false, true}};
  EXPECT_TRUE(watcher_trusted(watch, "/home/u/", drives));
  EXPECT_FALSE(watcher_trusted(watch, "/net/nas/docs", drives));  // other clients' changes go unseen
  EXPECT_FALSE(watcher_trusted(watch, "/tmp", drives));
}

TEST(SyncWatches, AFolderWhoseWatchEndedIsWatchedAgainOrCountsAsFailed) {
  FakeWatcher fake;
  DirWatch watch;
  watch.watcher = fake.watcher();
  sync_watches(watch, "/a", "/b");
  fake.take();
  dir_watch_ended(*watch.changes, {}, {"/a", "/b"}, T0);
  fake.refuse = {"/b"};  // gone for good; "/a" was made again
  sync_watches(watch, "/a", "/b");
  EXPECT_EQ(fake.take(), (std::vector<std::string>{"watch /a", "watch /b"}));
  EXPECT_TRUE(is_watched(watch, "/a"));
  EXPECT_FALSE(is_watched(watch, "/b")) << "polled from now on";
  EXPECT_TRUE(folder_changes(watch, "/a", "/b", T0 + 1s).left) << "the pane lists it again";
}

// Waits for a change of `shown` to settle: the folder itself to be listed again, or, `by_name`,
// an entry of it to be put in place.
bool changes_within(DirWatch& watch, const std::string& shown, bool by_name = false) {
  return wait_until([&] {
    const FolderChanges changes = folder_changes(watch, shown, std::nullopt, std::chrono::steady_clock::now());
    return by_name ? !changes.left_names.empty() : changes.left;
  });
}

// A tool that empties a folder by removing it and making it again: the old watch ended with the
// old folder, and the new one is watched from the next frame.
TEST(DirWatchInotify, AFolderRemovedAndMadeAgainIsWatchedAgain) {
  TempDir dir;
  const std::string shown = dir.mkdir("shown").string();
  DirWatch watch = create_dir_watch({});
  ASSERT_TRUE(watch.watcher);
  sync_watches(watch, shown, std::nullopt);
  ASSERT_TRUE(is_watched(watch, shown));
  std::filesystem::remove(shown);
  std::filesystem::create_directory(shown);
  EXPECT_TRUE(changes_within(watch, shown)) << "the pane lists it again";
  sync_watches(watch, shown, std::nullopt);
  ASSERT_TRUE(is_watched(watch, shown));
  dir.write("shown/new.txt", "x");
  EXPECT_TRUE(changes_within(watch, shown, true)) << "changes in the new folder are seen";
}

TEST(DirWatchInotify, ACreatedFileIsReportedByName) {
  TempDir dir;
  auto looks = std::make_shared<std::atomic<int>>(0);
  DirWatch watch = create_dir_watch([looks](std::chrono::milliseconds) { ++*looks; });
  ASSERT_TRUE(watch.watcher);
  const std::string shown = dir.str();
  sync_watches(watch, shown, std::nullopt);
  ASSERT_TRUE(is_watched(watch, shown));
  dir.write("created.txt", "x");
  std::vector<std::string> names;
  // How soon it shows is window_bench's to measure; here only that it comes, and by name.
  ASSERT_TRUE(wait_until([&] {
    names = folder_changes(watch, shown, std::nullopt, std::chrono::steady_clock::now()).left_names;
    return !names.empty();
  }));
  EXPECT_EQ(names.front(), "created.txt");
  EXPECT_GT(looks->load(), 0);
}

}  // namespace bl
