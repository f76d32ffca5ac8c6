// Changes in a watched folder reach the rows through the real inotify watcher: each changed
// entry is put in place, and only lost events list the whole folder again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/frame_logic.h"
#include "app_fixture.h"
#include "await_disk_tasks.h"
#include "core/paths.h"
#include "support/select_rows.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Rows the test marked keep the mark until a listing replaces them.
constexpr const char* MARK = "marked";

Names marked_rows(const TabState& tab) {
  Names out;
  for (const PaneEntry& row : tab.entries)
    if (row.extension == MARK) out.push_back(row.name);
  return out;
}

struct Case {
  const char* what;
  std::function<void(AppFixture&, App&)> make;
  Names rows;    // what the left pane shows afterwards
  Names marked;  // the rows not replaced
};

}  // namespace

TEST(WatchedChanges, EachChangeIsPutInPlaceKeepingCursorAndSelection) {
  const Case cases[] = {
      {"a file made", [](AppFixture& f, App&) { f.dir.write("home/c.txt", "c"); },
       {"..", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}, {"b.txt", "d.txt", "e.txt", "f.txt"}},
      {"a selected file removed", [](AppFixture& f, App&) { fs::remove(f.dir.path() / "home/e.txt"); },
       {"..", "b.txt", "d.txt", "f.txt"}, {"b.txt", "d.txt", "f.txt"}},
      {"a file renamed to sort before the cursor",
       [](AppFixture& f, App&) { fs::rename(f.dir.path() / "home/f.txt", f.dir.path() / "home/a.txt"); },
       {"..", "a.txt", "b.txt", "d.txt", "e.txt"}, {"b.txt", "d.txt", "e.txt"}},
      {"the cursor's file written", [](AppFixture& f, App&) { f.dir.write("home/d.txt", "longer"); },
       {"..", "b.txt", "d.txt", "e.txt", "f.txt"}, {"b.txt", "e.txt", "f.txt"}},
      {"events lost: the whole folder listed again",
       [](AppFixture& f, App& app) {
         f.dir.write("home/c.txt", "c");
         // What the watcher reports once its queue overflowed: every watched folder itself.
         dir_watch_handler(*app.folder_watch.changes, {}, {f.home}, std::chrono::steady_clock::now());
       },
       {"..", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppFixture f;
    for (const char* name : {"home/b.txt", "home/d.txt", "home/e.txt", "home/f.txt"}) f.dir.write(name, "x");
    App app = f.make(f.config(), std::nullopt, WatchKind::Inotify);
    f.clock.now = std::chrono::steady_clock::now();
    frame_logic(app);
    ASSERT_EQ(app.folder_watch.watched, Names{f.home}) << "inotify is not available";
    TabState& tab = active_tab_mut(pane(app, Side::Left));
    set_cursor(tab, 2);  // d.txt
    select_paths(tab, {f.home + "/b.txt", f.home + "/e.txt"});
    for (std::size_t i = 0; i < tab.entries.size(); ++i)
      if (!tab.entries[i].is_parent) tab.entries.edit(i).extension = MARK;

    c.make(f, app);
    step_until([&] { return row_names(tab) == c.rows && marked_rows(tab) == c.marked; },
               [&] {
                 f.clock.now = std::chrono::steady_clock::now();
                 frame_logic(app);
               });
    ASSERT_EQ(row_names(tab), c.rows);
    EXPECT_EQ(marked_rows(tab), c.marked);
    EXPECT_EQ(tab.entries[tab.cursor].name, "d.txt");
    EXPECT_EQ(tab.entries[tab.cursor].size, fs::file_size(f.dir.path() / "home/d.txt"));
    Names selected;
    for (const std::string& path : selected_paths(tab)) selected.push_back(file_name(path));
    Names kept;
    for (const char* name : {"b.txt", "e.txt"})
      if (std::count(c.rows.begin(), c.rows.end(), name)) kept.push_back(name);
    EXPECT_EQ(selected, kept);
  }
}

// What the watcher reports is looked at without a frame; only a change of the shown rows is
// drawn. A copy writes its temporary sibling thousands of times, and none of it shows.
TEST(WatchedChanges, OnlyAChangeOfTheShownRowsAsksForAFrame) {
  struct Draw {
    const char* what;
    std::function<void(AppFixture&)> make;
    std::string reported;  // the entry the watcher names
    Names rows;
    bool drawn;
  };
  const Draw cases[] = {
      {"a copy's hidden temporary sibling written",
       [](AppFixture& f) { f.dir.write("home/.b.txt.brisklane-x1.tmp", "partial"); }, ".b.txt.brisklane-x1.tmp",
       {"..", "b.txt"}, false},
      {"a shown file reported, its row the same", [](AppFixture&) {}, "b.txt", {"..", "b.txt"}, false},
      {"a name reported for nothing there", [](AppFixture&) {}, "gone.txt", {"..", "b.txt"}, false},
      {"a shown file grown", [](AppFixture& f) { f.dir.write("home/b.txt", "grown"); }, "b.txt", {"..", "b.txt"},
       true},
      {"a file made", [](AppFixture& f) { f.dir.write("home/c.txt", "c"); }, "c.txt", {"..", "b.txt", "c.txt"}, true},
      {"a shown file removed", [](AppFixture& f) { fs::remove(f.dir.path() / "home/b.txt"); }, "b.txt", {".."},
       true},
  };
  for (const Draw& c : cases) {
    SCOPED_TRACE(c.what);
    AppFixture f;
    f.dir.write("home/b.txt", "b");
    App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
    frame_logic(app);
    await_disk_tasks(app);  // the drive list, whose answer asks for its own frame
    c.make(f);
    f.host.clear();
    // As the watcher thread reports it, with the app's own request.
    dir_watch_handler(*app.folder_watch.changes, app.folder_watch.check_after, {f.home + "/" + c.reported},
                      f.clock.now);
    const auto looked = [&] {
      return std::ranges::all_of(app.listings, [](const BackgroundListing& l) {
        return !l.updates && l.changed_names.empty();
      });
    };
    wait_until([&] {
      f.clock.advance(100ms);  // past the pace of entry looks
      frame_logic(app);
      return looked();
    });
    ASSERT_TRUE(looked()) << "the stat never came back";
    EXPECT_EQ(row_names(active_tab(pane(app, Side::Left))), c.rows);
    EXPECT_EQ(row_names(active_tab(pane(app, Side::Right))), c.rows);
    EXPECT_FALSE(f.host.checks().empty()) << "the report is looked at";
    EXPECT_EQ(f.host.delays(), std::vector<std::chrono::milliseconds>{}) << "no frame is asked for ahead";
    EXPECT_EQ(f.host.now_requests() > 0, c.drawn);
  }
}

// While the window is hidden nothing is stat'ed; the changes reported meanwhile come in once it shows.
TEST(WatchedChanges, AHiddenWindowKeepsTheChangesForWhenItShows) {
  AppFixture f;
  App app = f.make(f.config(), std::nullopt, WatchKind::Fake);
  frame_logic(app);
  f.host.set_window(WindowInfo{true, {}, {}, {}});
  f.dir.write("home/new.txt", "n");
  dir_watch_handler(*app.folder_watch.changes, {}, {f.home + "/new.txt"}, f.clock.now);
  for (int i = 0; i < 20; ++i) frame_logic(app);
  EXPECT_FALSE(app.listings[0].updates.has_value()) << "stat'ed while hidden";
  EXPECT_EQ(row_names(active_tab(pane(app, Side::Left))), Names{".."});

  f.host.set_window(WindowInfo{});
  const auto both_show = [&] {
    return row_names(active_tab(pane(app, Side::Left))) == Names{"..", "new.txt"} &&
           row_names(active_tab(pane(app, Side::Right))) == Names{"..", "new.txt"};
  };
  step_until(both_show, [&] { frame_logic(app); });
  EXPECT_EQ(row_names(active_tab(pane(app, Side::Left))), (Names{"..", "new.txt"}));
  EXPECT_EQ(row_names(active_tab(pane(app, Side::Right))), (Names{"..", "new.txt"}));
}

}  // namespace bl
