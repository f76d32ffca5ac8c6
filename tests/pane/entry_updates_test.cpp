#include "pane_fixture.h"
#include "support/await_rows.h"
#include "support/exfat_mount.h"
#include "support/growth.h"
#include "support/temp_dir.h"
#include "support/select_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace bl {

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A file of `size` bytes last written at `seconds`: no two rows of the fixture tie in any
// column, so a full re-listing's order is the one and only right order.
void put_file(const fs::path& path, std::size_t size, long seconds) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

struct Folder {
  TempDir dir;
  fs::path path = dir.path() / "shown";
  Folder() {
    fs::create_directories(path / "sub");
    const char* files[] = {"a.txt", "b.log", "c.txt", "d.md", "e2.txt", "e10.txt", ".hidden"};
    long when = 1'600'000'000;
    std::size_t size = 10;
    for (const char* name : files) put_file(path / name, size += 7, when += 60);
  }
};

struct Change {
  const char* what;
  std::function<void(const fs::path&)> make;
  Names reported;  // the entry names the watcher gives for it
  bool changes_rows = true;
};

const Change CHANGES[] = {
    {"a file made", [](const fs::path& p) { put_file(p / "m.txt", 3, 1'700'000'000); }, {"m.txt"}},
    {"the cursor's file removed", [](const fs::path& p) { fs::remove(p / "c.txt"); }, {"c.txt"}},
    {"a selected file renamed",
     [](const fs::path& p) { fs::rename(p / "b.log", p / "zz.log"); },
     {"b.log", "zz.log"}},
    {"the cursor's file grown and touched", [](const fs::path& p) { put_file(p / "c.txt", 999, 1'500'000'000); },
     {"c.txt", "c.txt"}},
    // One folder at a time: folders tie by size, and ties keep the system's order in a listing.
    {"a selected folder replaced by another, a file removed",
     [](const fs::path& p) {
       fs::remove(p / "sub");
       fs::create_directory(p / "new");
       fs::remove(p / "e2.txt");
     },
     {"sub", "new", "e2.txt"}},
    {"a hidden file made", [](const fs::path& p) { put_file(p / ".more", 1, 1'700'000'000); }, {".more"}, false},
    {"names reported for nothing that changed", [](const fs::path&) {}, {"a.txt", "gone.txt"}, false},
};

struct Order {
  SortColumn column;
  SortOrder order;
  const char* filter;
};

const Order ORDERS[] = {
    {SortColumn::Name, SortOrder::Asc, ""},     {SortColumn::Name, SortOrder::Desc, "t"},
    {SortColumn::Size, SortOrder::Asc, "t"},    {SortColumn::Size, SortOrder::Desc, ""},
    {SortColumn::Modified, SortOrder::Desc, ""}, {SortColumn::Extension, SortOrder::Asc, "x"},
};

std::size_t row_of(const TabState& tab, const std::string& name) {
  for (std::size_t i = 0; i < tab.entries.size(); ++i)
    if (tab.entries[i].name == name) return i;
  ADD_FAILURE() << name << " not listed";
  return 0;
}

}  // namespace

// Whatever changed, the rows put in place agree with listing the whole folder again: order,
// cursor, selection, totals, the quick filter's rows and the path bar.
TEST(EntryUpdates, AgreeWithAFullReListing) {
  for (const Change& change : CHANGES) {
    for (const Order& order : ORDERS) {
      const Folder folder;
      const std::string where = std::string(change.what) + ", column " + std::to_string(int(order.column)) +
                                ", order " + std::to_string(int(order.order)) + ", filter '" + order.filter + "'";
      TabState tab = new_tab_state(folder.path.string());
      tab.sort_column = order.column;
      tab.sort_order = order.order;
      ASSERT_TRUE(await_rows(tab));
      tab.filter = order.filter;
      tab.cursor = row_of(tab, "c.txt");
      tab.path_text = "typed";
      for (const char* name : {"b.log", "c.txt", "sub"}) tab.selection.insert(tab.entries, row_of(tab, name));
      filtered_entries(tab);

      change.make(folder.path);
      TabState updated = tab;
      const auto stat = stat_entries(folder.path.string(), change.reported, false);
      ASSERT_TRUE(stat) << where;
      // Rows not named stay where they are held, however many come and go around them.
      std::vector<std::pair<const PaneEntry*, std::string>> held;
      for (const PaneEntry& row : updated.entries)
        if (std::ranges::find(change.reported, row.name) == change.reported.end()) held.emplace_back(&row, row.name);
      apply_entry_updates(updated, *stat);
      for (const auto& [row, name] : held) EXPECT_EQ(row->name, name) << where << ": a row moved";
      TabState relisted = tab;
      relist_tab(relisted);

      EXPECT_EQ(names(updated), names(relisted)) << where;
      EXPECT_EQ(updated.cursor, relisted.cursor) << where;
      EXPECT_EQ(updated.path_text, relisted.path_text) << where;
      EXPECT_EQ(selection_paths(updated), selection_paths(relisted)) << where;
      EXPECT_EQ(updated.selection.bytes(), relisted.selection.bytes()) << where;
      EXPECT_EQ(updated.totals.items, relisted.totals.items) << where;
      EXPECT_EQ(updated.totals.file_bytes, relisted.totals.file_bytes) << where;
      ASSERT_TRUE(updated.filter_index) << where << ": the filter's rows were dropped, not moved";
      EXPECT_EQ(updated.filter_index->rows_version, updated.rows_version) << where;
      EXPECT_EQ(filtered_entries(updated), visible_entries(relisted)) << where;
      EXPECT_EQ(updated.rows_version != tab.rows_version, change.changes_rows)
          << where << ": rows that did not change cost nothing";
    }
  }
}

// Every selected row changed at once (a tool touched them all): each stays selected, found
// again by its name in one pass.
TEST(EntryUpdates, AWholeSelectionChangedGrowsWithItsSize) {
  const double growth = growth_from_1000_to_10000([](std::size_t count) -> std::function<void()> {
    auto tab = std::make_shared<TabState>(unlisted_tab("/f"));
    auto updates = std::make_shared<std::vector<EntryUpdate>>();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = fmt::format("f{:06}", i);
      tab->entries.push_back(make_row(name, false, 1));
      updates->push_back({name, make_row(name, false, 2)});
    }
    tab->totals = listing_totals(tab->entries);
    select_all(*tab);
    return [tab, updates, count] {
      apply_entry_updates(*tab, std::move(*updates));
      EXPECT_EQ(tab->selection.size(), count);
      EXPECT_EQ(tab->selection.bytes(), 2 * count);
    };
  });
  EXPECT_LT(growth, LINEAR_GROWTH_BOUND);
}

// With hidden rows on, a dot file comes and goes like any other; without, never.
TEST(EntryUpdates, HiddenEntriesFollowTheShowHiddenSetting) {
  const Folder folder;
  for (const bool show_hidden : {false, true}) {
    TabState tab = new_tab_state(folder.path.string());
    ASSERT_TRUE(await_rows(tab, show_hidden));
    put_file(folder.path / ".new", 1, 1'700'000'000);
    apply_entry_updates(tab, *stat_entries(folder.path.string(), {".new", ".hidden"}, show_hidden));
    const Names shown = names(tab);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ".new"), show_hidden ? 1 : 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ".hidden"), show_hidden ? 1 : 0);
    fs::remove(folder.path / ".new");
  }
}

// F2 ZETA.md to Zeta.md on a disk that folds case: the watcher reports both names and the old
// one still answers, yet only the new one is a row, so no ghost row is left to act on. On a
// case-sensitive disk two spellings are two files, both rows.
TEST(EntryUpdates, ARenameToAnotherCaseLeavesOneRowOnADiskThatFoldsCase) {
  on_each_exfat_driver([](const ExfatMount& exfat) {
    TempDir plain;
    for (const fs::path& folder : {exfat.path(), plain.path()}) {
      const bool folds = folder == exfat.path();
      SCOPED_TRACE(folds ? "exFAT" : "case-sensitive");
      put_file(folder / "ZETA.md", 3, 1'700'000'000);
      put_file(folder / "other.md", 4, 1'700'000'000);
      TabState tab = new_tab_state(folder.string());
      ASSERT_TRUE(await_rows(tab));
      if (folds) fs::rename(folder / "ZETA.md", folder / "Zeta.md");
      else put_file(folder / "Zeta.md", 3, 1'700'000'000);
      apply_entry_updates(tab, *stat_entries(folder.string(), {"ZETA.md", "Zeta.md"}, false));
      Names shown = names(tab);
      std::ranges::sort(shown);
      const Names expected = folds ? Names{"..", "Zeta.md", "other.md"} : Names{"..", "ZETA.md", "Zeta.md", "other.md"};
      EXPECT_EQ(shown, expected);
    }
  });
}

// A name that is not one plain entry never reaches the rows; a folder gone is an error, not rows.
TEST(EntryUpdates, OnlyPlainNamesOfAFolderThatExists) {
  const Folder folder;
  const auto stat = stat_entries(folder.path.string(), {"..", "sub/x", "", "a.txt"}, false);
  ASSERT_TRUE(stat);
  ASSERT_EQ(stat->size(), 1u);
  EXPECT_EQ(stat->front().name, "a.txt");
  EXPECT_FALSE(stat_entries((folder.path / "missing").string(), {"a.txt"}, false));
}

}  // namespace bl
