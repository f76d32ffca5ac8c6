/*
 * Checks the cursor, the selection and the filter of a pane tab, and the lists of files that
 * actions derive from them. Several tests start from tab_with_rows, which fills a tab by hand
 * without reading a disk; the last one lists a real temporary folder and changes it step by step.
 * The cursor is a row index, while the selection belongs to rows and is read back as paths in row
 * order. Tables give a starting state and the expected end state, and each case builds its own
 * tab, so cases do not influence each other.
 */
#include "pane_fixture.h"
#include "support/await_rows.h"
#include "support/growth.h"
#include "support/select_rows.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace bl {

using Names = std::vector<std::string>;

namespace {

// "..", then `files` rows f0, f1, ...
TabState tab_with_rows(std::size_t files, bool with_parent = true) {
  TabState tab = unlisted_tab("/f");
  // With the parent row, file fN sits at row N + 1, so row 2 is f1; without it, fN sits at row N.
  // The indexes in the tests below depend on this.
  if (with_parent) {
    PaneEntry up = make_row("..", true);
    up.is_parent = true;
    tab.entries.push_back(std::move(up));
  }
  for (std::size_t i = 0; i < files; ++i) tab.entries.push_back(make_row("f" + std::to_string(i)));
  return tab;
}

}  // namespace

// The target is clamped to the rows: from 3 by 15 would be 18 and ends at 9, from 3 by -15 ends at
// 0. Even a move that changes nothing, from 9 by 1, asks for a scroll, since the cursor row may be
// out of view; only an empty list does not. A toggle also steps down one row, and brings a cursor
// past the end (12 of 10 rows) back to 9.
TEST(Cursor, MovementTable) {
  enum class Op { Move, Toggle };
  struct Case {
    std::size_t rows;
    std::size_t cursor;
    Op op;
    // Read by Move only; the Toggle cases leave it 0.
    std::int64_t arg;
    std::size_t expected;
    bool scrolls;
  } cases[] = {
      {10, 3, Op::Move, 15, 9, true},  {10, 3, Op::Move, -15, 0, true}, {10, 3, Op::Move, 1, 4, true},
      {10, 9, Op::Move, 1, 9, true},   {0, 0, Op::Move, 1, 0, false},   {10, 9, Op::Toggle, 0, 9, true},
      {10, 0, Op::Toggle, 0, 1, true}, {10, 12, Op::Toggle, 0, 9, true}, {0, 0, Op::Toggle, 0, 0, false},
  };
  for (const auto& c : cases) {
    // No parent row here, so that 0 rows is a truly empty list.
    TabState tab = tab_with_rows(c.rows, false);
    tab.cursor = c.cursor;
    switch (c.op) {
      case Op::Move: move_cursor(tab, c.arg); break;
      case Op::Toggle: toggle_select(tab); break;
    }
    EXPECT_EQ(tab.cursor, c.expected) << c.rows << " rows, from " << c.cursor << " by " << c.arg;
    EXPECT_EQ(tab.scroll_to_cursor, c.scrolls) << c.rows << " rows, from " << c.cursor;
  }
}

// Toggling on ".." selects nothing but still steps on to row 1. The next two toggles take f0 and
// f1 and leave the cursor on row 3; going back to row 1 and toggling again takes f0 out.
TEST(Selection, ToggleNeverSelectsTheParentRow) {
  TabState tab = tab_with_rows(3);
  toggle_select(tab);  // on ".."
  EXPECT_TRUE(tab.selection.empty());
  EXPECT_EQ(tab.cursor, 1u);
  toggle_select(tab);
  toggle_select(tab);
  EXPECT_EQ(selected_paths(tab), (Names{"/f/f0", "/f/f1"}));
  tab.cursor = 1;
  toggle_select(tab);
  EXPECT_EQ(selected_paths(tab), Names{"/f/f1"});
  tab.cursor = 3;  // the last row stays the cursor row
  toggle_select(tab);
  EXPECT_EQ(tab.cursor, 3u);
  EXPECT_EQ(selected_paths(tab), (Names{"/f/f1", "/f/f2"}));
}

// The selection is kept per row: a row taken out leaves it, and rows coming in afterwards (one
// where the row taken out was held) are not selected, whether one row or every row was.
TEST(Selection, ARowTakenOutLeavesItAndRowsComingInAreNotSelected) {
  // One selected row and all rows selected are both tried, as the selection has to drop f1 in
  // either state.
  for (const bool all : {false, true}) {
    TabState tab = tab_with_rows(3);
    // The rows were pushed by hand, so the totals are worked out here, before updates are applied
    // to them.
    tab.totals = listing_totals(tab.entries);
    if (all) select_all(tab);
    else tab.selection.insert(tab.entries, 2);  // f1
    EXPECT_EQ(tab.selection.size(), all ? 3u : 1u);
    // An update without a row takes the named one out; the others bring rows in. Had g inherited
    // the mark of f1, its 7 would show up in the byte sum below, which otherwise stays 0.
    apply_entry_updates(tab, {{"f1", std::nullopt}, {"g", make_row("g", false, 7)}, {"h", make_row("h")}});
    EXPECT_EQ(selected_paths(tab), all ? (Names{"/f/f0", "/f/f2"}) : Names{}) << all;
    EXPECT_EQ(tab.selection.size(), all ? 2u : 0u) << all;
    EXPECT_EQ(tab.selection.bytes(), 0u) << all;
  }
}

// A selection decides the targets whatever the cursor is on. Without one the cursor row is the
// target, except that ".." and a cursor past the end give none. Targets come in row order, not in
// the order they were selected: f2 then f0 gives f0, f2.
TEST(Selection, OperationTargetsTable) {
  struct Case {
    const char* what;
    std::size_t cursor;
    std::vector<std::string> selection;
    bool select_everything;
    Names targets;
  } cases[] = {
      {"select all skips ..", 0, {}, true, {"/f/f0", "/f/f1", "/f/f2"}},
      {"cursor on .. and nothing selected", 0, {}, false, {}},
      {"cursor on a file", 2, {}, false, {"/f/f1"}},
      {"cursor past the end", 9, {}, false, {}},
      {"selection in row order, stale path ignored", 1, {"/f/f2", "/gone", "/f/f0"}, false, {"/f/f0", "/f/f2"}},
      {"only a stale path falls back to the cursor", 3, {"/gone"}, false, {"/f/f2"}},
  };
  for (const auto& c : cases) {
    TabState tab = tab_with_rows(3);
    tab.cursor = c.cursor;
    // A path with no row selects nothing, so a list holding only "/gone" leaves the selection
    // empty and the cursor row, 3, gives f2.
    select_paths(tab, c.selection);
    if (c.select_everything) select_all(tab);
    EXPECT_EQ(operation_targets(tab), c.targets) << c.what;
  }
}

// Two archive entries of one name list as two rows of one path: the row acted on reads its own
// record (F4 takes the selected one, Enter the cursor's).
TEST(Selection, ArchiveRowRecordTable) {
  // The rows are ".." 0, dup 1 (record 4), dup 2 (record 7), other 3 and dir 4. Among rows of the
  // asked path, selected ones come before unselected ones; within that group the cursor row wins,
  // and otherwise the first. So with 1 and 2 selected, cursor 2 gives 7 but cursor 3 gives 4.
  struct Case {
    const char* what;
    std::size_t cursor;
    // Row indexes, not paths, because the two dup rows share one path and a path could not tell
    // them apart.
    std::vector<std::size_t> selected;
    const char* path;
    std::optional<std::size_t> record;
  } cases[] = {
      {"cursor on the first", 1, {}, "/f/dup", 4},
      {"cursor on the second", 2, {}, "/f/dup", 7},
      {"the second selected, the cursor on the first", 1, {2}, "/f/dup", 7},
      {"both selected, the cursor on the second", 2, {1, 2}, "/f/dup", 7},
      {"both selected, the cursor elsewhere", 3, {1, 2}, "/f/dup", 4},
      {"another row selected, the cursor on the second", 2, {3}, "/f/dup", 7},
      {"cursor on ..", 0, {}, "/f/dup", 4},
      {"a folder row has none", 4, {}, "/f/dir", std::nullopt},
      {"no row there", 1, {}, "/f/gone", std::nullopt},
  };
  for (const auto& c : cases) {
    TabState tab = tab_with_rows(0);
    for (const auto& [name, record] : {std::pair{"dup", 4u}, {"dup", 7u}, {"other", 1u}}) {
      tab.entries.push_back(make_row(name));
      tab.entries.edit(tab.entries.size() - 1).archive_record = record;
    }
    tab.entries.push_back(make_row("dir", true));
    tab.cursor = c.cursor;
    for (const std::size_t i : c.selected) tab.selection.insert(tab.entries, i);
    EXPECT_EQ(archive_row_record(tab, c.path), c.record) << c.what;
  }
}

// Ctrl+A selects the rows the filter hides too, but no action sees them until it is cleared.
TEST(Selection, RowsTheFilterHidesStaySelectedButAreNoTargetsAndSurviveResorting) {
  TabState tab = tab_with_rows(3);
  tab.filter = "f1";
  select_all(tab);
  // The count includes f0 and f2, which the filter hides; the targets below leave them out.
  EXPECT_EQ(tab.selection.size(), 3u);
  EXPECT_EQ(operation_targets(tab), Names{"/f/f1"});
  tab.filter.clear();
  // Sorting moves the rows after they were selected. The paths then come back in the new row
  // order, f2 first.
  sort_entries(tab.entries, SortColumn::Name, SortOrder::Desc, nullptr);
  EXPECT_EQ(selected_paths(tab), (Names{"/f/f2", "/f/f1", "/f/f0"}));
  clear_selection(tab);
  EXPECT_TRUE(selected_paths(tab).empty());
}

// "..", a0, b1, a2, b3, a4, b5 filtered by "a": the cursor steps over "..", a0, a2, a4 only,
// also from a row the filter hides; Space there selects nothing.
TEST(Cursor, MovesOverTheRowsTheFilterShows) {
  // The row indexes are ".." 0, a0 1, b1 2, a2 3, b3 4, a4 5 and b5 6, so the filter shows 0, 1, 3
  // and 5. A step counts shown rows: from 1 by 1 goes to 3. From hidden row 2 it goes to the
  // nearest shown row on that side, 3 or 1; from 6 nothing is shown below, so even a step down
  // ends on 5.
  struct Case {
    std::size_t cursor;
    std::int64_t delta;  // 0: Space
    std::size_t expected;
  } cases[] = {
      {0, 1, 1}, {1, 1, 3}, {5, 1, 5},  {3, -1, 1}, {0, 15, 5}, {5, -15, 0},
      {2, 1, 3}, {2, -1, 1}, {6, 1, 5}, {6, -1, 5}, {2, 0, 3},  {1, 0, 3},
  };
  for (const auto& c : cases) {
    TabState tab = tab_with_rows(0);
    for (const char* name : {"a0", "b1", "a2", "b3", "a4", "b5"}) tab.entries.push_back(make_row(name));
    // Upper case on purpose: the filter matches the lower-case names all the same.
    tab.filter = "A";
    tab.cursor = c.cursor;
    if (c.delta == 0) toggle_select(tab);
    else move_cursor(tab, c.delta);
    EXPECT_EQ(tab.cursor, c.expected) << "from " << c.cursor << " by " << c.delta;
    // Only Space on the shown row a0 selects anything; Space on the hidden b1 just moves the
    // cursor to 3.
    EXPECT_EQ(selected_paths(tab).size(), c.delta == 0 && c.cursor == 1 ? 1u : 0u) << "from " << c.cursor;
    EXPECT_EQ(tab.selection.size(), selected_paths(tab).size()) << "a hidden row was selected";
  }
}

TEST(Selection, FocusEntryMovesCursorAndSelectionOnlyToAListedPath) {
  TabState tab = tab_with_rows(3);
  select_paths(tab, {"/f/f0", "/f/f2"});
  tab.cursor = 1;
  // A path that is not listed must change nothing: not the cursor, not the selection, not the
  // scroll request.
  focus_entry(tab, "/f/missing");
  EXPECT_EQ(tab.cursor, 1u);
  EXPECT_EQ(tab.selection.size(), 2u);
  EXPECT_FALSE(tab.scroll_to_cursor);

  // The doubled and the trailing slash do not matter: this is still the row of /f/f1. Focusing
  // replaces the earlier selection of two rows instead of adding to it.
  focus_entry(tab, "/f//f1/");
  EXPECT_EQ(tab.cursor, 2u);
  EXPECT_EQ(selected_paths(tab), std::vector<std::string>{"/f/f1"});
  EXPECT_TRUE(tab.scroll_to_cursor);
}

TEST(Selection, CopyTargetsFollowRowOrderOncePerRow) {
  TabState tab = tab_with_rows(3);
  // Rows 1 and 3 are placed in the remote root and row 2 stays in "/f". The targets below name f2
  // twice and ahead of docs, yet each row yields one item and docs, the earlier row, comes first.
  // The root in front of each path is replaced by root_path, so REMOTE_ROOT plus "/f2" becomes
  // "/srv/f2"; the slash after docs is ignored.
  tab.entries.edit(1).folder = std::make_shared<const std::string>(REMOTE_ROOT);
  tab.entries.edit(1).name = "docs";
  tab.entries.edit(1).is_dir = true;
  tab.entries.edit(3).folder = tab.entries[1].folder;
  tab.entries.edit(3).size = 42;
  RemoteLocation location;
  location.root = REMOTE_ROOT;
  location.params.root_path = "/srv";
  const auto items = collect_copy_targets(
      tab.entries, {std::string(REMOTE_ROOT) + "/f2", std::string(REMOTE_ROOT) + "/docs/", std::string(REMOTE_ROOT) + "/f2"},
      location);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].remote_path, "/srv/docs");
  EXPECT_TRUE(items[0].is_dir);
  EXPECT_EQ(items[1].remote_path, "/srv/f2");
  EXPECT_EQ(items[1].name, "f2");
  EXPECT_EQ(items[1].size, 42u);
}

// F5 from a server tab with every row selected: the rows are matched to the targets in one pass.
TEST(Selection, CopyTargetsOfAWholeSelectionGrowWithItsSize) {
  RemoteLocation location;
  location.root = REMOTE_ROOT;
  const double growth = growth_from_1000_to_10000([&](std::size_t count) -> std::function<void()> {
    // The set-up happens before the closure is returned, so the closure itself runs only
    // collect_copy_targets and its check. The shared pointers keep the rows and targets alive once
    // this factory has returned. The ".." row is not selected, which is why the result has count
    // items and not count + 1.
    auto tab = std::make_shared<TabState>(tab_with_rows(count));
    const auto folder = std::make_shared<const std::string>(REMOTE_ROOT);
    for (std::size_t i = 0; i < tab->entries.size(); ++i) tab->entries.edit(i).folder = folder;
    select_all(*tab);
    auto targets = std::make_shared<std::vector<std::string>>(selected_paths(*tab));
    return [tab, targets, &location, count] {
      EXPECT_EQ(collect_copy_targets(tab->entries, *targets, location).size(), count);
    };
  });
  EXPECT_LT(growth, LINEAR_GROWTH_BOUND);
}

// The selection's count and size and the quick filter's rows are kept, not walked for each
// frame: after every kind of change they must equal what walking the rows gives.
TEST(Selection, SumsAndFilterIndexFollowEveryChange) {
  TempDir dir;
  // Each file holds its own name, so its size is the name's length and the byte sums are not zero.
  for (const char* name : {"alpha.txt", "beta.txt", "gamma.log", "delta.txt"}) dir.write(name, name);
  dir.mkdir("albums");
  TabState tab = listed_tab(dir.str(), false);
  const auto file = [&](const char* name) { return (dir.path() / name).string(); };
  const auto relist = [&] { relist_tab(tab); };
  // The changes run in this order on one tab, and each starts from what the previous one left: for
  // instance the file that grows was selected by the step before it. Moving or removing an entry
  // changes what later ones test.
  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"filter typed", [&] { tab.filter = "a"; }},
      {"filter typed on", [&] { tab.filter = "al"; }},
      {"filter shortened", [&] { tab.filter = "a"; }},
      {"filter replaced", [&] { tab.filter = "log"; }},
      {"select all", [&] { select_all(tab); }},
      {"a selected file grows", [&] {
         // Grows from 8 to 22 bytes while selected, so the kept byte sum has to follow although
         // the count stays the same.
         dir.write("beta.txt", "a good deal longer now");
         relist();
       }},
      {"a selected file goes", [&] {
         std::filesystem::remove(dir.path() / "gamma.log");
         relist();
       }},
      {"a file appears", [&] {
         // The new name matches the filter "log" still in force, so it has to join the shown rows
         // without being selected.
         dir.write("galaxy.log", "g");
         relist();
       }},
      {"one unselected", [&] { unselect_path(tab, file("alpha.txt")); }},
      {"cursor toggles", [&] {
         tab.cursor = 1;
         toggle_select(tab);
       }},
      {"rows re-sorted", [&] {
         tab.sort_order = SortOrder::Desc;
         list_again(tab);
         await_rows(tab);
       }},
      {"selection cleared", [&] { clear_selection(tab); }},
      {"focus on one", [&] { focus_entry(tab, file("delta.txt")); }},
      {"filter cleared", [&] { tab.filter.clear(); }},
      {"moved to another folder", [&] {
         // Filtering before the move leaves a result for the old folder. The same text is set
         // again after it, so rows kept by filter text alone would be those of the folder just
         // left.
         tab.filter = "a";
         (void)filtered_entries(tab);
         go_parent(tab);
         await_rows(tab);
         tab.filter = "a";
       }},
  };
  for (const Change& change : changes) {
    change.apply();
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    // The slow walk over all rows is the reference for the kept sums.
    for (std::size_t i = 0; i < tab.entries.size(); ++i)
      if (tab.selection.contains(tab.entries, i)) {
        EXPECT_FALSE(tab.entries[i].is_parent) << change.what;
        ++count;
        bytes += tab.entries[i].size;
      }
    EXPECT_EQ(tab.selection.size(), count) << change.what;
    EXPECT_EQ(tab.selection.bytes(), bytes) << change.what;
    EXPECT_EQ(filtered_entries(tab), visible_entries(tab)) << change.what;
  }
}

}  // namespace bl
