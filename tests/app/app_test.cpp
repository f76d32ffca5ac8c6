/*
 * Runs a whole App on temporary folders and checks what creation, disk work, user actions and
 * quitting leave in its state and on disk. In each test the AppFixture is declared before the App,
 * so the App is destroyed first and never outlives the host and clock it points to. Rows and disk
 * answers come from workers: make waits for the shown rows, await_disk_tasks or a stepping loop
 * for the rest, and results are read only after that. The app's clock stands still until a test
 * advances it, so times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "app/features/editor.h"
#include "app/quit.h"
#include "app/features/palette.h"
#include "app/features/preview.h"
#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "app/undo.h"
#include "app_fixture.h"
#include "await_disk_tasks.h"
#include "core/paths.h"
#include "shown_rows.h"
#include "support/wait.h"
#include "support/select_rows.h"

namespace bl {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The hidden .profile is there to be left out: home holds two files, but the rows are ".." and
// notes.txt, as hidden entries are off by default.
TEST(CreateApp, FirstStartShowsHomeInBothPanesWithAboutOpen) {
  AppFixture f;
  f.dir.write("home/.profile", "x");
  f.dir.write("home/notes.txt", "x");
  App app = f.make();
  await_disk_tasks(app);  // the drive list
  for (const Side side : {Side::Left, Side::Right}) {
    const Pane& p = pane(app, side);
    ASSERT_EQ(p.tabs.size(), 1u);
    EXPECT_EQ(active_tab(p).path, f.home);
    EXPECT_EQ(row_names(active_tab(p)), (std::vector<std::string>{"..", "notes.txt"}));
  }
  EXPECT_EQ(app.active_side, Side::Left);
  ASSERT_TRUE(app.dialog.has_value());
  EXPECT_TRUE(std::holds_alternative<Dialog::About>(app.dialog->value));
  EXPECT_TRUE(app.panels.show_sidebar);
  EXPECT_FALSE(app.panels.show_queue);
  EXPECT_FALSE(app.panels.show_journal);
  EXPECT_EQ(app.ops.next_op_id, 1u);
  EXPECT_EQ(app.ops.next_journal_id, 1u);
  EXPECT_EQ(app.next_archive_id, 1u);
  EXPECT_EQ(app.features.editor->last_id, 0u);
  ASSERT_EQ(app.drives.list.size(), 1u);
  EXPECT_EQ(app.drives.list[0].root, "/");
  EXPECT_EQ(app.drives.refreshed_at, f.clock.now);
  EXPECT_FALSE(fs::exists(f.config_file())) << "creation saves nothing";
}

TEST(CreateApp, SettingsShapeTheFirstListingAndTheDialog) {
  AppFixture f;
  f.dir.write("home/.profile", "x");
  AppConfig config = f.config();
  config.show_hidden = true;
  config.hide_about_on_startup = true;
  const App app = f.make(config);
  EXPECT_EQ(row_names(active_tab(pane(app, Side::Left))), (std::vector<std::string>{"..", ".profile"}));
  EXPECT_EQ(row_names(active_tab(pane(app, Side::Right))), (std::vector<std::string>{"..", ".profile"}));
  EXPECT_FALSE(app.dialog.has_value());
}

TEST(CreateApp, SavedFoldersThatAreNotFoldersOpenHome) {
  AppFixture f;
  const auto kept = f.dir.mkdir("kept").string();
  const auto file = f.dir.write("file.txt", "x").string();
  // Each pane falls back by itself: a file in place of a folder, a missing folder and an empty
  // path all give home, while a good folder on the other side is kept.
  struct Case {
    std::string left, right;
    std::string want_left, want_right;
  } cases[] = {
      {kept, file, kept, f.home},
      {f.dir.str() + "/missing", kept, f.home, kept},
      {"", "", f.home, f.home},
  };
  for (const auto& c : cases) {
    AppConfig config = f.config();
    config.left_path = c.left;
    config.right_path = c.right;
    const App app = f.make(config);
    EXPECT_EQ(active_tab(pane(app, Side::Left)).path, c.want_left);
    EXPECT_EQ(active_tab(pane(app, Side::Right)).path, c.want_right);
  }
}

// Creation asks nothing of the disk: the saved folders and the start path are what the tabs'
// listing workers find out about, a folder gone showing home and a file its folder.
TEST(CreateApp, WhatTheSavedFoldersAndTheStartPathAreIsFoundOutByTheListingWorkers) {
  AppFixture f;
  const auto kept = f.dir.mkdir("kept").string();
  const auto file = f.dir.write("kept/photo.jpg", "x").string();
  const std::string gone = f.dir.str() + "/gone";
  // created is the tab's path before a worker has answered, shown the path afterwards. With a gone
  // saved folder and the start path kept/photo.jpg, the tab first carries the path of the file
  // itself and then moves to kept, with the file selected.
  struct Case {
    std::string left;
    std::optional<std::string> start;
    std::string created, shown;
  } cases[] = {
      {gone, std::nullopt, gone, f.home},
      {kept, std::nullopt, kept, kept},
      {gone, file, file, kept},
      {gone, kept, kept, kept},
      {f.home, kept, kept, kept},
  };
  for (const Case& c : cases) {
    AppConfig config = f.config();
    config.left_path = c.left;
    App app = f.create(config, c.start);
    TabState& tab = active_tab_mut(pane(app, Side::Left));
    EXPECT_EQ(tab.path, c.created) << "nothing asked of the disk yet: " << c.left;
    EXPECT_TRUE(tab.loading);
    await_shown_rows(app);
    EXPECT_EQ(tab.path, c.shown) << c.left;
    EXPECT_FALSE(tab.error) << c.left;
    EXPECT_EQ(is_selected(tab, file), c.start == file) << c.left;
    // Back leads where a saved folder gone since fell back to, never to the gone folder.
    if (c.start) { EXPECT_EQ(tab.back, (std::vector<std::string>{c.left == gone ? f.home : c.left})) << c.left; }
  }
}

TEST(CreateApp, ActiveSessionRestoresItsPanesWithAGoneFolderOnHome) {
  AppFixture f;
  const auto a = f.dir.mkdir("a").string();
  const auto gone = f.dir.mkdir("gone").string();
  const auto c = f.dir.mkdir("c").string();
  f.dir.write("c/one.txt", "1");
  f.dir.write("c/two.txt", "22");
  AppConfig config = f.config();
  TabSession session;
  session.name = "Work";
  // Three tabs with the last one active (index 2). The middle one, whose folder is about to
  // vanish, is sorted by size descending and pinned.
  session.left = PaneSnapshot{{{a}, {gone, SortColumn::Size, SortOrder::Desc, true}, {c, SortColumn::Size, SortOrder::Desc}}, 2};
  session.right = PaneSnapshot{{{c}}, 0};
  session.active_side = Side::Right;
  session.view_mode = ViewMode::Icons;
  config.sessions[2] = session;
  config.active_session = 2;
  fs::remove(gone);

  App app = f.make(config);
  // Each tab's worker finds out whether its folder is there when the tab is shown.
  await_every_tab(app);
  const Pane& left = pane(app, Side::Left);
  ASSERT_EQ(left.tabs.size(), 3u);
  EXPECT_EQ(left.tabs[0].path, a);
  // The fallback changes the path to home, but the tab keeps its place, its pin and its sort
  // column.
  EXPECT_EQ(left.tabs[1].path, f.home);
  EXPECT_TRUE(left.tabs[1].pinned);
  EXPECT_EQ(left.tabs[1].sort_column, SortColumn::Size);
  EXPECT_EQ(left.active, 2u);
  // Size descending puts two.txt (2 bytes) before one.txt (1 byte), the reverse of their order by
  // name, and ".." stays on top.
  EXPECT_EQ(row_names(left.tabs[2]), (std::vector<std::string>{"..", "two.txt", "one.txt"}));
  EXPECT_EQ(active_tab(pane(app, Side::Right)).path, c);
  EXPECT_EQ(app.active_side, Side::Right);
  EXPECT_EQ(app.config.view_mode, ViewMode::Icons);
}

TEST(CreateApp, AnActiveSessionThatIsFreeOrOutOfRangeIsIgnored) {
  AppFixture f;
  const auto saved = f.dir.mkdir("saved").string();
  // No session is stored at any of these indexes, so left_path decides the folder as if none were
  // active. The number itself must survive in the configuration, hence the last check.
  for (const std::uint64_t active : {5u, 9u, 40u}) {
    AppConfig config = f.config();
    config.left_path = saved;
    config.active_session = active;
    const App app = f.make(config);
    EXPECT_EQ(active_tab(pane(app, Side::Left)).path, saved) << active;
    EXPECT_EQ(app.active_side, Side::Left);
    EXPECT_EQ(app.config.active_session, active) << "kept as it was";
  }
}

TEST(CreateApp, StartPathOpensItsFolderAndPointsAtAFile) {
  AppFixture f;
  const auto photos = f.dir.mkdir("photos").string();
  f.dir.write("photos/a.jpg", "a");
  f.dir.write("photos/b.jpg", "b");
  f.dir.write("photos/.hidden.jpg", "h");
  const auto file = photos + "/b.jpg";

  {
    const App app = f.make(f.config(), file);
    const TabState& tab = active_tab(pane(app, Side::Left));
    EXPECT_EQ(tab.path, photos);
    ASSERT_LT(tab.cursor, tab.entries.size());
    EXPECT_EQ(entry_path(tab.entries[tab.cursor]), file);
    EXPECT_EQ(tab.selection.size(), 1u);
    EXPECT_TRUE(is_selected(tab, file));
    EXPECT_TRUE(tab.scroll_to_cursor);
  }
  {
    const App app = f.make(f.config(), photos);
    const TabState& tab = active_tab(pane(app, Side::Left));
    EXPECT_EQ(tab.path, photos);
    EXPECT_TRUE(tab.selection.empty());
    EXPECT_EQ(tab.back, (std::vector<std::string>{f.home}));
  }
  {
    // Not listed while hidden entries are not shown: the folder opens, nothing is selected.
    const App app = f.make(f.config(), photos + "/.hidden.jpg");
    const TabState& tab = active_tab(pane(app, Side::Left));
    EXPECT_EQ(tab.path, photos);
    EXPECT_TRUE(tab.selection.empty());
    EXPECT_EQ(tab.cursor, 0u);
  }
}

// Both panes are saved on home and the right one is active, so the left one staying on home shows
// that the start path went to the active pane alone. Index 0 is a real session, not the lack of
// one.
TEST(CreateApp, StartPathGoesToTheSessionsActivePane) {
  AppFixture f;
  const auto photos = f.dir.mkdir("photos").string();
  f.dir.write("photos/a.jpg", "a");
  AppConfig config = f.config();
  TabSession session;
  session.left = PaneSnapshot{{{f.home}}, 0};
  session.right = PaneSnapshot{{{f.home}}, 0};
  session.active_side = Side::Right;
  config.sessions[0] = session;
  config.active_session = 0;
  const App app = f.make(config, photos + "/a.jpg");
  EXPECT_EQ(active_tab(pane(app, Side::Left)).path, f.home);
  const TabState& right = active_tab(pane(app, Side::Right));
  EXPECT_EQ(right.path, photos);
  EXPECT_EQ(right.entries[right.cursor].name, "a.jpg");
}

TEST(CreateApp, BareFileNameHasNoFolderToOpen) {
  AppFixture f;
  f.dir.write("x.txt", "x");
  const auto previous = fs::current_path();
  // The working folder belongs to the whole process, so it is changed just around the call;
  // otherwise later tests would run in a temporary folder that is gone.
  fs::current_path(f.dir.path());
  const App app = f.make(f.config(), std::string("x.txt"));
  fs::current_path(previous);
  const TabState& tab = active_tab(pane(app, Side::Left));
  EXPECT_EQ(tab.path, f.home);
  // Empty because no navigation took place: a bare name has no parent part to open, even though
  // x.txt exists in the working folder.
  EXPECT_TRUE(tab.back.empty());
}

// Whether a bare name is a folder of the working folder is asked on the disk's worker: the
// tab goes there once it has answered, never in the frame.
TEST(CreateApp, BareFolderNameOpensOnceTheDiskHasAnswered) {
  AppFixture f;
  f.dir.mkdir("sub");
  const auto previous = fs::current_path();
  fs::current_path(f.dir.path());
  App app = f.make(f.config(), std::string("sub"));
  EXPECT_EQ(active_tab(pane(app, Side::Left)).path, f.home) << "nothing asked of the disk yet";
  // Must come before the working folder is put back: "sub" is relative and would then be looked
  // for in the wrong place.
  await_disk_tasks(app);
  fs::current_path(previous);
  EXPECT_EQ(active_tab(pane(app, Side::Left)).path, "sub");
}

// The recent folders the palette shows once the worker has checked the histories on disk.
std::vector<std::string> checked_recent_folders(App& app) {
  // A new state stands for a newly opened palette and is left open on return. Each pass of the
  // loop first lets the palette ask for its check and then takes in finished disk work; it ends
  // when no task is pending.
  app.features.palette->state = PaletteState{};
  wait_until([&] {
    recent_folders_step(app);
    disk_tasks_step(app);
    return app.disk_tasks.pending.empty();
  });
  return recent_folders(app);
}

// The drive list is made on the disk's worker: while the disk stalls the frames go on with the
// last list, and a refresh due meanwhile starts no second listing.
TEST(Drives, AreListedOnTheDisksWorker) {
  AppFixture f;
  App app = f.make();
  await_disk_tasks(app);
  const std::string second = f.dir.mkdir("disk").string();
  app.context.drive_sources = [second] {
    return DriveSources{{{"/", "ext4", "/dev/sda1"}, {second, "ext4", "/dev/sdb1"}}, "/nonexistent", "/nonexistent"};
  };
  {
    // Disk work stays blocked while this object lives; leaving the block releases it, so that
    // await_disk_tasks below can finish.
    HeldDiskWork held(app);
    refresh_drives(app);
    f.clock.advance(std::chrono::seconds(7));
    refresh_drives(app);
    for (int frame = 0; frame < 3; ++frame) disk_tasks_step(app);
    // Two refreshes were asked for, seven seconds apart, but the first is still unanswered and so
    // the second starts nothing.
    EXPECT_EQ(held.started(), 1);
    EXPECT_EQ(app.drives.list.size(), 1u) << "the last list stays shown";
    EXPECT_EQ(app.drives.refreshed_at, f.clock.now);
  }
  await_disk_tasks(app);
  ASSERT_EQ(app.drives.list.size(), 2u);
  EXPECT_EQ(app.drives.list[1].root, second);
  // Back to one drive, so that a list of size 1 can come only from a new listing and not from the
  // two-drive one.
  app.context.drive_sources = [] { return DriveSources{{{"/", "ext4", "/dev/sda1"}}, "/nonexistent", "/nonexistent"}; };
  refresh_drives(app);
  await_disk_tasks(app);
  EXPECT_EQ(app.drives.list.size(), 1u) << "a listing starts again once the last one has answered";
}

TEST(RecentFolders, NewestFirstSkippingShownGoneAndRepeatedFolders) {
  AppFixture f;
  const auto a = f.dir.mkdir("A").string(), b = f.dir.mkdir("B").string(), x = f.dir.mkdir("X").string();
  const auto gone = f.dir.str() + "/gone";
  App app = f.make();
  // Read from the end: x is taken, a is taken, gone is not on disk, b is shown in the right pane
  // and the older a is a repeat, which leaves x and a.
  active_tab_mut(pane(app, Side::Left)).back = {a, b, gone, a, x};
  navigate_to(active_tab_mut(pane(app, Side::Right)), b);
  EXPECT_EQ(checked_recent_folders(app), (std::vector<std::string>{x, a}));

  // Remote and archive tabs give nothing; a second tab of a pane counts; at most eight.
  TabState archive = new_tab_state(f.home);
  archive.location = ArchiveView{"/z.zip", "/ARCHIVE/1", {}};
  archive.back = {x};
  std::vector<std::string> many;
  for (int i = 0; i < 10; ++i) many.push_back(f.dir.mkdir("m" + std::to_string(i)).string());
  TabState second = new_tab_state(f.home);
  second.back = many;
  Pane& left = pane(app, Side::Left);
  left.tabs = {archive, second};
  left.active = 1;
  const auto recent = checked_recent_folders(app);
  // The history holds m0 to m9; newest first, the eight kept run from m9 down to m2, while m1 and
  // m0 fall off. That leaves no room for x from the archive tab.
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), many[9]);
  EXPECT_EQ(recent.back(), many[2]);
}

// Building the palette's rows never reads the disk: a folder left since the last check waits
// for the next one, a folder shown since leaves at once, and each opening checks again.
TEST(RecentFolders, TheDiskIsAskedByAWorkerWhileThePaletteIsOpen) {
  AppFixture f;
  const auto a = f.dir.mkdir("A").string(), b = f.dir.mkdir("B").string();
  App app = f.make();
  TabState& left = active_tab_mut(pane(app, Side::Left));
  left.back = {a};
  EXPECT_TRUE(recent_folders(app).empty()) << "not checked yet";
  EXPECT_EQ(checked_recent_folders(app), (std::vector<std::string>{a}));

  left.back = {a, b};
  EXPECT_EQ(recent_folders(app), (std::vector<std::string>{a})) << "b is not checked yet";
  EXPECT_EQ(checked_recent_folders(app), (std::vector<std::string>{b, a}));
  navigate_to(active_tab_mut(pane(app, Side::Right)), b);
  // No step has run since the navigation, so b leaves the list by comparison with the shown
  // folders and not by a new check.
  EXPECT_EQ(recent_folders(app), (std::vector<std::string>{a})) << "b is shown now";

  app.features.palette->state.reset();
  // A step while the palette is closed lets the app see it as closed; the next opening then asks
  // the disk again and finds a gone.
  recent_folders_step(app);
  fs::remove(a);
  EXPECT_TRUE(checked_recent_folders(app).empty()) << "a is gone since the palette was last open";
}

// In and Out move to the neighbouring step: 1.0 goes up to 1.1 and 0.67 down to 0.5. A scale
// beyond the ends snaps to the nearer end whatever the direction, so In from 3.0 gives 2.0 and Out
// from 0.3 gives 0.5, and both count as changes. At an end, Out from 0.5 and In from 2.0 change
// and save nothing.
TEST(ZoomStep, MovesAlongTheStepsAndSavesOnlyAChange) {
  struct Case {
    float scale;
    ZoomAction action;
    float want;
    bool saved;
  } cases[] = {
      {0.67f, ZoomAction::Out, 0.5f, true},  {0.5f, ZoomAction::Out, 0.5f, false},
      {0.5f, ZoomAction::In, 0.67f, true},   {1.0f, ZoomAction::In, 1.1f, true},
      {1.1f, ZoomAction::ActualSize, 1.0f, true}, {1.0f, ZoomAction::ActualSize, 1.0f, false},
      {2.0f, ZoomAction::In, 2.0f, false},   {3.0f, ZoomAction::Out, 2.0f, true},
      {3.0f, ZoomAction::In, 2.0f, true},    {0.3f, ZoomAction::In, 0.5f, true},
      {0.3f, ZoomAction::Out, 0.5f, true},   {1.1005f, ZoomAction::In, 1.25f, true},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, because creation writes no file: one that exists afterwards was
    // written by zoom_step.
    AppFixture f;
    AppConfig config = f.config();
    config.scale = c.scale;
    App app = f.make(config);
    zoom_step(app, c.action);
    EXPECT_FLOAT_EQ(app.config.scale, c.want) << c.scale;
    EXPECT_EQ(fs::exists(f.config_file()), c.saved) << c.scale;
    if (c.saved) {
      EXPECT_FLOAT_EQ(f.saved_config().scale, c.want);
      EXPECT_FLOAT_EQ(app.look->zoom, c.want) << "restyled";
    }
  }
}

// The second message comes 900 ms after the first and gets three full seconds of its own: it is
// still shown at 2999 ms, which is 3899 ms after the first, and gone at exactly 3000 ms.
TEST(StatusMessage, ShownForThreeSecondsAndReplacedByTheNewest) {
  AppFixture f;
  App app = f.make();
  EXPECT_FALSE(shown_status(app));
  set_status_message(app, "first");
  f.clock.advance(milliseconds(900));
  set_status_message(app, "second");
  EXPECT_EQ(shown_status(app), "second");
  f.clock.advance(milliseconds(2999));
  EXPECT_EQ(shown_status(app), "second");
  f.clock.advance(milliseconds(1));
  EXPECT_FALSE(shown_status(app));
  EXPECT_EQ(app.status->text, "second") << "kept, only no longer shown";
  // A clock reading earlier than the message counts as no time passed.
  app.status->at = f.clock.now + std::chrono::seconds(10);
  EXPECT_EQ(shown_status(app), "second");
}

TEST(MessageBox, ReplacesTheOpenDialogAndWhatWasTyped) {
  AppFixture f;
  App app = f.make();
  // A half-typed rename is open; showing the message drops it with its text, since the app has
  // room for one dialog at a time.
  app.dialog = Dialog{Dialog::Rename{"/x/a.txt", "typed.txt", Side::Left}};
  show_message_dialog(app, "Rename", "Select a single item to rename.");
  ASSERT_TRUE(app.dialog);
  const auto* message = std::get_if<Dialog::Message>(&app.dialog->value);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->title, "Rename");
  EXPECT_EQ(message->text, "Select a single item to rename.");
  show_message_dialog(app, "Second", "newest");
  EXPECT_EQ(std::get<Dialog::Message>(app.dialog->value).title, "Second");
}

TEST(ScheduleRepaint, AtOnceWhileVisibleIn250MsWhileHidden) {
  AppFixture f;
  App app = f.make();
  // Either of the first two fields set to true makes the window hidden; a default WindowInfo
  // counts as visible.
  struct Case {
    WindowInfo info;
    bool hidden;
  } cases[] = {
      {WindowInfo{}, false},
      {WindowInfo{false, false, {}, {}}, false},
      {WindowInfo{true, {}, {}, {}}, true},
      {WindowInfo{false, true, {}, {}}, true},
  };
  for (const auto& c : cases) {
    // The app is shared by the cases, so requests left by creation or the previous case have to go
    // before counting.
    f.host.clear();
    f.host.set_window(c.info);
    schedule_repaint(app);
    // A call makes one request of one kind: at once with no delay, or a single delay of 250 ms
    // with nothing at once.
    EXPECT_EQ(f.host.now_requests(), c.hidden ? 0 : 1);
    EXPECT_EQ(f.host.delays(), c.hidden ? std::vector<milliseconds>{milliseconds(250)} : std::vector<milliseconds>{});
  }
}

TEST(SaveOnExit, StoresBothActiveFoldersAndWritesTheFile) {
  AppFixture f;
  const auto data = f.dir.mkdir("data_folder").string();
  const auto second = f.dir.mkdir("second").string();
  App app = f.make();
  navigate_to(active_tab_mut(pane(app, Side::Left)), data);
  Pane& right = pane(app, Side::Right);
  // The right pane's first tab stays on home while the second shows the folder, so right_path
  // proves that the active tab is the one saved.
  new_tab(right);
  navigate_to(active_tab_mut(right), second);
  ASSERT_EQ(right.active, 1u);
  app.config.theme = Theme::Light;

  save_on_exit(app);
  const AppConfig saved = f.saved_config();
  EXPECT_EQ(saved.left_path, data);
  EXPECT_EQ(saved.right_path, second);
  EXPECT_EQ(saved.theme, Theme::Light);
  EXPECT_FALSE(saved.active_session);
}

// Closing the main window while a copy waits on its conflict and another waits its turn (or
// its own conflict) asks first; "Stop and quit" cancels both and closes, Cancel keeps them and
// the window.
TEST(Quit, OperationsRunningOrWaitingAskWhetherToStopThemAndQuit) {
  const ScopedLang english(1);
  for (const bool stop : {false, true}) {
    AppFixture f;
    f.dir.write("a.txt", "new");
    f.dir.write("b.txt", "b");
    const std::string into = f.dir.mkdir("into").string();
    // Files of the same names already in place make each copy stop on a conflict, so neither can
    // finish by itself before the quit is tried.
    f.dir.write("into/a.txt", "old");
    f.dir.write("into/b.txt", "old b");
    App app = f.make();
    enqueue_copy_move(app, OperationKind::Copy, {(f.dir.path() / "a.txt").string()}, into);
    enqueue_copy_move(app, OperationKind::Copy, {(f.dir.path() / "b.txt").string()}, into);
    // Frames run until one copy has reported its conflict; the other may still be waiting its
    // turn, and both must be in the queue for the count of 2 below.
    ASSERT_TRUE(step_until(
        [&] {
          return app.ops.queue.size() == 2 &&
                 std::ranges::any_of(app.ops.queue, [](const QueuedOperation& op) { return op.conflict.has_value(); });
        },
        [&] { frame_logic(app); }));
    // Asking is also what opens the dialog: a refused quit leaves QuitConfirm behind with the
    // number of operations.
    EXPECT_FALSE(may_quit(app));
    ASSERT_TRUE(app.dialog && std::holds_alternative<Dialog::QuitConfirm>(app.dialog->value));
    EXPECT_EQ(std::get<Dialog::QuitConfirm>(app.dialog->value).operations, 2u);
    EXPECT_EQ(dialog_title(*app.dialog), "Quit Brisklane");
    EXPECT_FALSE(f.host.closed);
    if (!stop) {
      // Cancel is played by closing the dialog, which must leave both operations queued.
      app.dialog.reset();
      EXPECT_EQ(app.ops.queue.size(), 2u);
      continue;
    }
    apply_file_op(app, FileOpRequest{FileOpRequest::StopAndQuit{}});
    EXPECT_TRUE(f.host.closed);
    EXPECT_TRUE(may_quit(app)) << "the close the answer asked for goes ahead";
    ASSERT_TRUE(step_until([&] { return std::ranges::all_of(app.ops.queue, [](const QueuedOperation& op) { return op.finished; }); },
                           [&] { frame_logic(app); }));
    // Read after both operations have finished, so no late write can be missed; the old contents
    // show that neither copy replaced anything.
    EXPECT_EQ(read_file(f.dir.path() / "into/a.txt"), "old");
    EXPECT_EQ(read_file(f.dir.path() / "into/b.txt"), "old b");
  }
}

// Closing the main window asks about the editor's unsaved changes, as closing the editor does.
TEST(Quit, UnsavedChangesInTheEditorAskSaveDiscardOrCancel) {
  struct Answer {
    const char* name;
    EditorRequests requests;
    std::string on_disk;
  };
  // Saving turns the buffer's "\n" back into the file's own "\r\n": "changed\n" in the editor
  // becomes "changed\r\n" on disk. Discarding leaves the original bytes.
  const Answer answers[] = {
      {"save", {.quit_save = true}, "changed\r\n"},
      {"discard", {.quit_discard = true}, "alpha\r\n"},
  };
  for (const Answer& a : answers) {
    AppFixture f;
    const auto file = f.dir.write("doc.txt", "alpha\r\n");
    App app = f.make();
    open_editor(app, EditOrigin{}, file.string(), "doc.txt", "", std::nullopt);
    await_disk_tasks(app);
    ASSERT_TRUE(app.features.editor->state);
    EXPECT_TRUE(may_quit(app)) << "nothing unsaved: nothing asked";
    // Typing makes the editor dirty; the buffer is then set outright so that the saved text does
    // not depend on where the typing landed.
    type_text(*app.features.editor->state, "changed");
    app.features.editor->state->buffer = "changed\n";
    EXPECT_FALSE(may_quit(app)) << a.name;
    ASSERT_TRUE(app.features.editor->state->quit_prompt);
    apply_editor_requests(app, a.requests);
    await_disk_tasks(app);
    EXPECT_TRUE(f.host.closed) << a.name;
    EXPECT_FALSE(app.features.editor->state) << a.name;
    EXPECT_EQ(read_file(file), a.on_disk) << a.name;
  }
  // Cancel (here Escape) keeps the editor and its changes; the window stays.
  AppFixture f;
  const auto file = f.dir.write("doc.txt", "alpha\r\n");
  App app = f.make();
  open_editor(app, EditOrigin{}, file.string(), "doc.txt", "", std::nullopt);
  await_disk_tasks(app);
  type_text(*app.features.editor->state, "x");
  EXPECT_FALSE(may_quit(app));
  // This Escape answers the prompt only: the editor stays open and its text stays unsaved.
  press_editor_key(*app.features.editor->state, EditorKey::Escape);
  EXPECT_FALSE(app.features.editor->state->quit_prompt);
  EXPECT_TRUE(app.features.editor->state->dirty);
  EXPECT_FALSE(f.host.closed);
}

TEST(UndoLast, WithNothingToUndoSaysSo) {
  AppFixture f;
  App app = f.make();
  // The message is chosen by UI_LANG when undo_last runs: 1 gives English, 0 French. The same app
  // serves both, so the second text must replace the first.
  for (const auto& [lang, text] : {std::pair{std::uint8_t{1}, "Nothing to undo."}, {0, "Rien a annuler."}}) {
    ScopedLang scoped(lang);
    undo_last(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, text);
  }
}

// The panes are drawn before the dialogs, the palette, the quick preview and the editor: a
// row's tooltip would cover them and hide what they say ("File too large").
TEST(HoverTooltip, NoneWhileAWindowDrawnAfterThePanesIsOpen) {
  AppFixture f;
  App app = f.make();
  app.dialog.reset();  // the About window of a first start
  // Each case opens one window and closes it again, so the next starts with none open; the first
  // check of a pass would fail if one were left behind.
  const struct Case {
    const char* window;
    std::function<void(App&)> open, close;
  } cases[] = {
      {"dialog", [](App& a) { a.dialog = Dialog{Dialog::Message{"Title", "Text"}}; }, [](App& a) { a.dialog.reset(); }},
      {"palette", [](App& a) { a.features.palette->state = PaletteState{}; }, [](App& a) { a.features.palette->state.reset(); }},
      {"quick preview", [](App& a) { a.features.preview->state = unavailable_preview("/x.bin"); },
       [](App& a) { a.features.preview->state.reset(); }},
      {"editor", [](App& a) { a.features.editor->state = EditorState{}; },
       [](App& a) { a.features.editor->state.reset(); }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(hover_tooltip_for(app, Side::Left)) << c.window;
    c.open(app);
    EXPECT_FALSE(hover_tooltip_for(app, Side::Left)) << c.window;
    EXPECT_FALSE(hover_tooltip_for(app, Side::Right)) << c.window;
    c.close(app);
  }
}

}  // namespace

}  // namespace bl
