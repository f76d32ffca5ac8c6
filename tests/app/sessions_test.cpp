/*
 * Checks how the tabs of a pane become a stored session and come back from it. The first tests
 * take a snapshot of a pane and rebuild a pane from one; the later ones run whole saves and loads
 * through an App, then compare its config in memory with the file read back. Sessions sit in nine
 * slots counted from 0, while the texts shown to the user count from 1. Folders are listed by
 * workers, so a test that needs a tab's final path must first wait for its rows or step frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "app/sessions.h"
#include "app_fixture.h"
#include "shown_rows.h"
#include "support/await_rows.h"
#include "support/full_tmpfs.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {

namespace {

namespace fs = std::filesystem;

// The default arguments match the defaults of a stored tab, so a case can write `{a}` for the
// snapshot of `local_tab(a)` and spell out the other fields only where they differ.
TabState local_tab(const std::string& path, SortColumn column = SortColumn::Name, SortOrder order = SortOrder::Asc,
                   bool pinned = false) {
  TabState tab = new_tab_state(path);
  tab.sort_column = column;
  tab.sort_order = order;
  tab.pinned = pinned;
  return tab;
}

// Stands for the tabs a snapshot has to leave out. The path is the same for whichever archive is
// given; only the location tells two of these tabs apart.
TabState archive_tab(const std::string& archive) {
  TabState tab = new_tab_state("/ARCHIVE/1");
  tab.location = ArchiveView{archive, "/ARCHIVE/1", {}};
  return tab;
}

// The order is whatever the directory iterator gives, so sort before comparing more than one name.
// A missing folder throws, so a comparison with an empty list also proves that the folder exists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TabSession named(std::string name) {
  TabSession session;
  session.name = std::move(name);
  return session;
}

// Goes through the machine's own time zone, so the text expected for a save time holds wherever
// the test runs. tm counts years from 1900 and months from 0: December 2026 becomes 126 and 11. An
// isdst of -1 leaves it to mktime to find out whether summer time applies.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The active index is counted again among the kept tabs: in the first case tab 1 is the only one
// kept, so it becomes 0. With nothing kept, the snapshot holds one tab on the home folder, so it
// is not empty.
TEST(SnapshotPane, KeepsLocalTabsAndTheActiveOneAmongThem) {
  AppFixture f;
  const auto a = f.dir.mkdir("a").string();
  struct Case {
    std::vector<TabState> tabs;
    std::size_t active;
    PaneSnapshot want;
  } cases[] = {
      {{archive_tab("/z.zip"), local_tab(a, SortColumn::Size, SortOrder::Desc, true), archive_tab("/y.zip")},
       1,
       {{{a, SortColumn::Size, SortOrder::Desc, true}}, 0}},
      // The active tab left out: the first kept tab stands in.
      {{local_tab(a), local_tab(f.home), archive_tab("/z.zip")}, 2, {{{a}, {f.home}}, 0}},
      {{local_tab(a), local_tab(f.home)}, 1, {{{a}, {f.home}}, 1}},
      {{archive_tab("/z.zip")}, 0, {{{f.home}}, 0}},
      // A folder name the file cannot hold is left out like a remote tab.
      {{local_tab(a), local_tab(f.home)}, 0, {{{a}}, 0}},
  };
  // The byte 0xFF cannot occur in valid UTF-8, which makes this a legal Linux file name that
  // cannot be stored as text.
  cases[4].tabs[1].path = f.home + "/\xff";
  for (const auto& c : cases) {
    const Pane pane{c.tabs, c.active};
    EXPECT_EQ(snapshot_pane(pane, f.home), c.want);
  }
}

// The three tabs are a real folder, a path that is a file, and a path that does not exist. The
// last two must end on the home folder without an error, keeping their sort order and pin.
TEST(RestorePane, GoneFoldersOpenHomeAndTheActiveIndexStaysWithinTheTabs) {
  AppFixture f;
  const auto a = f.dir.mkdir("a").string();
  const auto file = f.dir.write("file.txt", "x").string();
  const std::string gone = f.dir.str() + "/gone";
  Pane three = restore_pane(PaneSnapshot{{{a}, {file, SortColumn::Modified, SortOrder::Desc, true}, {gone}}, 7}, f.home);
  ASSERT_EQ(three.tabs.size(), 3u);
  // Nothing is asked of the disk here: each tab's worker finds out whether its folder is there.
  EXPECT_EQ(three.tabs[1].path, file);
  EXPECT_TRUE(three.tabs[1].loading);
  // The fallback to home happens while the rows are awaited, so the paths are final only after
  // this loop.
  for (TabState& tab : three.tabs) ASSERT_TRUE(await_rows(tab));
  EXPECT_EQ(three.tabs[0].path, a);
  EXPECT_EQ(three.tabs[1].path, f.home);
  EXPECT_EQ(three.tabs[2].path, f.home);
  EXPECT_FALSE(three.tabs[1].error);
  EXPECT_EQ(three.tabs[1].sort_column, SortColumn::Modified);
  EXPECT_EQ(three.tabs[1].sort_order, SortOrder::Desc);
  EXPECT_TRUE(three.tabs[1].pinned);
  // The stored index 7 is brought down to the last of the three tabs, 2.
  EXPECT_EQ(three.active, 2u);

  // A snapshot without tabs still gives a pane with one, on the home folder, and the stored index
  // 3 becomes 0.
  const Pane empty = restore_pane(PaneSnapshot{{}, 3}, f.home);
  ASSERT_EQ(empty.tabs.size(), 1u);
  EXPECT_EQ(empty.tabs[0].path, f.home);
  EXPECT_EQ(empty.active, 0u);
}

TEST(Sessions, SaveIntoASlotThenLoadItBack) {
  AppFixture f;
  const auto work = f.dir.mkdir("work").string();
  const auto other = f.dir.mkdir("other").string();
  // Set before the save, which takes its `saved_at` text from this clock.
  f.clock.wall = local_time(2026, 12, 31, 23, 59);
  App app = f.make();
  Pane& left = pane(app, Side::Left);
  // Leaves two tabs on the same folder: `new_tab` opens on the active tab's path and becomes
  // active itself, so the pin lands on tab 1 only.
  navigate_to(active_tab_mut(left), work);
  new_tab(left);
  active_tab_mut(left).pinned = true;
  app.active_side = Side::Right;
  app.config.view_mode = ViewMode::LargeIcons;
  // A neighbour that is already taken, to show that saving into slot 4 leaves the other slots
  // alone.
  app.config.sessions[1] = named("kept");

  save_layout(app, 4, "Work");
  ASSERT_EQ(app.config.sessions.size(), 9u);
  ASSERT_TRUE(app.config.sessions[4]);
  const TabSession& stored = *app.config.sessions[4];
  EXPECT_EQ(stored.name, "Work");
  EXPECT_EQ(stored.saved_at, "31/12/2026 23:59");
  EXPECT_EQ(stored.left, (PaneSnapshot{{{work}, {work, SortColumn::Name, SortOrder::Asc, true}}, 1}));
  EXPECT_EQ(stored.active_side, Side::Right);
  EXPECT_EQ(stored.view_mode, ViewMode::LargeIcons);
  EXPECT_EQ(app.config.active_session, 4u);
  EXPECT_EQ(app.config.sessions[1]->name, "kept");
  EXPECT_EQ(f.saved_config().sessions[4], app.config.sessions[4]) << "written to the file";
  EXPECT_FALSE(app.status) << "the callers say it";

  // Move away, then come back.
  pane(app, Side::Left) = new_pane(other);
  // Everything the session stores is changed first, so the checks after the loop can pass only if
  // the load put it back.
  app.active_side = Side::Left;
  app.config.view_mode = ViewMode::List;
  app.config.active_session.reset();
  // Language 1 is English and 0 French. The second round loads the session over itself, so the tab
  // count of 2 checked below also shows that a load replaces the tabs and does not add to them.
  for (const auto& [lang, text] : {std::pair{std::uint8_t{1}, "Session \"Work\" restored."},
                                   {std::uint8_t{0}, "Session « Work » restauree."}}) {
    ScopedLang scoped(lang);
    load_session(app, 4);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, text);
  }
  EXPECT_EQ(pane(app, Side::Left).tabs.size(), 2u);
  EXPECT_EQ(pane(app, Side::Left).active, 1u);
  EXPECT_EQ(active_tab(pane(app, Side::Left)).path, work);
  EXPECT_EQ(app.active_side, Side::Right);
  EXPECT_EQ(app.config.view_mode, ViewMode::LargeIcons);
  EXPECT_EQ(app.config.active_session, 4u);
  EXPECT_EQ(f.saved_config().view_mode, ViewMode::LargeIcons);
}

// A restored tab on a folder gone since: once its listing has found that out, the session keeps
// the folder it fell back to, even when the user left the tab before the listing came back; a
// tab never shown is not known to be gone and keeps its stored folder.
TEST(Sessions, ATabThatFellBackIsSavedWhereItIs) {
  AppFixture f;
  const auto a = f.dir.mkdir("a").string();
  const std::string gone = f.dir.str() + "/gone", never_shown = f.dir.str() + "/never_shown";
  AppConfig config = f.config();
  TabSession session = named("Work");
  session.left = PaneSnapshot{{{a}, {gone}, {never_shown}}, 0};
  session.right = PaneSnapshot{{{a}}, 0};
  config.sessions[0] = session;
  // The app opens on its active session, so the left pane starts with these three tabs.
  config.active_session = 0;
  App app = f.make(config);
  Pane& left = pane(app, Side::Left);
  // A tab's listing starts when the tab is shown, so the gone one is made active for a single
  // frame.
  left.active = 1;
  frame_logic(app);  // its listing starts
  left.active = 0;   // and the user is back before it came
  // Frames must keep running, since `frame_logic` is what takes the worker's answer, here for a
  // tab that is no longer active.
  step_until([&] { return left.tabs[1].path != gone; }, [&] { frame_logic(app); });

  save_layout(app, 0, "Work");
  EXPECT_EQ(app.config.sessions[0]->left, (PaneSnapshot{{{a}, {f.home}, {never_shown}}, 0}));
  left.active = 1;
  await_shown_rows(app);
  EXPECT_EQ(active_tab(left).path, f.home);
  EXPECT_FALSE(active_tab(left).error);

  // A new tab made from a tab whose folder is not known yet falls back with it.
  left.active = 2;
  // The new tab takes over the path of tab 2, which has not been listed yet, so it has to find out
  // for itself that the folder is missing.
  new_tab(left);
  await_shown_rows(app);
  EXPECT_EQ(active_tab(left).path, f.home);
  EXPECT_FALSE(active_tab(left).error);
}

TEST(Sessions, LoadingAFreeOrMissingSlotChangesNothing) {
  AppFixture f;
  App app = f.make();
  // Slot 3 exists but is free, 9 is the first index past the nine slots, and 100 is far outside
  // the list.
  for (const std::size_t slot : {3u, 9u, 100u}) {
    load_session(app, slot);
    EXPECT_FALSE(app.status);
    EXPECT_FALSE(app.config.active_session);
  }
  EXPECT_FALSE(fs::exists(f.config_file()));
}

// The lowest free slot wins: with 4 and 6 both free, 4 is chosen. A list shorter than nine counts
// as free beyond its end, so seven used slots give 7.
TEST(Sessions, NewSessionSlotChoice) {
  const TabSession used = named("s");
  struct Case {
    std::vector<std::optional<TabSession>> slots;
    std::optional<std::size_t> want;
  } cases[] = {
      {std::vector<std::optional<TabSession>>(9), 0},
      {{used, used, used, used, std::nullopt, used, std::nullopt, std::nullopt, std::nullopt}, 4},
      {std::vector<std::optional<TabSession>>(7, used), 7},
      {std::vector<std::optional<TabSession>>(9, used), std::nullopt},
      // Slots past nine (a hand-written file) are never offered.
      {[&] {
         // Ten entries with only index 9 free: the choice must still be none.
         std::vector<std::optional<TabSession>> slots(9, used);
         slots.push_back(std::nullopt);
         return slots;
       }(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    AppConfig config;
    config.sessions = c.slots;
    EXPECT_EQ(new_session_slot(config), c.want) << c.slots.size();
  }
}

TEST(Sessions, NewSessionOpensTheNameDialogOrRefusesPastNine) {
  AppFixture f;
  App app = f.make();
  app.config.sessions[0] = named("s");
  start_new_session(app);
  ASSERT_TRUE(app.dialog);
  const auto* dialog = std::get_if<Dialog::SessionName>(&app.dialog->value);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name, "Session 2");
  // The name shown counts from 1 and the index from 0, so slot 1 is offered as "Session 2".
  EXPECT_EQ(dialog->index, 1u);
  EXPECT_TRUE(dialog->is_new);

  // Cleared so that the check for no dialog below speaks of the refusal and not of the dialog
  // opened above.
  app.dialog.reset();
  app.config.sessions.assign(9, named("s"));
  for (const auto& [lang, text] :
       {std::pair{std::uint8_t{1}, "9 sessions maximum: delete one before creating a new one."},
        {std::uint8_t{0}, "9 sessions au maximum : supprimez-en une avant d'en creer une nouvelle."}}) {
    ScopedLang scoped(lang);
    start_new_session(app);
    EXPECT_FALSE(app.dialog);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, text);
  }
}

// Nine slots make 8 the last valid index. Saving to 9 or 12 must neither grow the list, nor write
// the file, nor change the active index already set.
TEST(Sessions, AnActiveSessionOfNineOrMoreCountsAsNone) {
  AppFixture f;
  App app = f.make();
  for (const std::uint64_t active : {9u, 12u}) {
    app.config.active_session = active;
    EXPECT_FALSE(active_session_slot(app.config));
    save_layout(app, active, "Beyond");
    EXPECT_EQ(app.config.sessions.size(), 9u) << "never grows past nine slots";
    EXPECT_EQ(app.config.active_session, active);
  }
  EXPECT_FALSE(fs::exists(f.config_file()));
  app.config.active_session = 8;
  EXPECT_EQ(active_session_slot(app.config), 8u);
}

TEST(Sessions, AShortSlotListIsPaddedToNineWhenSaving) {
  AppFixture f;
  App app = f.make();
  // Seven entries, so slot 7 lies just past the end of the list: the save has to lengthen it to
  // nine before storing, which leaves slot 8 free.
  app.config.sessions.assign(7, named("s"));
  save_layout(app, 7, "Session 8");
  EXPECT_EQ(app.config.sessions.size(), 9u);
  ASSERT_TRUE(app.config.sessions[7]);
  EXPECT_FALSE(app.config.sessions[8]);
}

// A save that says "saved" means the file holds it: a full disk is told with its reason.
TEST(Sessions, ASessionSaveOnAFullDiskSaysSoWithTheDisksReason) {
  AppFixture f;
  const FullTmpfs full(f.dir.path() / "config", {"brisklane"});
  // Mounting a file system is not possible everywhere; where it fails, the test is skipped with
  // the reason.
  if (!full.mounted()) GTEST_SKIP() << full.skip_reason;
  App app = f.make();
  for (const auto& [lang, said] : {std::pair<std::uint8_t, std::string>{1, "Session not saved: "},
                                   {0, "Session non enregistree : "}}) {
    const ScopedLang in(lang);
    apply_file_op(app, {FileOpRequest::SaveSession{"Work", 2, true}});
    ASSERT_TRUE(app.status);
    EXPECT_TRUE(app.status->text.starts_with(said)) << app.status->text;
    EXPECT_NE(app.status->text.find(std::strerror(ENOSPC)), std::string::npos) << app.status->text;
  }
  EXPECT_TRUE(app.config.sessions[2]) << "the session stays in memory";
  EXPECT_FALSE(fs::exists(f.config_file()));
  EXPECT_EQ(names_in(f.dir.path() / "config/brisklane"), std::vector<std::string>{}) << "no temporary left";
}

// Two windows both showing a slot free: the later save never replaces the earlier one's session.
TEST(Sessions, ASlotAnotherWindowTookKeepsItsSessionAndIsShown) {
  AppFixture f;
  ConfigStore started = f.store();  // as the program starts: what it read is known
  App app = f.make(load_config(started));
  // The app gets the very store that did the reading, because that store remembers what the file
  // held. This is how a later save can tell that another window has changed a slot.
  app.context.store = started;
  ConfigStore other_store = f.store();
  AppConfig other = load_config(other_store);
  struct Case {
    std::uint8_t lang;
    std::size_t slot;
    std::string said;
  } cases[] = {
      {1, 0, "Session not saved: another window saved \"Theirs\" in slot 1 meanwhile; it is shown now."},
      {0, 2, "Session non enregistree : une autre fenetre a enregistre « Theirs » dans l'emplacement 3 entre-temps ; "
             "elle est affichee maintenant."},
  };
  for (const Case& c : cases) {
    other.sessions[c.slot] = named("Theirs");
    // Written through the other window's own store, so the app's store still remembers the slot as
    // free when "Mine" is saved.
    save_config(other, other_store);
    const ScopedLang in(c.lang);
    apply_file_op(app, {FileOpRequest::SaveSession{"Mine", c.slot, true}});
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, c.said);
    ASSERT_TRUE(app.config.sessions[c.slot]);
    EXPECT_EQ(app.config.sessions[c.slot]->name, "Theirs") << "the slot as the file holds it";
    // The refused save must not make the other window's session the active one here.
    EXPECT_FALSE(app.config.active_session);
    const AppConfig disk = f.saved_config();
    ASSERT_TRUE(disk.sessions[c.slot]);
    EXPECT_EQ(disk.sessions[c.slot]->name, "Theirs");
  }
  // Slot 1 is free in both windows, so this save goes through, and "Theirs" in slot 0 must survive
  // the rewrite of the file.
  apply_file_op(app, {FileOpRequest::SaveSession{"Mine", 1, true}});  // a slot no one took
  EXPECT_EQ(f.saved_config().sessions[1]->name, "Mine");
  EXPECT_EQ(f.saved_config().sessions[0]->name, "Theirs");
}

}  // namespace

}  // namespace bl
