/*
 * Checks how a tab moves between folders and what each move does to its history, filter, cursor
 * and selection. navigate_to, go_back, go_forward and go_parent change the path and history during
 * the call, while rows may come later, so tests that look at rows call await_rows first. Server
 * tabs are held below their root, and archive tabs can leave for the disk only by going up at the
 * root or through go_to_disk_folder. The last tests cover tab titles and what a new tab takes over
 * from the active one.
 */
#include "pane_fixture.h"
#include "support/await_rows.h"
#include "support/fake_remote_fs.h"
#include "support/select_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace bl {

using Names = std::vector<std::string>;

namespace {

// Members are initialised in the order they are declared, so dir must stay first and a parent
// folder must come before its children. The folders belong to dir, so the Tree has to outlive the
// tabs that use it.
struct Tree {
  TempDir dir;
  std::string root = dir.str();
  std::string a = dir.mkdir("A").string();
  std::string b = dir.mkdir("A/B").string();
  std::string c = dir.mkdir("A/B/C").string();
  std::string d = dir.mkdir("D").string();
};

enum class Op { To, Back, Forward, Up };

}  // namespace

TEST(Navigation, HistoryFollowsBackForwardAndUp) {
  Tree t;
  TabState tab = listed_tab(t.a, false);
  // The steps run on one tab, each starting from the state the last one left, so their order
  // matters. Both lists keep the nearest folder last: after two steps back from D, forward is {D,
  // B}, and Forward takes B. A new visit clears forward, going up counts as a visit, and Back or
  // Forward on an empty list changes nothing.
  struct Step {
    Op op;
    std::string to;
    std::string path;
    Names back, forward;
  } steps[] = {
      {Op::To, t.b, t.b, {t.a}, {}},
      {Op::To, t.c, t.c, {t.a, t.b}, {}},
      {Op::Back, "", t.b, {t.a}, {t.c}},
      {Op::To, t.d, t.d, {t.a, t.b}, {}},
      {Op::Back, "", t.b, {t.a}, {t.d}},
      {Op::Back, "", t.a, {}, {t.d, t.b}},
      {Op::Back, "", t.a, {}, {t.d, t.b}},
      {Op::Forward, "", t.b, {t.a}, {t.d}},
      {Op::Forward, "", t.d, {t.a, t.b}, {}},
      {Op::Forward, "", t.d, {t.a, t.b}, {}},
      {Op::Up, "", t.root, {t.a, t.b, t.d}, {}},
      {Op::To, t.root + "/./", t.root, {t.a, t.b, t.d}, {}},
  };
  int i = 0;
  for (const auto& s : steps) {
    // There is no await_rows here because path and history are already settled when the call
    // returns.
    switch (s.op) {
      case Op::To: navigate_to(tab, s.to); break;
      case Op::Back: go_back(tab); break;
      case Op::Forward: go_forward(tab); break;
      case Op::Up: go_parent(tab); break;
    }
    EXPECT_EQ(tab.path, s.path) << "step " << i;
    EXPECT_EQ(tab.back, s.back) << "step " << i;
    EXPECT_EQ(tab.forward, s.forward) << "step " << i;
    ++i;
  }
}

TEST(Navigation, FilterCursorAndSelectionRules) {
  Tree t;
  TabState tab = listed_tab(t.a, false);
  navigate_to(tab, t.b);
  await_rows(tab);

  // Back and Forward keep a typed filter; they reset cursor and selection.
  tab.filter = "c";
  tab.filter_active = true;
  select_paths(tab, {t.c});
  tab.cursor = 1;
  go_back(tab);
  await_rows(tab);
  EXPECT_EQ(tab.filter, "c");
  EXPECT_TRUE(tab.filter_active);
  EXPECT_TRUE(tab.selection.empty());
  EXPECT_EQ(tab.cursor, 0u);
  EXPECT_TRUE(tab.scroll_to_cursor);

  // The same path only re-lists: history, filter, cursor and selection stay.
  tab.selection.clear();
  // Going back left the tab in A, where B is a row that the filter "c" hides.
  select_paths(tab, {t.b});
  tab.cursor = 1;
  // Cleared so that the check below shows whether a mere re-list sets it again.
  tab.scroll_to_cursor = false;
  // The trailing slash is normalised away, so this counts as the same path and keeps the forward
  // list that a real visit would clear.
  navigate_to(tab, t.a + "/");
  await_rows(tab);
  EXPECT_EQ(tab.forward, Names{t.b});
  EXPECT_EQ(tab.filter, "c");
  EXPECT_TRUE(is_selected(tab, t.b)) << "kept, though the filter hides it";
  EXPECT_EQ(tab.cursor, 1u);
  EXPECT_FALSE(tab.scroll_to_cursor);

  // A new path clears the filter.
  navigate_to(tab, t.d);
  await_rows(tab);
  EXPECT_EQ(tab.filter, "");
  EXPECT_FALSE(tab.filter_active);
  EXPECT_TRUE(tab.selection.empty());

  // Back with nothing behind changes nothing, not even the cursor.
  TabState fresh = listed_tab(t.a, false);
  fresh.cursor = 1;
  go_back(fresh);
  await_rows(fresh);
  EXPECT_EQ(fresh.cursor, 1u);
  EXPECT_EQ(fresh.path, t.a);
}

TEST(Navigation, PathBarShowsTheNewFolderWhenTheCursorRowIsFoundAgain) {
  Tree t;
  TabState tab = listed_tab(t.c, false);
  // The ".." row of C has the path of B, which is also a row of A, at index 1 after "..".
  // Searching for the old cursor row after the move would therefore find it and put the cursor on
  // 1.
  ASSERT_EQ(entry_path(tab.entries[tab.cursor]), t.b);  // the ".." row
  navigate_to(tab, t.a);
  await_rows(tab);
  EXPECT_EQ(tab.path_text, t.a);
  EXPECT_EQ(tab.cursor, 0u);  // the rows left on arrival: none is looked for again
}

TEST(Navigation, UpAtTheFileSystemRootDoesNothing) {
  TabState tab = listed_tab("/", false);
  go_parent(tab);
  await_rows(tab);
  EXPECT_EQ(tab.path, "/");
  EXPECT_TRUE(tab.back.empty());
}

TEST(Navigation, RemoteTabsStayBelowTheirRoot) {
  auto fs = std::make_shared<FakeRemoteFs>();
  fs->folders["/home/ann"] = std::vector<RemoteEntry>{remote_folder("sub")};
  fs->folders["/home/ann/sub"] = std::vector<RemoteEntry>{};
  TabState tab = remote_tab(fs, REMOTE_ROOT);
  list_again(tab);
  await_rows(tab);

  // The first path only shares the root's text, the second lies above the root, and the others are
  // folders of the disk; the tab stays put for each.
  for (const char* outside : {"/REMOTE/sftp/nas_220", "/REMOTE/sftp", "/tmp", "/"}) {
    navigate_to(tab, outside);
    await_rows(tab);
    EXPECT_EQ(tab.path, REMOTE_ROOT) << outside;
  }
  go_parent(tab);
  await_rows(tab);
  EXPECT_EQ(tab.path, REMOTE_ROOT);
  // None of the five refused moves was recorded in the history.
  EXPECT_TRUE(tab.back.empty());

  navigate_to(tab, std::string(REMOTE_ROOT) + "/sub");
  await_rows(tab);
  EXPECT_EQ(fs->listed.back(), "/home/ann/sub");
  go_parent(tab);
  await_rows(tab);
  EXPECT_EQ(tab.path, REMOTE_ROOT);
  // Going down and coming up again are two visits, so back holds the root and then "sub".
  EXPECT_EQ(tab.back.size(), 2u);
}

TEST(Navigation, ArchiveTabsStayInsideAndUpAtTheRootLeaves) {
  TempDir dir;
  // The file can be empty because the entries are given by hand; it is on disk only to appear in
  // the listing once the tab has left the archive.
  dir.write("photos.zip", "");
  dir.write("other.txt", "");
  const std::string archive = (dir.path() / "photos.zip").string();
  TabState tab = archive_tab(archive, {{"2020/a.jpg", 1, 5, false}}, ARCHIVE_ROOT);
  list_again(tab);
  await_rows(tab);

  // This shares the root's text without being below it. The disk folder after it is refused as
  // well: navigate_to does not lead out of an archive.
  navigate_to(tab, "/ARCHIVE/30");
  await_rows(tab);
  navigate_to(tab, dir.str());
  await_rows(tab);
  EXPECT_EQ(tab.path, ARCHIVE_ROOT);

  navigate_to(tab, std::string(ARCHIVE_ROOT) + "/2020");
  await_rows(tab);
  EXPECT_EQ(names(tab), (Names{"..", "a.jpg"}));
  go_parent(tab);
  await_rows(tab);
  EXPECT_EQ(tab.path, ARCHIVE_ROOT);
  // Going up from "2020" only reaches the archive's root; it takes another step up to leave.
  ASSERT_TRUE(std::get_if<ArchiveView>(&tab.location));

  tab.filter = "x";
  tab.cursor = 1;
  go_parent(tab);
  await_rows(tab);
  EXPECT_EQ(tab.path, dir.str());
  EXPECT_TRUE(std::holds_alternative<LocalFolder>(tab.location));
  // The visits made inside are forgotten, as their paths mean nothing to a tab on the disk.
  EXPECT_TRUE(tab.back.empty() && tab.forward.empty());
  EXPECT_EQ(tab.filter, "");
  // The cursor starts on the parent row, not on the archive just left, which is row 2.
  EXPECT_EQ(tab.cursor, 0u);
  EXPECT_EQ(names(tab), (Names{"..", "other.txt", "photos.zip"}));
}

// A folder of the disk (typed, a favourite) leaves a browsed archive, from any depth in it; a
// server's tab stays below its root.
TEST(Navigation, AFolderOfTheDiskLeavesAnArchiveButNotAServer) {
  TempDir dir;
  dir.write("photos.zip", "");
  dir.write("elsewhere/b.txt", "");
  const std::string elsewhere = (dir.path() / "elsewhere").string();
  TabState archived = archive_tab((dir.path() / "photos.zip").string(), {{"top/a.jpg", 1, 5, false}},
                                  std::string(ARCHIVE_ROOT) + "/top");
  archived.filter = "a";
  go_to_disk_folder(archived, elsewhere);
  await_rows(archived);
  EXPECT_TRUE(std::holds_alternative<LocalFolder>(archived.location));
  EXPECT_EQ(archived.path, elsewhere);
  EXPECT_EQ(archived.filter, "");
  EXPECT_TRUE(archived.back.empty());
  EXPECT_EQ(names(archived), (Names{"..", "b.txt"}));

  auto fs = std::make_shared<FakeRemoteFs>();
  fs->folders["/home/ann"] = std::vector<RemoteEntry>{};
  TabState remote = remote_tab(fs, REMOTE_ROOT);
  // The call changes neither location nor path, so the tab goes on showing the server.
  go_to_disk_folder(remote, elsewhere);
  await_rows(remote);
  EXPECT_TRUE(std::holds_alternative<RemoteLocation>(remote.location));
  EXPECT_EQ(remote.path, REMOTE_ROOT);
}

TEST(PaneModel, TabTitles) {
  auto fs = std::make_shared<FakeRemoteFs>();
  const TabState remote_root = remote_tab(fs, REMOTE_ROOT, RemoteProtocol::Ftp);
  const TabState remote_sub = remote_tab(fs, std::string(REMOTE_ROOT) + "/backups");
  const TabState remote_bare = remote_tab(fs, "/", RemoteProtocol::WebDav);
  const TabState archive_root = archive_tab("/home/ann/photos.zip", {}, ARCHIVE_ROOT);
  const TabState archive_sub = archive_tab("/home/ann/photos.zip", {}, std::string(ARCHIVE_ROOT) + "/2020/");
  // Each case refers to a tab declared above, so those tabs must outlive the table. At the root of
  // a server the title is the root's last component, at an archive's root the archive's file name,
  // and for the bare "/" the host.
  struct Case {
    const TabState& tab;
    const char* title;
  } cases[] = {
      {remote_root, "FTP nas_22"},     {remote_sub, "SFTP backups"},     {remote_bare, "WebDAV nas"},
      {archive_root, "photos.zip"},    {archive_sub, "2020"},
  };
  for (const auto& c : cases) EXPECT_EQ(tab_title(c.tab), c.title);
  EXPECT_EQ(tab_title(unlisted_tab("/")), "/");
  EXPECT_EQ(tab_title(unlisted_tab("/home/ann/Documents/")), "Documents");
  // A lone \xE9 is not valid UTF-8, so the title carries the replacement character U+FFFD, whose
  // bytes are EF BF BD.
  EXPECT_EQ(tab_title(unlisted_tab("/home/caf\xE9")), "caf\xEF\xBF\xBD");
}

TEST(PaneModel, NewTabCopiesTheLocationWithDefaults) {
  TempDir dir;
  dir.write(".hidden", "");
  Pane pane = listed_pane(dir.str(), true);
  // This refers to a tab inside pane.tabs, so it must not be used after new_tab, which adds to
  // that list.
  TabState& first = active_tab_mut(pane);
  first.sort_column = SortColumn::Size;
  first.pinned = true;
  first.back = {"/x"};
  new_tab(pane);
  ASSERT_EQ(pane.tabs.size(), 2u);
  await_rows(active_tab_mut(pane), true);
  EXPECT_EQ(pane.active, 1u);
  const TabState& copy = active_tab(pane);
  EXPECT_EQ(copy.path, dir.str());
  // Only the place is copied: sort column, pin and history start from their defaults.
  EXPECT_EQ(copy.sort_column, SortColumn::Name);
  EXPECT_FALSE(copy.pinned);
  EXPECT_TRUE(copy.back.empty());
  EXPECT_EQ(names(copy), (Names{"..", ".hidden"}));

  // An archive tab's copy browses the same archive instead of listing a pseudo-path locally.
  Pane archived;
  archived.tabs.push_back(archive_tab("/p.zip", {{"inner.txt", 3, 1, false}}, ARCHIVE_ROOT));
  new_tab(archived);
  // The source tab was never listed, so new_tab builds these rows itself, and they are there
  // without await_rows.
  EXPECT_EQ(names(active_tab(archived)), (Names{"..", "inner.txt"}));
  EXPECT_EQ(active_tab(archived).error, std::nullopt);
}

}  // namespace bl
