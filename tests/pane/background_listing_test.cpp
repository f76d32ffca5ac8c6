#include "pane_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

namespace bl {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

namespace {

// Runs frames at `now` until the pending reply has been taken.
void wait_for_reply(BackgroundListing& state, TabState& tab, ChangeSource source, ListingClock::time_point now) {
  for (int i = 0; i < 2000 && state.reply; ++i) {
    background_listing_step(state, tab, false, false, source, now);
    if (state.reply) std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(state.reply.has_value());
}

}  // namespace

TEST(ListingWorker, SendsOneResultAndToleratesAGoneReceiver) {
  TempDir dir;
  dir.write("x", "");
  auto [sender, receiver] = channel<ListingResult>();
  listing_worker(sender, dir.str(), false);
  auto got = receiver.try_recv();
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got.value->has_value());
  EXPECT_EQ(row_names(**got.value), Names{"x"});

  auto [lonely, dropped] = channel<ListingResult>();
  { auto gone = std::move(dropped); }
  listing_worker(lonely, dir.str(), false);
}

TEST(BackgroundListing, WatchedFoldersListOnlyOnChangeAndInstallQuietly) {
  TempDir dir;
  dir.write("a", "");
  TabState tab = new_tab_state(dir.str(), false);
  BackgroundListing state;
  const auto t0 = ListingClock::now();

  // The first frame on a folder records it; a change flag raised for the move counts for nothing.
  ListingStep step = background_listing_step(state, tab, false, true, ChangeSource::Watcher, t0);
  EXPECT_TRUE(step.folder_changed);
  EXPECT_FALSE(step.started);
  step = background_listing_step(state, tab, false, false, ChangeSource::Watcher, t0 + 1h);
  EXPECT_FALSE(step.started);
  EXPECT_EQ(step.repaint_after, std::nullopt);

  dir.write("b", "");
  tab.path_text = "typing";
  step = background_listing_step(state, tab, false, true, ChangeSource::Watcher, t0 + 1h);
  EXPECT_TRUE(step.started);
  EXPECT_EQ(step.repaint_after, 100ms);
  // While the reply is out no second listing starts; a reply that already came back (a fast worker
  // on a busy machine) was installed before the next one started.
  if (background_listing_step(state, tab, false, true, ChangeSource::Watcher, t0 + 1h).started)
    EXPECT_EQ(names(tab), (Names{"..", "a", "b"}));
  wait_for_reply(state, tab, ChangeSource::Watcher, t0 + 1h);
  EXPECT_EQ(names(tab), (Names{"..", "a", "b"}));
  EXPECT_EQ(tab.path_text, "typing");  // the cursor row ".." was found again
}

TEST(BackgroundListing, UnwatchedFoldersAreListedEveryThirtySeconds) {
  TempDir dir;
  TabState tab = new_tab_state(dir.str(), false);
  BackgroundListing state;
  const auto t0 = ListingClock::now();
  background_listing_step(state, tab, false, false, ChangeSource::Polling, t0);
  ListingStep step = background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 10s);
  EXPECT_FALSE(step.started);
  EXPECT_EQ(step.repaint_after, 20s);
  step = background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 30s);
  EXPECT_TRUE(step.started);
  wait_for_reply(state, tab, ChangeSource::Polling, t0 + 31s);
  EXPECT_EQ(state.last_at, t0 + 31s);
}

TEST(BackgroundListing, AReplyForAFolderLeftBehindIsNotInstalled) {
  TempDir dir;
  dir.write("old/file", "");
  dir.mkdir("new");
  TabState tab = new_tab_state((dir.path() / "old").string(), false);
  BackgroundListing state;
  const auto t0 = ListingClock::now();
  background_listing_step(state, tab, false, false, ChangeSource::Polling, t0);
  ASSERT_TRUE(background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 30s).started);
  navigate_to(tab, (dir.path() / "new").string(), false);
  wait_for_reply(state, tab, ChangeSource::Polling, t0 + 30s);
  EXPECT_EQ(names(tab), Names{".."});

  // Remote and archive tabs are never listed in the background.
  TabState archived = archive_tab("/p.zip", {}, ARCHIVE_ROOT);
  BackgroundListing other;
  const ListingStep step = background_listing_step(other, archived, false, true, ChangeSource::Polling, t0 + 1h);
  EXPECT_FALSE(step.started);
  EXPECT_FALSE(step.folder_changed);
}

}  // namespace bl
