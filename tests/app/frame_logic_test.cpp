#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ranges>
#include <thread>

#include "app/features/palette.h"
#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "app_fixture.h"
#include "await_disk_tasks.h"
#include "support/select_rows.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

bool lists(const TabState& tab, const std::string& name) {
  const auto names = row_names(tab);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Runs the logic step on a still clock, once to start what was asked, until no background
// listing is in flight.
void settle_listings(App& app) {
  frame_logic(app);
  ASSERT_TRUE(step_until([&] { return !app.listings[0].reply && !app.listings[1].reply; }, [&] { frame_logic(app); }))
      << "a background listing never came back";
}

bool listing_in_flight(const App& app, Side side) { return app.listings[static_cast<std::size_t>(side)].reply.has_value(); }

// A change of `path` recorded by the watcher thread at `when`.
void report_change(App& app, const std::string& path, AppTime when) {
  dir_watch_handler(*app.folder_watch.changes, {}, {path}, when);
}

// A queued copy whose job has already reported its end.
void enqueue_finished_copy(App& app, const std::string& source, const std::string& destination, AppTime now) {
  auto [progress, receiver] = channel<ProgressMessage>();
  progress.send(ProgressMessage{ProgressMessage::Finished{1, 0}});
  auto [control, unused] = channel<JobControl>();
  StartFn start = [job = Job{std::move(receiver), control, "copy"}]() mutable -> Job { return std::move(job); };
  enqueue_op(app.ops, OperationKind::Copy, "copy", {}, PendingJournal{PendingJournal::Copy{{source}, destination}},
             std::move(start), now);
}

TEST(FrameLogic, TheStepsRunInTheirOrderEachSeeingTheOnesBefore) {
  AppFixture f;
  App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
  frame_logic(app);  // the home folder is now watched and shown
  f.dir.write("home/arrived.txt", "x");
  enqueue_finished_copy(app, f.dir.str() + "/src.txt", f.home, f.clock.now);
  report_change(app, f.home, f.clock.now - 1s);
  f.host.clear();

  struct Seen {
    std::string step;
    std::size_t journal;
    bool arrived_listed;
    bool left_changed_on_disk;
    bool right_changed_on_disk;
  };
  std::vector<Seen> seen;
  LogicFrame frame;
  frame.now = f.clock.now;
  for (const LogicStep& step : frame_logic_steps()) {
    seen.push_back({std::string(step.name), app.ops.journal.size(),
                    lists(active_tab(pane(app, Side::Left)), "arrived.txt"), app.listings[0].changed_on_disk,
                    app.listings[1].changed_on_disk});
    step.run(app, frame);
  }

  std::vector<std::string> names;
  for (const Seen& s : seen) names.push_back(s.step);
  EXPECT_EQ(names, (std::vector<std::string>{"poll_queue", "features", "thumbnail_results", "folder_size_results",
                                             "disk_tasks", "watch_folders", "list_shown_tabs"}));
  // The ended copy's journal entry comes first; it lists nothing on this thread: every tab is
  // asked for, and the shown ones are listed by the background listing...
  EXPECT_EQ(seen[0].journal, 0u);
  EXPECT_EQ(seen[1].journal, 1u);
  EXPECT_FALSE(seen[1].arrived_listed);
  for (const Pane& p : app.panes) EXPECT_FALSE(active_tab(p).listing_asked) << "shown tabs are listed at once, on workers";
  // ...the change test next to last, and the background listing it asks for last.
  EXPECT_FALSE(seen[5].left_changed_on_disk);
  EXPECT_TRUE(seen[6].left_changed_on_disk);
  EXPECT_TRUE(seen[6].right_changed_on_disk) << "both panes show the changed folder";
  EXPECT_TRUE(listing_in_flight(app, Side::Left));
  EXPECT_TRUE(listing_in_flight(app, Side::Right));
  EXPECT_FALSE(app.listings[0].changed_on_disk);
  EXPECT_FALSE(app.listings[1].changed_on_disk);
  // The ended entry asks for the frame in which it expires; the listing for a look in 100 ms,
  // which draws nothing unless the rows changed.
  EXPECT_EQ(f.host.delays(), std::vector<milliseconds>{milliseconds(30000)});
  EXPECT_EQ(f.host.shortest_check(), milliseconds(100));
}

TEST(FrameLogic, AWatchedFolderIsListedOnlyAfterAChangeAndKeptWhenNothingChanged) {
  AppFixture f;
  f.dir.write("home/a.txt", "a");
  App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
  frame_logic(app);
  EXPECT_EQ(f.watch_requests, (std::vector<std::string>{f.home}));
  f.clock.advance(60s);
  f.host.clear();
  frame_logic(app);
  EXPECT_FALSE(listing_in_flight(app, Side::Left)) << "no change, no listing";
  EXPECT_EQ(f.host.now_requests(), 0) << "nothing pending asks for no frame";
  EXPECT_EQ(f.host.delays(), std::vector<milliseconds>{});
  EXPECT_EQ(f.host.checks(), std::vector<milliseconds>{});

  // A row field the comparison ignores shows whether the rows were replaced.
  const auto mark = [&] {
    PaneRows& rows = active_tab_mut(pane(app, Side::Left)).entries;
    for (std::size_t i = 0; i < rows.size(); ++i) rows.edit(i).extension = "marked";
  };
  const auto marked = [&] { return active_tab(pane(app, Side::Left)).entries.at(1).extension == "marked"; };  // a.txt
  mark();
  report_change(app, f.home, f.clock.now);
  frame_logic(app);
  EXPECT_FALSE(listing_in_flight(app, Side::Left)) << "the burst has not settled";
  f.clock.advance(400ms);
  frame_logic(app);
  EXPECT_TRUE(listing_in_flight(app, Side::Left));
  settle_listings(app);
  EXPECT_TRUE(marked()) << "an unchanged listing leaves the rows as they were";

  // A changed entry is put in place by itself: the other rows stay as they were.
  f.dir.write("home/b.txt", "b");
  report_change(app, f.home + "/b.txt", f.clock.now);
  step_until([&] { return lists(active_tab(pane(app, Side::Left)), "b.txt"); }, [&] { frame_logic(app); });
  EXPECT_TRUE(lists(active_tab(pane(app, Side::Left)), "b.txt"));
  EXPECT_FALSE(listing_in_flight(app, Side::Left));
  EXPECT_TRUE(marked());

  f.dir.write("home/c.txt", "c");
  report_change(app, f.home, f.clock.now);
  f.clock.advance(400ms);
  settle_listings(app);
  EXPECT_TRUE(lists(active_tab(pane(app, Side::Left)), "c.txt"));
  EXPECT_FALSE(marked()) << "the folder itself changed: listed again";
}

TEST(FrameLogic, AnUnwatchedFolderIsListedAgainAfterThirtySeconds) {
  AppFixture f;
  App app = f.make();
  frame_logic(app);
  EXPECT_EQ(f.host.shortest_check(), milliseconds(30000));
  f.dir.write("home/late.txt", "x");

  f.clock.advance(29s);
  f.host.clear();
  frame_logic(app);
  EXPECT_FALSE(listing_in_flight(app, Side::Left));
  EXPECT_EQ(f.host.shortest_check(), milliseconds(1000));
  EXPECT_EQ(f.host.delays(), std::vector<milliseconds>{}) << "the poll draws no frame of its own";

  f.clock.advance(1s);
  frame_logic(app);
  EXPECT_TRUE(listing_in_flight(app, Side::Left));
  settle_listings(app);
  EXPECT_TRUE(lists(active_tab(pane(app, Side::Left)), "late.txt"));
  EXPECT_TRUE(lists(active_tab(pane(app, Side::Right)), "late.txt"));
}

// A folder that cannot be watched is looked at every 30 s without a frame: a poll that finds
// it as it was draws nothing, and one that finds a file grown in it (a quick folder is listed
// each time, though its own times stay) asks for the frame that shows the new size.
TEST(FrameLogic, APollDrawsOnlyWhatChangedAndShowsAGrowingFile) {
  AppFixture f;
  f.dir.write("home/log.txt", "a");
  App app = f.make();
  await_disk_tasks(app);  // start-up's own (the drives, a cut-off rename put right), which wake a frame
  frame_logic(app);
  settle_listings(app);
  const auto log_size = [&] {
    const TabState& tab = active_tab(pane(app, Side::Left));
    const auto row = std::ranges::find(tab.entries, std::string("log.txt"), &PaneEntry::name);
    return row == tab.entries.end() ? 0 : row->size;
  };
  ASSERT_EQ(log_size(), 1u);

  f.clock.advance(30s);
  f.host.clear();
  frame_logic(app);
  EXPECT_TRUE(listing_in_flight(app, Side::Left)) << "a quick folder is listed at each poll";
  settle_listings(app);
  EXPECT_EQ(f.host.now_requests(), 0) << "nothing changed: no frame";
  EXPECT_EQ(f.host.delays(), std::vector<milliseconds>{});

  std::ofstream(f.home + "/log.txt", std::ios::app) << " grows";  // in place: the folder's times stay
  f.clock.advance(30s);
  f.host.clear();
  frame_logic(app);
  settle_listings(app);
  EXPECT_EQ(log_size(), 7u);
  EXPECT_GE(f.host.now_requests(), 1) << "the new size is drawn";
}

TEST(FrameLogic, NothingIsListedWhileHiddenAndEverythingDueOnceShownAgain) {
  AppFixture f;
  const auto polled = f.dir.mkdir("polled").string();
  App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
  await_disk_tasks(app);  // the drive list, which the line below adds to
  // The right pane's folder is on a network mount: polled although watched.
  app.drives.list.push_back(DriveInfo{polled, "server:/export", 0, 0, false, true});
  navigate_to(active_tab_mut(pane(app, Side::Right)), polled);
  settle_listings(app);  // the move's own listing

  f.host.set_window(WindowInfo{true, {}, {}, {}});
  report_change(app, f.home, f.clock.now);
  f.clock.advance(60s);
  f.host.clear();
  frame_logic(app);
  EXPECT_TRUE(app.listings[0].changed_on_disk) << "the flag waits for the window";
  EXPECT_FALSE(listing_in_flight(app, Side::Left));
  EXPECT_FALSE(listing_in_flight(app, Side::Right));
  EXPECT_EQ(f.host.delays(), std::vector<milliseconds>{}) << "no poll is scheduled while hidden";
  EXPECT_EQ(f.host.checks(), std::vector<milliseconds>{});

  f.host.set_window(WindowInfo{});
  frame_logic(app);
  EXPECT_TRUE(listing_in_flight(app, Side::Left));
  EXPECT_TRUE(listing_in_flight(app, Side::Right));
  EXPECT_FALSE(app.listings[0].changed_on_disk);
  settle_listings(app);
}

TEST(FrameLogic, ATabThatLeavesTheDiskDropsItsListingStampAndFlag) {
  AppFixture f;
  App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
  frame_logic(app);
  report_change(app, f.home, f.clock.now - 1s);
  app.listings[0].changed_on_disk = true;
  frame_logic(app);
  ASSERT_TRUE(listing_in_flight(app, Side::Left));

  TabState& tab = active_tab_mut(pane(app, Side::Left));
  tab.location = ArchiveView{f.home + "/z.zip", "/ARCHIVE/1", {}};
  tab.path = "/ARCHIVE/1";
  frame_logic(app);
  EXPECT_FALSE(listing_in_flight(app, Side::Left));
  EXPECT_FALSE(app.listings[0].last_path);
  EXPECT_FALSE(app.listings[0].changed_on_disk);
  EXPECT_EQ(app.folder_watch.watched, (std::vector<std::string>{f.home})) << "still shown on the right";
  settle_listings(app);
}

TEST(FrameLogic, AListingWorkerGoneWithoutItsResultEndsThatListing) {
  AppFixture f;
  App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
  frame_logic(app);
  {
    auto [sender, receiver] = channel<SortedListing>();
    app.listings[0].reply = std::move(receiver);
    app.listings[0].requested = f.home;
  }
  const auto rows = row_names(active_tab(pane(app, Side::Left)));
  f.host.clear();
  frame_logic(app);
  EXPECT_FALSE(listing_in_flight(app, Side::Left)) << "not waited for again";
  EXPECT_EQ(row_names(active_tab(pane(app, Side::Left))), rows);
  EXPECT_EQ(f.host.delays(), std::vector<milliseconds>{}) << "a watched folder waits for its next change";
  EXPECT_EQ(f.host.checks(), std::vector<milliseconds>{});
}

// A frame on the real clock, as the real watcher's events come.
void real_time_frame(AppFixture& f, App& app) {
  f.clock.now = std::chrono::steady_clock::now();
  frame_logic(app);
}
bool real_time_frames_until(AppFixture& f, App& app, const std::function<bool()>& done) {
  return wait_until([&] {
    real_time_frame(f, app);
    return done();
  });
}

TEST(FrameLogic, ACreatedFileAppearsThroughTheRealWatcher) {
  AppFixture f;
  App app = f.make(f.config(), std::nullopt, WatchKind::Inotify);
  real_time_frame(f, app);
  ASSERT_EQ(app.folder_watch.watched, (std::vector<std::string>{f.home})) << "inotify is not available";

  f.dir.write("home/created.txt", "x");
  EXPECT_TRUE(real_time_frames_until(f, app, [&] { return lists(active_tab(pane(app, Side::Left)), "created.txt"); }))
      << "never listed";
  settle_listings(app);
}

TEST(FrameLogic, ThousandsOfFilesMadeAtOnceAreAllListedThroughTheRealWatcher) {
  AppFixture f;
  App app = f.make(f.config(), std::nullopt, WatchKind::Inotify);
  real_time_frame(f, app);
  ASSERT_EQ(app.folder_watch.watched, (std::vector<std::string>{f.home})) << "inotify is not available";

  // More events than the kernel's default queue holds, made while the frames go on. A busy
  // machine takes long to make them: the limit is for listing them once they are all made.
  constexpr std::size_t FILES = 20'000;
  std::atomic<bool> made = false;
  std::jthread maker([&] {
    for (std::size_t i = 0; i < FILES; ++i) std::ofstream(f.home + "/f" + std::to_string(i) + ".txt") << 'x';
    made = true;
  });
  while (!made) real_time_frames_until(f, app, [&] { return made.load(); });
  const auto shown = [&] { return row_names(active_tab(pane(app, Side::Left))).size() - 1; };  // less ".."
  EXPECT_TRUE(real_time_frames_until(f, app, [&] { return shown() == FILES; }))
      << shown() << " of " << FILES << " listed";
  maker.join();
  settle_listings(app);
}

TEST(FrameLogic, AQueuedCopyRunsToItsJournalEntryAndRefreshesTheTabs) {
  ScopedLang english(1);
  AppFixture f;
  const auto source = f.dir.write("home/a.txt", "payload").string();
  const auto target = f.dir.mkdir("target").string();
  AppConfig config = f.config();
  config.verify_after_copy = true;
  App app = f.make(config);
  navigate_to(active_tab_mut(pane(app, Side::Right)), target);
  // Tabs not shown: a folder is listed again once shown; an archive's rows, built from the
  // directory read when it opened, cannot have changed.
  std::vector<TabState>& hidden = pane(app, Side::Left).tabs;
  hidden.push_back(new_tab_state(target));
  TabState archive = new_tab_state("/ARCHIVE/1");
  archive.location = ArchiveView{f.home + "/z.zip", "/ARCHIVE/1", {}};
  hidden.push_back(std::move(archive));
  for (TabState& tab : hidden | std::views::drop(1)) tab.listing_asked = false;  // as listed before

  enqueue_copy_move(app, OperationKind::Copy, {source}, target);
  ASSERT_EQ(app.ops.queue.size(), 1u);
  step_until([&] { return !app.ops.journal.empty(); }, [&] { frame_logic(app); });
  ASSERT_EQ(app.ops.journal.size(), 1u);
  EXPECT_EQ(app.ops.journal[0].title, "Copy · 1 element(s)");
  EXPECT_TRUE(std::ranges::count(f.host.delays(), milliseconds(250)) >= 1) << "frames were asked for while the copy ran";
  settle_listings(app);
  EXPECT_TRUE(lists(active_tab(pane(app, Side::Right)), "a.txt")) << "tabs listed again when it ended";
  EXPECT_TRUE(hidden[hidden.size() - 2].listing_asked);
  EXPECT_FALSE(hidden.back().listing_asked);
  EXPECT_EQ(read_file(target + "/a.txt"), "payload");

  f.clock.advance(30s);
  frame_logic(app);
  EXPECT_TRUE(app.ops.queue.empty()) << "gone 30 s after its end";
}

// The queue's disk keys come from the table the mount watch keeps, never read in the frame:
// two mounts the system does not have, put in that table, decide them.
TEST(FrameLogic, AQueuedCopyTakesItsDisksFromTheWatchedMountTable) {
  AppFixture f;
  App app = f.make();
  app.mounts.current = {{"/mnt/a", "ext4", "/dev/a", 1}, {"/mnt/b", "ext4", "/dev/b", 2}};
  // The worker that looks for where the paths really lie never answers: an answer quicker than
  // the queueing would stand for the table's keys.
  app.ops.find_keys = [](std::function<void()>) {};
  enqueue_copy_move(app, OperationKind::Copy, {"/mnt/a/x"}, "/mnt/b");
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue.front().disk_keys, (std::vector<std::string>{"/mnt/a", "/mnt/b"}));
}

// A job reporting a thousand times a second asks for a frame at the progress pace, never at
// once: the frames drawn follow what a reader can see change, not the job's messages.
TEST(FrameLogic, AJobsProgressAsksForFramesAtItsPaceNeverAtOnce) {
  AppFixture f;
  App app = f.make();
  auto [progress, receiver] = channel<ProgressMessage>();
  auto [control, unused] = channel<JobControl>();
  StartFn start = [job = Job{std::move(receiver), control, "copy"}]() mutable -> Job { return std::move(job); };
  enqueue_op(app.ops, OperationKind::Copy, "copy", {}, PendingJournal{PendingJournal::Copy{{f.home}, f.home}},
             std::move(start), f.clock.now);
  frame_logic(app);
  ASSERT_TRUE(app.ops.queue.front().job) << "the job started";
  f.host.clear();
  for (std::uint64_t done = 1; done <= 1000; ++done)
    progress.send(ProgressMessage{ProgressMessage::Progress{"a", 0, 1, done, 1000}});
  EXPECT_EQ(f.host.now_requests(), 0);
  const std::vector<milliseconds> asked = f.host.delays();
  ASSERT_FALSE(asked.empty());
  EXPECT_TRUE(std::ranges::all_of(asked, [](milliseconds d) { return d == milliseconds(250); }));
  frame_logic(app);
  EXPECT_EQ(app.ops.queue.front().bytes_done, 1000u) << "one frame folds every message";
}

// The size a pane shows for `folder` once its worker delivered, the frames run meanwhile.
std::optional<std::uint64_t> shown_size(App& app, const std::string& folder) {
  std::optional<std::uint64_t> bytes;
  step_until(
      [&] {
        if (const auto size = request_folder_size(app.folder_sizes, folder)) bytes = size->bytes;
        return bytes.has_value();
      },
      [&] { frame_logic(app); });
  return bytes;
}

// A size once shown is computed again after a change seen in its folder or below: the watch of
// the shown folder, Refresh, an operation that ended.
TEST(FrameLogic, FolderSizesAreComputedAgainAfterAChangeIsSeen) {
  AppFixture f;
  f.dir.write("home/sub/a.txt", std::string(10, 'a'));
  f.dir.write("home/other/o.txt", "o");
  App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
  const std::string sub = f.home + "/sub", other = f.home + "/other";
  frame_logic(app);
  EXPECT_EQ(shown_size(app, sub), 10u);
  EXPECT_EQ(shown_size(app, f.home), 11u);

  f.dir.write("home/b.txt", std::string(5, 'b'));
  report_change(app, f.home + "/b.txt", f.clock.now);
  f.clock.advance(400ms);
  frame_logic(app);
  EXPECT_EQ(shown_size(app, f.home), 16u) << "the watch saw the shown folder change";

  f.dir.write("home/sub/c.txt", std::string(20, 'c'));  // below the watch
  EXPECT_EQ(shown_size(app, sub), 10u);
  run_palette_command(app, plain_command(CommandId::Refresh));
  EXPECT_EQ(shown_size(app, sub), 30u) << "Refresh";
  EXPECT_EQ(shown_size(app, f.home), 36u);

  EXPECT_EQ(shown_size(app, other), 1u);
  f.dir.write("home/other/big.bin", std::string(100, 'x'));
  enqueue_finished_copy(app, f.home + "/b.txt", other, f.clock.now);
  for (int i = 0; i < 100 && app.ops.journal.empty(); ++i) frame_logic(app);
  ASSERT_EQ(app.ops.journal.size(), 1u);
  EXPECT_EQ(shown_size(app, other), 101u) << "an operation ended";
  settle_listings(app);
}

// In the program tabs list on workers: Refresh, Show/hide hidden files and the path bar's Enter on
// the shown folder only mark the tab, and the background listing swaps the new rows in with the
// cursor and the selection on the same entries, though their rows moved.
TEST(FrameLogic, ARelistingAskedByTheUserRunsOnAWorkerAndKeepsCursorAndSelection) {
  using K = CommandId;
  struct Case {
    const char* name;
    void (*ask)(App&);
  } cases[] = {
      {"Refresh", [](App& app) { run_palette_command(app, plain_command(K::Refresh)); }},
      {"Show/hide hidden files",
       [](App& app) { run_palette_command(app, plain_command(K::ToggleHidden)); }},
      {"the shown folder again",
       [](App& app) {
         TabState& tab = active_tab_mut(pane(app, Side::Left));
         navigate_to(tab, tab.path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppFixture f;
    for (const char* name : {"home/b.txt", "home/d.txt", "home/e.txt"}) f.dir.write(name, "x");
    App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
    TabState& tab = active_tab_mut(pane(app, Side::Left));
    set_cursor(tab, 2);  // d.txt
    select_paths(tab, {f.home + "/b.txt", f.home + "/d.txt"});
    settle_listings(app);
    f.dir.write("home/a.txt", "x");
    f.dir.write("home/c.txt", "x");

    c.ask(app);
    EXPECT_FALSE(lists(tab, "a.txt")) << "nothing listed on the UI thread";
    frame_logic(app);
    EXPECT_TRUE(listing_in_flight(app, Side::Left));
    settle_listings(app);
    EXPECT_EQ(row_names(tab), (std::vector<std::string>{"..", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
    EXPECT_EQ(tab.entries[tab.cursor].name, "d.txt");
    EXPECT_EQ(selected_paths(tab), (std::vector<std::string>{f.home + "/b.txt", f.home + "/d.txt"}));
  }
}

}  // namespace

}  // namespace bl
