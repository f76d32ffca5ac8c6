#include "core/paths.h"
#include "pane_fixture.h"
#include "support/await_rows.h"
#include "support/select_rows.h"
#include "support/temp_dir.h"
#include "support/step_until.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <unordered_set>

namespace bl {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

namespace {

// Runs frames at `now` until the pending reply has been taken.
void wait_for_reply(BackgroundListing& state, TabState& tab, ChangeSource source, ListingClock::time_point now) {
  ASSERT_TRUE(step_until([&] { return !state.reply; },
                         [&] { background_listing_step(state, tab, false, false, source, now); }));
}

// Runs frames until the tab's loading listing is installed.
void list_on_worker(BackgroundListing& state, TabState& tab) {
  ASSERT_TRUE(step_until([&] { return !tab.loading; }, [&] {
    background_listing_step(state, tab, false, false, ChangeSource::Watcher, ListingClock::now());
  }));
}

}  // namespace

// The worker lists and sorts; the UI thread only installs what it sent.
TEST(ListingWorker, SendsOneSortedResultAndToleratesAGoneReceiver) {
  TempDir dir;
  for (const char* name : {"x", "a10", "a9"}) dir.write(name, "");
  auto [sender, receiver] = channel<SortedListing>();
  listing_worker(sender, dir.str(), false, SortColumn::Name, SortOrder::Desc);
  auto got = receiver.try_recv();
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got.value->rows.has_value());
  EXPECT_EQ(row_names(*got.value->rows), (Names{"..", "x", "a10", "a9"}));
  EXPECT_EQ(got.value->order, SortOrder::Desc);

  auto [lonely, dropped] = channel<SortedListing>();
  { auto gone = std::move(dropped); }
  listing_worker(lonely, dir.str(), false, SortColumn::Name, SortOrder::Asc);
}

// A restored tab's folder that is gone (or is now a file) is found out by the worker that lists
// it, which lists the fallback instead; a folder that is there, or one the tab moved on to,
// keeps its own path and shows its own error.
TEST(BackgroundListing, AFolderThatIsNoFolderShowsTheFallback) {
  TempDir dir;
  dir.mkdir("kept");
  dir.write("home/h.txt", "");
  dir.write("file.txt", "x");
  const std::string home = dir.str() + "/home";
  struct Case {
    std::string path;
    bool moved_on;  // navigated there from a folder that was there
    std::string shown;
    bool error;
  } cases[] = {
      {dir.str() + "/kept", false, dir.str() + "/kept", false},
      {dir.str() + "/gone", false, home, false},
      {dir.str() + "/file.txt", false, home, false},
      {dir.str() + "/gone", true, dir.str() + "/gone", true},
  };
  for (const Case& c : cases) {
    TabState tab = new_tab_state(c.moved_on ? dir.str() + "/kept" : c.path);
    tab.fallback = home;
    if (c.moved_on) navigate_to(tab, c.path);
    BackgroundListing state;
    ASSERT_TRUE(await_rows(tab, state));
    EXPECT_EQ(tab.path, c.shown) << c.path;
    EXPECT_EQ(tab.path_text, c.shown) << c.path;
    EXPECT_EQ(tab.error.has_value(), c.error) << c.path;
    if (c.shown == home) {
      EXPECT_EQ(row_names(tab.entries), (Names{"..", "h.txt"}));
    }
    EXPECT_FALSE(tab.fallback) << "only the first listing may fall back";
    EXPECT_FALSE(background_listing_step(state, tab, false, false, ChangeSource::Watcher, ListingClock::now()).started)
        << "the shown folder is the one listed";
  }
}

// The rows an install lets go go back to the worker to be freed: the old rows after a change,
// the new ones when the old are kept.
TEST(BackgroundListing, TheRowsLetGoGoBackToTheWorker) {
  TempDir dir;
  dir.write("a", "");
  TabState tab = listed_tab(dir.str(), false);
  const auto install = [&] {
    auto [spent, returned] = channel<PaneRows>();
    apply_sorted_listing(tab, {sorted_local_listing(dir.str(), false, SortColumn::Name, SortOrder::Asc),
                               SortColumn::Name, SortOrder::Asc, std::move(spent)},
                         ListingInstall::KeepIfUnchanged);
    auto got = returned.try_recv();
    return got.has_value() ? row_names(*got.value) : Names{"(nothing)"};
  };
  EXPECT_EQ(install(), (Names{"..", "a"}));  // unchanged: the new copy
  dir.write("b", "");
  EXPECT_EQ(install(), (Names{"..", "a"}));  // changed: the old rows
  EXPECT_EQ(row_names(tab.entries), (Names{"..", "a", "b"}));
}

// A reply sorted in another order than the tab's (a header click meanwhile) is sorted again;
// the swap keeps the cursor's row and the selection that still exists.
TEST(BackgroundListing, TheSwapKeepsCursorAndSelection) {
  TempDir dir;
  for (const char* name : {"a", "b", "c"}) dir.write(name, "");
  TabState tab = listed_tab(dir.str(), false);
  focus_entry(tab, (dir.path() / "b").string());
  tab.selection.clear();
  select_paths(tab, {(dir.path() / "c").string(), (dir.path() / "a").string()});
  dir.write("d", "");
  std::filesystem::remove(dir.path() / "a");
  for (const SortOrder sent : {SortOrder::Asc, SortOrder::Desc}) {
    apply_sorted_listing(
        tab, {sorted_local_listing(dir.str(), false, SortColumn::Name, sent), SortColumn::Name, sent, std::nullopt},
        ListingInstall::KeepIfUnchanged);
    EXPECT_EQ(row_names(tab.entries), (Names{"..", "b", "c", "d"}));
    EXPECT_EQ(tab.entries[tab.cursor].name, "b");
    EXPECT_EQ(tab.selection.size(), 1u);
    EXPECT_TRUE(is_selected(tab, (dir.path() / "c").string()));
    EXPECT_FALSE(tab.loading);
  }
}

TEST(BackgroundListing, WatchedFoldersListOnlyOnChangeAndInstallQuietly) {
  TempDir dir;
  dir.write("a", "");
  TabState tab = listed_tab(dir.str(), false);
  BackgroundListing state;
  const auto t0 = ListingClock::now();

  // The first frame on a folder records it; a change flag raised for the move counts for nothing.
  ListingStep step = background_listing_step(state, tab, false, true, ChangeSource::Watcher, t0);
  EXPECT_TRUE(step.folder_changed);
  EXPECT_FALSE(step.started);
  step = background_listing_step(state, tab, false, false, ChangeSource::Watcher, t0 + 1h);
  EXPECT_FALSE(step.started);
  EXPECT_EQ(step.check_after, std::nullopt);

  dir.write("b", "");
  tab.path_text = "typing";
  step = background_listing_step(state, tab, false, true, ChangeSource::Watcher, t0 + 1h);
  EXPECT_TRUE(step.started);
  EXPECT_EQ(step.check_after, 100ms);
  // While the reply is out no second listing starts; a reply that already came back (a fast worker
  // on a busy machine) was installed before the next one started.
  if (background_listing_step(state, tab, false, true, ChangeSource::Watcher, t0 + 1h).started) {
    EXPECT_EQ(names(tab), (Names{"..", "a", "b"}));
  }
  wait_for_reply(state, tab, ChangeSource::Watcher, t0 + 1h);
  EXPECT_EQ(names(tab), (Names{"..", "a", "b"}));
  EXPECT_EQ(tab.path_text, "typing");  // the cursor row ".." was found again
}

TEST(BackgroundListing, UnwatchedFoldersAreListedEveryThirtySeconds) {
  TempDir dir;
  TabState tab = listed_tab(dir.str(), false);
  BackgroundListing state;
  const auto t0 = ListingClock::now();
  background_listing_step(state, tab, false, false, ChangeSource::Polling, t0);
  ListingStep step = background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 10s);
  EXPECT_FALSE(step.started);
  EXPECT_EQ(step.check_after, 20s);
  step = background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 30s);
  EXPECT_TRUE(step.started);
  wait_for_reply(state, tab, ChangeSource::Polling, t0 + 31s);
  EXPECT_EQ(state.last_at, t0 + 31s);
}

// A poll of a folder slow to list reads the folder's own times first: one where no entry came,
// went or was renamed is not listed (so a file grown in place waits for the next listing), any
// other is.
TEST(BackgroundListing, APollListsOnlyASlowFolderWhoseOwnTimesMoved) {
  TempDir dir;
  dir.write("a", "");
  TabState tab = new_tab_state(dir.str());
  BackgroundListing state;
  const auto t0 = ListingClock::now();
  ASSERT_TRUE(await_rows(tab, state, false, t0));
  ASSERT_TRUE(state.listed_stamp) << "this file system keeps a folder's times";
  state.listing_took = 1s;

  dir.write("a", "grown");
  EXPECT_TRUE(background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 30s).started);
  wait_for_reply(state, tab, ChangeSource::Polling, t0 + 30s);
  EXPECT_EQ(tab.entries.at(1).size, 0u) << "listed though the folder did not change";
  EXPECT_EQ(state.last_at, t0 + 30s) << "the next poll is 30 s away";

  dir.write("b", "");
  EXPECT_TRUE(background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 60s).started);
  wait_for_reply(state, tab, ChangeSource::Polling, t0 + 60s);
  EXPECT_EQ(names(tab), (Names{"..", "a", "b"}));
  EXPECT_EQ(tab.entries.at(1).size, 5u);
}

TEST(BackgroundListing, AReplyForAFolderLeftBehindIsNotInstalled) {
  TempDir dir;
  dir.write("old/file", "");
  dir.mkdir("new");
  TabState tab = listed_tab((dir.path() / "old").string(), false);
  BackgroundListing state;
  const auto t0 = ListingClock::now();
  background_listing_step(state, tab, false, false, ChangeSource::Polling, t0);
  ASSERT_TRUE(background_listing_step(state, tab, false, false, ChangeSource::Polling, t0 + 30s).started);
  navigate_to(tab, (dir.path() / "new").string());
  wait_for_reply(state, tab, ChangeSource::Polling, t0 + 30s);
  EXPECT_EQ(names(tab), Names{".."});

  // Remote and archive tabs are never listed in the background.
  TabState archived = archive_tab("/p.zip", {}, ARCHIVE_ROOT);
  BackgroundListing other;
  const ListingStep step = background_listing_step(other, archived, false, true, ChangeSource::Polling, t0 + 1h);
  EXPECT_FALSE(step.started);
  EXPECT_FALSE(step.folder_changed);
}

// A tab never lists on the UI thread when it moves: it shows the loading
// state with the new path in the path bar until the worker's rows arrive.
TEST(BackgroundListing, MovesOfATabListingOnTheWorkerShowLoadingThenTheRows) {
  TempDir dir;
  dir.write("A/in_a", "");
  dir.write("A/B/in_b", "");
  const std::string a = (dir.path() / "A").string(), b = (dir.path() / "A/B").string();
  TabState tab = new_tab_state(a);
  EXPECT_TRUE(tab.loading);
  EXPECT_EQ(tab.path_text, display_text(a));
  BackgroundListing state;
  list_on_worker(state, tab);
  EXPECT_EQ(names(tab), (Names{"..", "B", "in_a"}));

  struct Move {
    const char* what;
    std::function<void(TabState&)> move;
    std::string path;
    Names rows;
  } moves[] = {
      {"into a folder", [&](TabState& t) { navigate_to(t, b); }, b, {"..", "in_b"}},
      {"up", [](TabState& t) { go_parent(t); }, a, {"..", "B", "in_a"}},
      {"back", [](TabState& t) { go_back(t); }, b, {"..", "in_b"}},
      {"forward", [](TabState& t) { go_forward(t); }, a, {"..", "B", "in_a"}},
  };
  for (const Move& m : moves) {
    select_all(tab);
    m.move(tab);
    EXPECT_TRUE(tab.loading) << m.what;
    EXPECT_TRUE(tab.entries.empty()) << m.what;
    EXPECT_TRUE(tab.selection.empty()) << m.what;
    EXPECT_EQ(tab.path_text, display_text(m.path)) << m.what;
    list_on_worker(state, tab);
    EXPECT_EQ(names(tab), m.rows) << m.what;
  }

  // A focus asked while loading lands on its row once the rows arrive; a reply still on its way
  // for the folder left is not waited for.
  ASSERT_TRUE(background_listing_step(state, tab, false, true, ChangeSource::Watcher, ListingClock::now()).started);
  navigate_to(tab, b);
  focus_entry(tab, (dir.path() / "A/B/in_b").string());
  EXPECT_TRUE(background_listing_step(state, tab, false, false, ChangeSource::Watcher, ListingClock::now()).started);
  list_on_worker(state, tab);
  EXPECT_EQ(tab.entries[tab.cursor].name, "in_b");
  EXPECT_EQ(selected_paths(tab), Names{(dir.path() / "A/B/in_b").string()});
}

}  // namespace bl
