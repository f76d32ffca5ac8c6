/*
 * Checks the rows a tab shows for places other than disk folders: folders on a server and the
 * inside of an archive. The tests put a TabState on a path under REMOTE_ROOT or ARCHIVE_ROOT,
 * start a listing, usually with list_again, and call await_rows before reading entries or error.
 * Remote tests share one FakeRemoteFs with the tab, so they can change a folder's reply between
 * listings and read back which paths were asked for. Archive tests hand over a flat entry list,
 * from which the tab builds one level at a time. The table tests cover the path mapping alone,
 * without a tab.
 */
#include "pane_fixture.h"
#include "support/await_rows.h"
#include "support/fake_remote_fs.h"

#include <gtest/gtest.h>

namespace bl {

using Names = std::vector<std::string>;

TEST(RemoteListing, BuildsRowsFromTheServerFolder) {
  auto fs = std::make_shared<FakeRemoteFs>();
  fs->folders["/home/ann/pub"] = std::vector<RemoteEntry>{
      remote_file("Report.PDF", 2048, 77), remote_folder("zeta"), remote_file("a10", 1, 5), remote_folder("Alpha")};
  TabState tab = remote_tab(fs, std::string(REMOTE_ROOT) + "/pub");
  list_again(tab);
  await_rows(tab);

  // The part of the tab's path below REMOTE_ROOT, "pub", is joined to the fixture's root_path
  // without doubling its trailing slash, and one list_again makes exactly one request.
  EXPECT_EQ(fs->listed, Names{"/home/ann/pub"});
  // The parent row comes first, then folders, then files, each group by name without regard to
  // case: by bytes, "Report.PDF" would come before "a10".
  EXPECT_EQ(names(tab), (Names{"..", "Alpha", "zeta", "a10", "Report.PDF"}));
  EXPECT_EQ(entry_path(tab.entries[0]), REMOTE_ROOT);
  const PaneEntry& pdf = tab.entries[4];
  EXPECT_EQ(entry_path(pdf), std::string(REMOTE_ROOT) + "/pub/Report.PDF");
  // The extension is lower-cased, while the name keeps the server's spelling.
  EXPECT_EQ(pdf.extension, "pdf");
  EXPECT_EQ(pdf.size, 2048u);
  EXPECT_EQ(pdf.modified, 77);
  EXPECT_FALSE(pdf.hidden || pdf.is_symlink || pdf.is_dir);
  EXPECT_EQ(tab.path_text, "sftp://ann@nas:22/home/ann/pub");
  EXPECT_EQ(tab.error, std::nullopt);
}

TEST(RemoteListing, RootHasNoParentRowAndErrorsKeepTheServerText) {
  auto fs = std::make_shared<FakeRemoteFs>();
  fs->folders["/home/ann"] = std::vector<RemoteEntry>{remote_file(".profile", 3, 1)};
  // The rows arrive without a list_again here, unlike for tabs made by remote_tab.
  TabState root = new_remote_tab(remote_location(fs));
  await_rows(root);
  EXPECT_EQ(root.path, REMOTE_ROOT);
  EXPECT_EQ(names(root), Names{".profile"});  // remote names are never hidden
  EXPECT_FALSE(root.entries[0].hidden);

  // The tab holds the same fake through its shared pointer, so the next listing of this folder
  // gets the failure.
  fs->folders["/home/ann"] = fail("Connection reset by peer");
  list_again(root);
  await_rows(root);
  // A failed listing also drops the rows of the earlier good one, so .profile must not linger
  // beside the error.
  EXPECT_TRUE(root.entries.empty());
  EXPECT_EQ(root.error, "Connection reset by peer");

  TabState below = remote_tab(fs, std::string(REMOTE_ROOT) + "/missing");
  list_again(below);
  await_rows(below);
  // Below the root a failed listing still has its parent row, which leaves a way back up.
  EXPECT_EQ(names(below), Names{".."});
  EXPECT_EQ(below.error, "550 /home/ann/missing: No such file or directory");
}

TEST(RemoteListing, DropsNamesThatAreNotOnePlainComponent) {
  auto fs = std::make_shared<FakeRemoteFs>();
  // The explicit length 5 keeps the embedded NUL: built from a plain C string the name would end
  // at "nul", an ordinary name that would be listed.
  fs->folders["/home/ann"] = std::vector<RemoteEntry>{
      remote_folder(""),         remote_folder("."),          remote_folder(".."),
      remote_file("../etc", 1, 1), remote_file("a/b", 1, 1),    remote_file("..\\up", 1, 1),
      remote_file(std::string("nul\0x", 5), 1, 1),              remote_file("ok..name", 1, 1)};
  TabState tab = remote_tab(fs, REMOTE_ROOT);
  list_again(tab);
  await_rows(tab);
  // Two dots inside a longer name are harmless; only a name that is "." or ".." as a whole is
  // dropped.
  EXPECT_EQ(names(tab), Names{"ok..name"});
}

TEST(RemotePaths, JoinAndAddressTable) {
  // The file system pointer can stay null because joining and address building need only the
  // parameters and the root.
  RemoteLocation location{{}, REMOTE_ROOT, nullptr};
  location.params.host = "h";
  location.params.username = "u";
  location.params.port = 8443;
  // A "." or ".." component is skipped, not resolved, so "/../x" under "/srv" gives "/srv/x" and
  // cannot climb to "/x". A path outside the root maps to the root folder itself.
  struct Case {
    const char* root_path;
    const char* path;
    const char* server;
  } cases[] = {
      {"/srv/", REMOTE_ROOT, "/srv"},
      {"/srv", "/REMOTE/sftp/nas_22/a/./b/", "/srv/a/b"},
      {"", REMOTE_ROOT, "/"},
      {"/", "/REMOTE/sftp/nas_22/x", "/x"},
      {"/srv", "/REMOTE/sftp/nas_220/x", "/srv"},  // not below the root
      {"/srv", "/REMOTE/sftp/nas_22/../x", "/srv/x"},
  };
  for (const auto& c : cases) {
    location.params.root_path = c.root_path;
    EXPECT_EQ(remote_join(location, c.path), c.server) << c.root_path << " " << c.path;
  }
  // Set again so that the address cases don't depend on which row the table above ends with.
  location.params.root_path = "/srv";
  struct Scheme {
    RemoteProtocol protocol;
    bool insecure;
    const char* url;
  } schemes[] = {
      {RemoteProtocol::Ftp, false, "ftp://u@h:8443/srv/d"},
      {RemoteProtocol::Sftp, false, "sftp://u@h:8443/srv/d"},
      {RemoteProtocol::WebDav, false, "https://u@h:8443/srv/d"},
      {RemoteProtocol::WebDav, true, "http://u@h:8443/srv/d"},
  };
  for (const auto& s : schemes) {
    location.params.protocol = s.protocol;
    location.params.insecure_http = s.insecure;
    EXPECT_EQ(remote_url(location, std::string(REMOTE_ROOT) + "/d"), s.url);
  }
}

TEST(ArchiveListing, ShowsOneLevelWithFoldersGathered) {
  // The order is mixed on purpose: "a/" follows its own children and must still give one row,
  // while "z" has no entry of its own and is known only through "z/y/".
  const std::vector<ArchiveEntry> entries = {
      {"a/b/c.txt", 10, 100, false}, {"a/d.txt", 20, 200, false}, {"a/", 0, std::nullopt, true},
      {"readme.MD", 5, 50, false},   {"empty/", 0, 7, true},      {"z/y/", 0, std::nullopt, true},
  };
  TabState root = archive_tab("/home/ann/photos.zip", entries, ARCHIVE_ROOT);
  list_again(root);
  await_rows(root);
  // ".." heads the root too: it leaves the archive.
  EXPECT_EQ(names(root), (Names{"..", "a", "empty", "z", "readme.MD"}));
  EXPECT_TRUE(root.entries[0].is_parent);
  EXPECT_EQ(root.path_text, "photos.zip:/");
  // Row 1 is "a", whose own entry has no time; the times 100 and 200 of the files in it are not
  // borrowed.
  EXPECT_EQ(root.entries[1].modified, std::nullopt);
  EXPECT_EQ(root.entries[4].extension, "md");
  EXPECT_EQ(entry_path(root.entries[4]), std::string(ARCHIVE_ROOT) + "/readme.MD");

  TabState inner = archive_tab("/home/ann/photos.zip", entries, std::string(ARCHIVE_ROOT) + "/a");
  list_again(inner);
  await_rows(inner);
  EXPECT_EQ(names(inner), (Names{"..", "b", "d.txt"}));
  EXPECT_EQ(entry_path(inner.entries[0]), ARCHIVE_ROOT);
  EXPECT_EQ(inner.entries[2].size, 20u);
  EXPECT_EQ(inner.entries[2].modified, 200);
  EXPECT_EQ(inner.path_text, "photos.zip:/a");

  TabState deep = archive_tab("/home/ann/photos.zip", entries, std::string(ARCHIVE_ROOT) + "/a/b");
  list_again(deep);
  await_rows(deep);
  EXPECT_EQ(deep.path_text, "photos.zip:/a/b");
  EXPECT_EQ(names(deep), (Names{"..", "c.txt"}));
}

TEST(ArchiveListing, LeavesOutNamesThatStandForAnotherFolder) {
  const std::vector<ArchiveEntry> entries = {
      {"a//b.txt", 1, 1, false}, {"../up.txt", 1, 1, false}, {"./here.txt", 1, 1, false}, {"ok.txt", 1, 1, false}};
  TabState root = archive_tab("/p.zip", entries, ARCHIVE_ROOT);
  list_again(root);
  await_rows(root);
  // "a//b.txt" still shows its first component as a folder, but the empty component after it hides
  // the file, so "a" itself lists only the parent row.
  EXPECT_EQ(names(root), (Names{"..", "a", "ok.txt"}));
  TabState a = archive_tab("/p.zip", entries, std::string(ARCHIVE_ROOT) + "/a");
  list_again(a);
  await_rows(a);
  EXPECT_EQ(names(a), Names{".."});
}

// Entering an archive: the tab waits in its loading state for the worker's read, then shows
// the root in the order it has by then; an archive that cannot be read gives the tab back as
// it was; a read for an archive the tab has left meanwhile goes nowhere.
TEST(ArchiveListing, AnEnteredArchiveWaitsForItsWorkersRead) {
  const std::vector<ArchiveEntry> entries = {{"b.txt", 2, 2, false}, {"a.txt", 1, 1, false}, {"d", 0, {}, true}};
  // What the worker sends: the directory, and its root sorted by name ascending.
  const auto read = [&] {
    std::vector<PaneEntry> rows;
    for (const char* name : {"d", "a.txt", "b.txt"})
      rows.push_back({.name = name, .folder = std::make_shared<const std::string>(ARCHIVE_ROOT), .is_dir = name[0] == 'd'});
    return OpenedArchive{entries, {std::move(rows), SortColumn::Name, SortOrder::Asc}};
  };
  const auto entered = [](TabState& tab) { enter_archive(tab, "/home/ann/p.zip", ARCHIVE_ROOT); };
  TabState before = listed_tab("/");
  before.back = {"/home"};
  before.cursor = 1;
  // Saved now because the tab is moved from below; the cursor is later compared by path, not just
  // by index.
  const std::string cursor_path = entry_path(before.entries[1]);
  const std::size_t rows_before = before.entries.size();

  TabState tab = std::move(before);
  entered(tab);
  EXPECT_TRUE(tab.loading);
  EXPECT_TRUE(tab.entries.empty());
  // The history is set aside while the archive opens, and a failed read must bring it back.
  EXPECT_TRUE(tab.back.empty());
  EXPECT_EQ(tab.path, ARCHIVE_ROOT);
  EXPECT_EQ(tab.path_text, "p.zip:/");
  list_again(tab);  // nothing to build from yet
  EXPECT_TRUE(tab.loading);

  const std::optional<Status> failed = install_opened_archive(tab, {fail("invalid Zip archive: bad"), {}});
  // The outer optional tells whether the tab was still waiting for this read, the inner Status
  // whether the read worked; here it was waiting and the read failed.
  ASSERT_TRUE(failed && !*failed);
  EXPECT_EQ(failed->error(), "invalid Zip archive: bad");
  EXPECT_EQ(tab.path, "/");
  EXPECT_TRUE(std::holds_alternative<LocalFolder>(tab.location));
  EXPECT_FALSE(tab.loading);
  EXPECT_EQ(tab.entries.size(), rows_before);
  EXPECT_EQ(entry_path(tab.entries[tab.cursor]), cursor_path);
  EXPECT_EQ(tab.back, std::vector<std::string>{"/home"});

  entered(tab);
  tab.sort_order = SortOrder::Desc;  // a header click while the directory is read
  ASSERT_EQ(install_opened_archive(tab, read()), std::optional<Status>(Status{}));
  EXPECT_FALSE(tab.loading);
  // The rows sent ascending are put in the tab's present order, with the folder still first. There
  // is no ".." because read() sends none and the rows are taken as sent.
  EXPECT_EQ(names(tab), (Names{"d", "b.txt", "a.txt"}));
  ASSERT_NE(std::get_if<ArchiveView>(&tab.location), nullptr);
  EXPECT_EQ(std::get_if<ArchiveView>(&tab.location)->entries.size(), 3u);
  navigate_to(tab, std::string(ARCHIVE_ROOT) + "/d");
  EXPECT_EQ(names(tab), Names{".."}) << "folders inside are built from the directory read";

  // The first step goes from "/d" to the archive's root, the second leaves the archive.
  go_parent(tab);
  go_parent(tab);
  entered(tab);
  go_parent(tab);  // up and out before the directory came
  // No value means the result was dropped: the tab had already left, so its path and location must
  // not change.
  EXPECT_EQ(install_opened_archive(tab, read()), std::nullopt);
  EXPECT_FALSE(tab.opening);
  EXPECT_TRUE(std::holds_alternative<LocalFolder>(tab.location));
  EXPECT_EQ(tab.path, "/home/ann");
}

TEST(ArchiveListing, InnerPathTable) {
  struct Case {
    const char* root;
    const char* path;
    const char* inner;
  } cases[] = {
      {"/ARCHIVE/3", "/ARCHIVE/3", ""},          {"/ARCHIVE/3", "/ARCHIVE/3/", ""},
      {"/ARCHIVE/3", "/ARCHIVE/3/a/b/", "a/b"},  {"/ARCHIVE/3", "/ARCHIVE/3/a/../b", "a/b"},
      {"/ARCHIVE/3", "/ARCHIVE/30/a", ""},       {"/ARCHIVE/3", "/elsewhere", ""},
  };
  // An empty result stands both for the root itself and for a path outside it, so callers can't
  // tell the two apart. "/ARCHIVE/30" shares the root's text but not its last component, and
  // counts as outside.
  for (const auto& c : cases) EXPECT_EQ(archive_inner_path(c.root, c.path), c.inner) << c.path;
}

}  // namespace bl
