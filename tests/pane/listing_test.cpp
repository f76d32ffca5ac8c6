/*
 * Checks how a local folder becomes the rows of a tab: listed, sorted, filtered, and listed again
 * while cursor and selection hold their places. Tests on real folders build them in a temp
 * directory and go through a TabState, while order and filter tests make rows by hand to control
 * ties, sizes and times. A tab listed again is awaited before its rows are read, and a slow sort
 * has to be taken from its worker before the order shows. Larger cases compare the fast path with
 * a plain reference, such as a stable sort with entry_order or a simple scan over the rows.
 */
#include "core/format.h"
#include "support/await_rows.h"
#include "pane_fixture.h"
#include "support/select_rows.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>

namespace bl {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// Sets access and modified time alike, on a link itself and not its target. The assertion returns
// from this helper only, so a test goes on after a failure here, though it is marked failed.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Null when no row has the name. The pointer leads into the tab's own rows, so use it before the
// tab is listed again or changed.
const PaneEntry* find_row(const TabState& tab, const std::string& name) {
  for (const PaneEntry& row : tab.entries)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace

// A link to a folder counts as a file here: is_dir is false and it sorts among the files, between
// "archive.tar.GZ" and "Notes.TXT".
TEST(LocalListing, ReportsHiddenLinksSizesExtensionsAndTimes) {
  TempDir dir;
  dir.mkdir("docs.d");
  dir.mkdir(".git");
  dir.write("Notes.TXT", "12345");
  dir.write(".bashrc", "x");
  dir.write("archive.tar.GZ", "");
  dir.write("README", "abc");
  dir.write("trailing.", "");
  fs::create_directory_symlink(dir.path() / "docs.d", dir.path() / "link_to_docs");
  // The 500 nanoseconds make the later comparison cover the fraction of a second too, not just
  // whole seconds.
  set_mtime(dir.path() / "Notes.TXT", 1'700'000'000, 500);

  TabState hidden_off = listed_tab(dir.str(), false);
  EXPECT_EQ(names(hidden_off), (Names{"..", "docs.d", "archive.tar.GZ", "link_to_docs", "Notes.TXT", "README", "trailing."}));
  EXPECT_EQ(hidden_off.error, std::nullopt);

  TabState tab = listed_tab(dir.str(), true);
  EXPECT_EQ(names(tab), (Names{"..", ".git", "docs.d", ".bashrc", "archive.tar.GZ", "link_to_docs", "Notes.TXT",
                               "README", "trailing."}));
  // The extension is the lower-cased text after the last dot, so "archive.tar.GZ" gives "gz". It
  // is empty for a folder ("docs.d"), for a name whose only dot leads it (".bashrc") and for one
  // that ends in a dot.
  struct Expect {
    const char* name;
    bool is_dir, is_symlink, hidden;
    const char* extension;
  } expects[] = {
      {".git", true, false, true, ""},          {"docs.d", true, false, false, ""},
      {".bashrc", false, false, true, ""},      {"archive.tar.GZ", false, false, false, "gz"},
      {"link_to_docs", false, true, false, ""}, {"Notes.TXT", false, false, false, "txt"},
      {"README", false, false, false, ""},      {"trailing.", false, false, false, ""},
  };
  for (const auto& e : expects) {
    const PaneEntry* row = find_row(tab, e.name);
    ASSERT_NE(row, nullptr) << e.name;
    EXPECT_EQ(row->is_dir, e.is_dir) << e.name;
    EXPECT_EQ(row->is_symlink, e.is_symlink) << e.name;
    EXPECT_EQ(row->hidden, e.hidden) << e.name;
    EXPECT_EQ(row->extension, e.extension) << e.name;
    EXPECT_EQ(entry_path(*row), (dir.path() / e.name).string());
    EXPECT_TRUE(row->modified.has_value()) << e.name;
    EXPECT_FALSE(row->is_parent);
  }
  EXPECT_EQ(find_row(tab, "Notes.TXT")->size, 5u);
  EXPECT_EQ(find_row(tab, "docs.d")->size, 0u);
  EXPECT_EQ(find_row(tab, "Notes.TXT")->modified, filetime_from_unix(1'700'000'000, 500));

  // The parent row carries the path of the folder above and no modified time, so code that reads a
  // row's time must allow for none.
  const PaneEntry& parent = tab.entries.front();
  EXPECT_TRUE(parent.is_parent && parent.is_dir);
  EXPECT_EQ(entry_path(parent), dir.path().parent_path().string());
  EXPECT_EQ(parent.modified, std::nullopt);
  EXPECT_EQ(tab.path_text, dir.str());
  // Installed with its totals: every row but "..", and the bytes of the files (not the folders).
  EXPECT_EQ(tab.totals.items, 8u);
  // Notes.TXT has 5 bytes, .bashrc 1 and README 3; the other two plain files are empty. The link's
  // own size is read from its row, not written as a number here.
  EXPECT_EQ(tab.totals.file_bytes, 5u + 1u + 3u + find_row(tab, "link_to_docs")->size);
}

// The error text holds the errno number: 2 for a missing path, 20 for a path that is a file. The
// ".." row remains, so the user can still leave the folder.
TEST(LocalListing, FailureShowsOnlyTheParentRowAndTheSystemText) {
  TempDir dir;
  dir.write("plain_file", "");
  TabState missing = listed_tab((dir.path() / "gone").string(), false);
  EXPECT_EQ(names(missing), Names{".."});
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");

  TabState not_folder = listed_tab((dir.path() / "plain_file").string(), false);
  EXPECT_EQ(not_folder.error, "Not a directory (os error 20)");

  // The missing folder now comes to exist, and the same tab is listed again: a listing that
  // succeeds must clear the error left by the one before.
  dir.write("gone/now_here", "");
  list_again(missing);
  await_rows(missing);
  EXPECT_EQ(missing.error, std::nullopt);
  EXPECT_EQ(names(missing), (Names{"..", "now_here"}));
}

// A big folder's entries are stat'ed in blocks by several threads: each entry is listed once,
// with its own size and folder, across every block's edges; hidden ones still left out.
TEST(LocalListing, ABigFolderListsEachEntryOnceWithItsOwnSize) {
  TempDir dir;
  constexpr int FILES = 9'001;
  // Sizes run from 0 to 12 bytes, so neighbouring entries differ and a size given to the wrong row
  // shows. Every thousandth name gets a leading dot.
  for (int i = 0; i < FILES; ++i) dir.write(fmt::format("{}f{}", i % 1000 == 0 ? "." : "", i), std::string(i % 13, 'x'));
  const ListingResult listed = list_local_dir(dir.str(), false);
  ASSERT_TRUE(listed);
  std::map<std::string, std::uint64_t> sizes;
  for (const PaneEntry& row : *listed) {
    EXPECT_TRUE(sizes.emplace(row.name, row.size).second) << row.name << " listed twice";
    EXPECT_EQ(row.folder ? *row.folder : "", dir.str());
  }
  // The numbers 0, 1000, ... 9000 are the 10 hidden files, which leaves 8,991. The exact count
  // also shows that list_local_dir itself adds no ".." row.
  ASSERT_EQ(sizes.size(), std::size_t{FILES - 10});
  // Steps of 997 from 1 give 1, 998, 1995 and so on to 8974, none a multiple of 1000, so no hidden
  // file is looked up. For 998 the size must be 10.
  for (int i = 1; i < FILES; i += 997) EXPECT_EQ(sizes[fmt::format("f{}", i)], std::uint64_t(i % 13)) << i;
}

TEST(LocalListing, RootHasNoParentRow) {
  const TabState root = listed_tab("/", false);
  ASSERT_FALSE(root.entries.empty());
  EXPECT_FALSE(root.entries.front().is_parent);
}

TEST(EntryOrder, SortsEveryColumnAndOrderWithFoldersFirst) {
  // Listing order matters: ties keep it.
  const std::vector<PaneEntry> listed = {
      make_row("a10.txt", false, 300, 30, "txt"),  make_row("a2.md", false, 100, std::nullopt, "md"),
      make_row("Zeta", true, 0, 50),                make_row("A1.txt", false, 200, 10, "txt"),
      make_row("alpha", true, 0, std::nullopt),     make_row("a1.TXT", false, 200, 20, "txt"),
      make_row("b.t", false, 50, 40, "t"),
  };
  // Descending is not ascending reversed: folders stay on top, and A1.txt stays before a1.TXT
  // because names equal but for case keep their listed order. Digits compare as numbers, so a2
  // comes before a10. Equal extensions fall back to the name, while equal sizes keep the listed
  // order, as Zeta before alpha shows. A missing time counts as the oldest: a2.md is the first
  // file ascending and the last descending.
  struct Case {
    SortColumn column;
    SortOrder order;
    Names expected;
  } cases[] = {
      {SortColumn::Name, SortOrder::Asc, {"alpha", "Zeta", "A1.txt", "a1.TXT", "a2.md", "a10.txt", "b.t"}},
      {SortColumn::Name, SortOrder::Desc, {"Zeta", "alpha", "b.t", "a10.txt", "a2.md", "A1.txt", "a1.TXT"}},
      {SortColumn::Extension, SortOrder::Asc, {"alpha", "Zeta", "a2.md", "b.t", "A1.txt", "a1.TXT", "a10.txt"}},
      {SortColumn::Extension, SortOrder::Desc, {"Zeta", "alpha", "a10.txt", "A1.txt", "a1.TXT", "b.t", "a2.md"}},
      {SortColumn::Size, SortOrder::Asc, {"Zeta", "alpha", "b.t", "a2.md", "A1.txt", "a1.TXT", "a10.txt"}},
      {SortColumn::Size, SortOrder::Desc, {"Zeta", "alpha", "a10.txt", "A1.txt", "a1.TXT", "a2.md", "b.t"}},
      {SortColumn::Modified, SortOrder::Asc, {"alpha", "Zeta", "a2.md", "A1.txt", "a1.TXT", "a10.txt", "b.t"}},
      {SortColumn::Modified, SortOrder::Desc, {"Zeta", "alpha", "b.t", "a10.txt", "a1.TXT", "A1.txt", "a2.md"}},
  };
  for (const auto& c : cases) {
    PaneRows rows = listed;
    sort_entries(rows, c.column, c.order, nullptr);
    EXPECT_EQ(row_names(rows), c.expected) << static_cast<int>(c.column) << "/" << static_cast<int>(c.order);
  }
}

// The name sort decides most comparisons from short keys; its order is the natural order's in
// every case the keys could get wrong (shared letters, digits, spaces, case, non-ASCII, length).
TEST(EntryOrder, TheNameSortKeepsTheNaturalOrder) {
  const std::vector<std::string> names = {
      "abcdefghij", "abcdefgh",  "abcdefghi2", "abcdefgh10", "abc def",  "abcdef",    "ABCdef",   "abc",
      "ab c9",      "abc10",     "abc9",       "abc09",      "b",        "B",         "\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9",
      "a\xC3\xA9",   "a",         " a",         "a\tb",     "ab",       "~x",        "_x",       "x_y",
      "Zzzzzzzzzzz", "zzzzzzzz",  "10",         "9",         "file 10",  "file 9",    "file9x",   "fileA",
      "img_123456_7", "img_123457", "IMG_99_x",  "img_1234567890", "img_0012", "img_12a", "img_12:", "img_12 3",
      "x1y2z3",     "x1y2z",     "x10",        "x1:",       "x1/",      "1234567",   "123456789", "12345678a",
      "abcdefghijklmnop2", "abcdefghijklmnop10", "abcdefghijklmnoP", "abcdefghijklmno 1", "IMG_123456_1234.jpg",
      "img_123456_123.jpg", "img_123456_12345.JPG", "img_123456_1234"};
  std::vector<PaneEntry> listed;
  // Every fifth name becomes a folder, so the comparison also covers folders being kept ahead of
  // files.
  for (std::size_t i = 0; i < names.size(); ++i) listed.push_back(make_row(names[i], i % 5 == 0, 0, std::nullopt));
  // And many short names over the bytes the keys treat apart.
  std::mt19937 random(7);
  // The lone \xC3 byte starts a two-byte UTF-8 character but is never completed, so the sort also
  // meets malformed names. Lengths run from 0 to 21 bytes, the empty name included. The fixed seed
  // makes a failure repeatable.
  const std::string_view alphabet = "aB019 _:~\xC3";
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    for (std::size_t n = random() % 22; n > 0; --n) name += alphabet[random() % alphabet.size()];
    listed.push_back(make_row(name, false, 0, std::nullopt));
  }
  for (const SortOrder order : {SortOrder::Asc, SortOrder::Desc}) {
    std::vector<PaneEntry> expected = listed;
    // The reference uses entry_order for every comparison, with no short keys. Being stable, it
    // also fixes where ties belong, so sort_entries has to match it row for row.
    std::stable_sort(expected.begin(), expected.end(), [&](const PaneEntry& a, const PaneEntry& b) {
      return entry_order(a, b, SortColumn::Name, order, nullptr);
    });
    PaneRows rows = listed;
    sort_entries(rows, SortColumn::Name, order, nullptr);
    EXPECT_EQ(row_names(rows), row_names(expected));
  }
}

// A big folder is sorted in slices merged together: same order, equal names (by case) kept in
// their listed order.
TEST(EntryOrder, ABigFolderSortsToTheSameStableOrder) {
  std::mt19937 random(11);
  // One to five letters out of eight give at most 37,448 different names for 300,000 rows, so ties
  // are certain. Exact duplicates look alike in the result; names that differ by case alone, such
  // as "a" and "A", are what reveal a broken stable order.
  const std::string_view alphabet = "aAbB07 _";
  std::vector<PaneEntry> listed;
  for (int i = 0; i < 300'000; ++i) {
    std::string name;
    for (std::size_t n = 1 + random() % 5; n > 0; --n) name += alphabet[random() % alphabet.size()];
    listed.push_back(make_row(name, i % 9 == 0, 0, std::nullopt));
  }
  std::vector<PaneEntry> expected = listed;
  std::stable_sort(expected.begin(), expected.end(), [](const PaneEntry& a, const PaneEntry& b) {
    return entry_order(a, b, SortColumn::Name, SortOrder::Asc, nullptr);
  });
  PaneRows rows = std::move(listed);
  sort_entries(rows, SortColumn::Name, SortOrder::Asc, nullptr);
  EXPECT_EQ(row_names(rows), row_names(expected));
}

// A folder too big to sort within a frame is sorted on a worker: its rows show as they were
// until the order is taken, and an order for rows changed meanwhile is dropped.
TEST(SortAgain, ABigFolderIsSortedOnAWorkerKeepingCursorSelectionAndFilter) {
  constexpr std::size_t COUNT = 60'000;
  // Padding to five digits makes the name order the same as the number order, so descending order
  // puts row i at COUNT - 1 - i.
  const auto name = [](std::size_t i) { return fmt::format("n{:05}", i); };
  TabState tab = unlisted_tab("/f");
  show_rows(tab, "/f", COUNT, [&](PaneEntry& row, std::size_t i) {
    row.name = name(i);
    row.size = i;
  });
  // The cursor's row, n00010, is outside the filter: "n0000" shows just n00000 to n00009. Cursor
  // and selection must follow their rows whether the filter shows them or not.
  tab.cursor = 10;
  tab.selection.insert(tab.entries, 3);
  tab.selection.insert(tab.entries, COUNT - 1);
  tab.filter = "n0000";
  (void)filtered_entries(tab);

  tab.sort_order = SortOrder::Desc;
  sort_again(tab);
  ASSERT_TRUE(tab.sorting);
  // Starting the sort moves nothing: the old order stands until take_sorted_rows installs the new
  // one.
  EXPECT_EQ(tab.entries[0].name, name(0));
  while (tab.sorting) (void)take_sorted_rows(tab);
  EXPECT_EQ(tab.entries[0].name, name(COUNT - 1));
  EXPECT_EQ(tab.entries[COUNT - 1].name, name(0));
  // The cursor is an index, so keeping it on n00010 means moving it from 10 to 59,989.
  EXPECT_EQ(tab.entries[tab.cursor].name, name(10));
  EXPECT_EQ(selection_paths(tab), (std::set<std::string>{"/f/" + name(3), "/f/" + name(COUNT - 1)}));
  EXPECT_EQ(filtered_entries(tab), visible_entries(tab));

  tab.sort_order = SortOrder::Asc;
  sort_again(tab);
  // Comes after the sort has started, so the order being worked out is for rows that no longer
  // count as current. Taking it ends the sorting state but leaves the rows descending, with n59999
  // still on top.
  rows_changed(tab);
  while (tab.sorting) (void)take_sorted_rows(tab);
  EXPECT_EQ(tab.entries[0].name, name(COUNT - 1));
}

// A folder big enough to be filtered in slices side by side gives its rows in row order, each once.
TEST(QuickFilter, ABigFolderIsFilteredInRowOrder) {
  constexpr std::size_t COUNT = 300'000;
  TabState tab = unlisted_tab("/f");
  // 7919 shares no factor with 300,000, so the product modulo COUNT gives each number exactly
  // once, in scattered order. Matches are thus spread over the slices instead of lying in one run.
  show_rows(tab, "/f", COUNT, [](PaneEntry& row, std::size_t i) { row.name = fmt::format("N{:06}", i * 7919 % COUNT); });
  tab.filter = "n29";
  std::vector<std::size_t> expected;
  // Names have six digits and their only letter is the leading N, so "n29" can match at the front
  // alone: 290000 to 299999, which is 10,000 rows.
  for (std::size_t i = 0; i < COUNT; ++i)
    if (tab.entries[i].name.starts_with("N29")) expected.push_back(i);
  EXPECT_EQ(visible_entries(tab), expected);
}

TEST(EntryOrder, FolderSizesComeFromTheLookupOnlyForFolders) {
  PaneRows rows = {make_row("big", true), make_row("small", true), make_row("f", false, 7)};
  // "small" has no known size and sorts below the 900 of "big". The file still comes last with its
  // 7 bytes, as folders lead whatever their size.
  const FolderSizeLookup lookup = [](const std::string& path) -> std::optional<FolderSize> {
    if (path == "/f/big") return FolderSize{900};
    if (path == "/f/f") return FolderSize{1};  // never asked for a file
    return std::nullopt;
  };
  sort_entries(rows, SortColumn::Size, SortOrder::Asc, lookup);
  EXPECT_EQ(row_names(rows), (Names{"small", "big", "f"}));
  // After the sort, rows[0] is "small" and rows[1] "big"; descending, the smaller folder must not
  // come before the larger.
  EXPECT_FALSE(entry_order(rows[0], rows[1], SortColumn::Size, SortOrder::Desc, lookup));
}

TEST(LocalListing, ParentRowComesFirstInEveryOrder) {
  TempDir dir;
  dir.mkdir(" space_folder");  // sorts before ".." if ".." were sorted with the rest
  dir.mkdir("zz");
  dir.write("!bang", "123");
  TabState tab = unlisted_tab(dir.str());
  for (const SortColumn column : {SortColumn::Name, SortColumn::Extension, SortColumn::Size, SortColumn::Modified})
    for (const SortOrder order : {SortOrder::Asc, SortOrder::Desc}) {
      tab.sort_column = column;
      tab.sort_order = order;
      list_again(tab);
      await_rows(tab);
      ASSERT_EQ(tab.entries.size(), 4u);
      EXPECT_TRUE(tab.entries[0].is_parent);
      EXPECT_TRUE(tab.entries[1].is_dir && tab.entries[2].is_dir);
      EXPECT_EQ(tab.entries[3].name, "!bang");
    }
}

TEST(LocalListing, CursorStaysOnItsPathOrWithinBounds) {
  TempDir dir;
  for (const char* name : {"b", "c", "d"}) dir.write(name, "");
  TabState tab = listed_tab(dir.str(), false);
  tab.cursor = 2;  // "c"
  // The new "a" sorts ahead of "c" and pushes it from row 2 to row 3, so a cursor that merely kept
  // its number would land on "b".
  dir.write("a", "");
  list_again(tab);
  await_rows(tab);
  EXPECT_EQ(tab.entries[tab.cursor].name, "c");

  set_cursor(tab, 4);  // "d", the last row
  tab.path_text = "typed";
  fs::remove(dir.path() / "d");
  fs::remove(dir.path() / "c");
  list_again(tab);
  await_rows(tab);
  // The rows are now "..", "a" and "b". The cursor's path is gone, so it is held to the last row,
  // and the path bar drops the typed text for the folder's path.
  EXPECT_EQ(tab.cursor, 2u);
  EXPECT_EQ(tab.path_text, dir.str());

  fs::remove(dir.path() / "b");
  list_again(tab);
  await_rows(tab);
  EXPECT_EQ(tab.cursor, 1u);
}

// relist_tab compares before it installs. With nothing changed, the cursor, the selection and a
// half-typed path must all survive, since such a refresh can come while the user is typing.
TEST(ApplyListing, QuietLeavesAnUnchangedTabAsItWas) {
  TempDir dir;
  dir.write("one", "1");
  dir.write("two", "22");
  TabState tab = listed_tab(dir.str(), false);
  tab.cursor = 2;
  select_paths(tab, {(dir.path() / "one").string()});
  tab.path_text = "half-typed";
  tab.scroll_to_cursor = false;
  const PaneRows before = tab.entries;
  const auto selection = selection_paths(tab);

  relist_tab(tab);
  EXPECT_EQ(tab.cursor, 2u);
  EXPECT_EQ(selection_paths(tab), selection);
  EXPECT_EQ(tab.path_text, "half-typed");
  EXPECT_EQ(names(tab), row_names(before));

  // A change installs, and a background refresh that finds the cursor row keeps the typing.
  dir.write("one", "grown");
  relist_tab(tab);
  EXPECT_EQ(tab.entries[1].size, 5u);
  EXPECT_EQ(selected_paths(tab), std::vector<std::string>{(dir.path() / "one").string()});
  EXPECT_EQ(tab.path_text, "half-typed");

  // An error that stays the same is no change either.
  TabState failing = listed_tab((dir.path() / "none").string(), false);
  failing.path_text = "typed";
  relist_tab(failing);
  EXPECT_EQ(failing.path_text, "typed");
}

// A row's path is made from the folder its listing was of: joined with its name, the ".." row
// standing for the folder's parent, with no doubled "/" at the root.
TEST(EntryPath, FolderAndNameMakeThePath) {
  // Sets is_parent along with the name, because the ".." cases expect the folder's parent and not
  // a path ending in "/..".
  const auto row_in = [](std::string folder, std::string name) {
    PaneEntry row = make_row(name, name == "..");
    row.is_parent = name == "..";
    row.folder = std::make_shared<const std::string>(std::move(folder));
    return row;
  };
  const struct {
    PaneEntry row;
    std::string path;
  } cases[] = {
      {row_in("/home/ann", "a b.txt"), "/home/ann/a b.txt"},
      {row_in("/home/ann/", "x"), "/home/ann/x"},
      {row_in("/", "etc"), "/etc"},
      {row_in("/home/ann", ".."), "/home"},
      {row_in("/home", ".."), "/"},
      {row_in(std::string(REMOTE_ROOT) + "/pub", "r.pdf"), std::string(REMOTE_ROOT) + "/pub/r.pdf"},
      {row_in(std::string(ARCHIVE_ROOT) + "/docs", ".."), ARCHIVE_ROOT},
  };
  // Starts long and is reused for all the cases, so a path written over the old text without
  // cutting it would leave a tail behind.
  std::string reused = "/a/path/longer/than/every/one/of/these/rows/at/all";
  for (const auto& c : cases) {
    EXPECT_EQ(entry_path(c.row), c.path);
    EXPECT_EQ(put_entry_path(reused, c.row), c.path);  // nothing of the path before is left
  }
}

TEST(EntryPath, TheRootFolderListsNoParentRowAndNoDoubledSlash) {
  const SortedRows rows = sorted_local_listing("/", true, SortColumn::Name, SortOrder::Asc);
  ASSERT_TRUE(rows && !rows->empty());
  for (const PaneEntry& row : *rows) {
    EXPECT_FALSE(row.is_parent);
    EXPECT_EQ(entry_path(row), "/" + row.name);
  }
}

// Rows copied out of a tab (a preview's, an operation's) keep their folder after the tab moves
// on, and a listing of another folder with the same names, sizes and times is no unchanged one.
TEST(EntryPath, RowsKeepTheFolderTheyWereListedIn) {
  TempDir dir;
  for (const std::string sub : {"a", "b"}) {
    dir.mkdir(sub);
    dir.write(sub + "/same.txt", "x");
    // Equal times, names and sizes leave the folder as the sole difference between the two
    // listings. If the comparison for unchanged rows ignored it, the tab would go on showing the
    // rows of "a".
    set_mtime(dir.path() / sub / "same.txt", 1'700'000'000);
  }
  TabState tab = listed_tab((dir.path() / "a").string(), false);
  ASSERT_EQ(names(tab), (Names{"..", "same.txt"}));
  const PaneEntry kept = tab.entries[1];

  tab.path = (dir.path() / "b").string();
  relist_tab(tab);
  EXPECT_EQ(entry_path(tab.entries[1]), (dir.path() / "b" / "same.txt").string());
  // Drops the tab and its rows. The copied row shares ownership of its folder string, so its path
  // can still be made.
  tab = TabState{};
  EXPECT_EQ(entry_path(kept), (dir.path() / "a" / "same.txt").string());
}

TEST(LocalListing, SelectionLosesVanishedPaths) {
  TempDir dir;
  for (const char* name : {"keep", "lose"}) dir.write(name, "");
  TabState tab = listed_tab(dir.str(), false);
  // The ".." row is not part of the result: after "lose" is removed, "keep" is the only selected
  // path.
  select_all(tab);
  fs::remove(dir.path() / "lose");
  list_again(tab);
  await_rows(tab);
  EXPECT_EQ(selected_paths(tab), std::vector<std::string>{(dir.path() / "keep").string()});
}

TEST(QuickFilter, MatchesLowerCasedSubstringsAndKeepsTheParentRow) {
  TabState tab = unlisted_tab("/f");
  tab.entries = {make_row(".."), make_row("notes.txt"), make_row("TEXT.TXT"), make_row("text.md"),
                 make_row("\xC3\x89T\xC3\x89.txt")};
  // Row 0 must stay visible under every filter, even "zzz", which its name does not contain.
  tab.entries.edit(0).is_parent = true;
  struct Case {
    const char* filter;
    std::vector<std::size_t> visible;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},  {"TXT", {0, 1, 2, 4}}, {"text", {0, 2, 3}},
      {"\xC3\xA9t\xC3\xA9", {0, 4}},  // ÉTÉ matched by été
      {"zzz", {0}},
  };
  for (const auto& c : cases) {
    tab.filter = c.filter;
    EXPECT_EQ(visible_entries(tab), c.visible) << c.filter;
  }
}

// Typing on narrows the kept rows, except where added bytes complete a character: the text
// folds anew and rows the shorter filter hid can match again.
TEST(QuickFilter, KeptRowsFollowCharactersNotBytes) {
  TabState tab = unlisted_tab("/f");
  tab.entries = {make_row("kelvin.txt"), make_row("\xE2\x84\xAA.txt"), make_row("other")};
  // The steps run in order on one tab, as filtered_entries builds on the rows kept from the step
  // before. Two bytes of the Kelvin sign match nothing; the third completes it and it folds to
  // "k", which brings back "kelvin.txt" as well. Adding "." leaves row 1 alone. "o" does not
  // extend the previous text, so it has to search all the rows again, and "ot" narrows that
  // result.
  const struct Step {
    const char* filter;
    std::vector<std::size_t> visible;
  } steps[] = {{"\xE2\x84", {}}, {"\xE2\x84\xAA", {0, 1}}, {"\xE2\x84\xAA.", {1}}, {"o", {2}}, {"ot", {2}}};
  for (const Step& step : steps) {
    tab.filter = step.filter;
    EXPECT_EQ(filtered_entries(tab), step.visible) << step.filter;
  }
}

}  // namespace bl
