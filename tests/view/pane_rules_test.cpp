// The pure rules of the pane view: split of the central panel, tab bar requests, the path
// submit, sorting by a header and by folder sizes, the cursor's row, and the grid geometry.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/text.h"
#include "platform/local_fs.h"
#include "pane/pane_fixture.h"
#include "support/await_rows.h"
#include "support/select_rows.h"
#include "support/temp_dir.h"
#include "view/pane_view.h"

namespace bl {

namespace {

struct EnglishUi {
  EnglishUi() { UI_LANG = 1; }
  ~EnglishUi() { UI_LANG = 0; }
};

Pane pane_of(std::initializer_list<const char*> paths, std::size_t active) {
  Pane pane;
  for (const char* path : paths) pane.tabs.push_back(unlisted_tab(path));
  pane.active = active;
  return pane;
}

std::vector<std::string> tab_paths(const Pane& pane) {
  std::vector<std::string> out;
  for (const TabState& tab : pane.tabs) out.push_back(tab.path);
  return out;
}

}  // namespace

TEST(CentralSplit, WidthsAndBreakpoints) {
  struct Case {
    float available;
    std::optional<float> remembered;
    float width, min, max;
    bool resizable;
  } cases[] = {
      {1000, std::nullopt, 500, 220, 780, true},  // half, draggable between 220 and 780
      {1000, 900, 780, 220, 780, true},           // a dragged width is clamped again every frame
      {1000, 100, 220, 220, 780, true},
      {439, std::nullopt, 220, 220, 220, false},  // below 440: fixed at 220
      {440, 300, 220, 220, 220, false},
      {300, std::nullopt, 220, 220, 220, false},  // the right pane's share gives way first
      {441, std::nullopt, 220.5f, 220, 221, true},
  };
  for (const Case& c : cases) {
    const PaneSplit split = split_central(c.available, c.remembered);
    EXPECT_FLOAT_EQ(split.width, c.width) << c.available;
    EXPECT_FLOAT_EQ(split.min, c.min) << c.available;
    EXPECT_FLOAT_EQ(split.max, c.max) << c.available;
    EXPECT_EQ(split.resizable, c.resizable) << c.available;
  }
}

TEST(TabBarRequests, AppliedInOrderWithTheClosingRules) {
  {  // select, then pin, then close, and the pane-clicked flag passes through
    Pane pane = pane_of({"/a", "/b", "/c"}, 0);
    EXPECT_TRUE(apply_tab_bar_requests(pane, {.select = 2, .toggle_pin = 0, .close = 1, .pane_clicked = true}));
    EXPECT_EQ(tab_paths(pane), (std::vector<std::string>{"/a", "/c"}));
    EXPECT_TRUE(pane.tabs[0].pinned);
    EXPECT_EQ(pane.active, 1u);  // "/c" stays active: the index was capped at the last tab
  }
  {  // closing the active tab makes the following one active
    Pane pane = pane_of({"/a", "/b", "/c"}, 1);
    EXPECT_FALSE(apply_tab_bar_requests(pane, {.close = 1}));
    EXPECT_EQ(active_tab(pane).path, "/c");
  }
  {  // closing a tab left of the active one keeps the active number
    Pane pane = pane_of({"/a", "/b", "/c"}, 1);
    apply_tab_bar_requests(pane, {.close = 0});
    EXPECT_EQ(active_tab(pane).path, "/c");
  }
  {  // indices of tabs that are gone are ignored
    Pane pane = pane_of({"/a", "/b"}, 0);
    apply_tab_bar_requests(pane, {.select = 5, .toggle_pin = 2, .close = 9});
    EXPECT_EQ(pane.active, 0u);
    EXPECT_EQ(pane.tabs.size(), 2u);
    EXPECT_FALSE(pane.tabs[0].pinned || pane.tabs[1].pinned);
  }
  Pane pinned = pane_of({"/a", "/b"}, 0);
  pinned.tabs[0].pinned = true;
  EXPECT_EQ(close_tab_in(pinned, 0), TabClose::Pinned);
  Pane single = pane_of({"/a"}, 0);
  EXPECT_EQ(close_tab_in(single, 0), TabClose::LastTab);
  EXPECT_EQ(single.tabs.size(), 1u);
}

TEST(PathBarFocus, IsUsedOnceBySideItNames) {
  std::optional<Side> focus = Side::Left;
  EXPECT_FALSE(take_path_bar_focus(focus, Side::Right));
  EXPECT_EQ(focus, Side::Left);
  EXPECT_TRUE(take_path_bar_focus(focus, Side::Left));
  EXPECT_FALSE(focus.has_value());
  EXPECT_FALSE(take_path_bar_focus(focus, Side::Left));
}

// As the application submits it: whether the typed path (trimmed) is a folder asked first.
std::optional<PaneMessage> submit(TabState& tab, const std::string& typed) {
  const auto first = typed.find_first_not_of(" \t");
  const std::string path = first == std::string::npos ? "" : typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
  return submit_path(tab, typed, is_folder(path));
}

TEST(PathSubmit, FoldersAreEnteredAnythingElseIsRefused) {
  EnglishUi english;
  TempDir dir;
  dir.mkdir("docs");
  dir.write("docs/a.txt", "a");
  dir.write("note.txt", "n");
  std::filesystem::create_directory_symlink(dir.path() / "docs", dir.path() / "link");

  TabState tab = new_tab_state(dir.str());
  EXPECT_EQ(submit(tab, "  " + dir.str() + "/docs \t"), std::nullopt);  // trimmed
  EXPECT_EQ(tab.path, dir.str() + "/docs");
  ASSERT_TRUE(await_rows(tab));
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "a.txt"}));

  EXPECT_EQ(submit(tab, dir.str() + "/link"), std::nullopt);  // links are followed
  EXPECT_EQ(tab.path, dir.str() + "/link");

  struct Refused {
    std::string typed;
    std::string shown;
  } refused[] = {
      {" " + dir.str() + "/note.txt ", dir.str() + "/note.txt"},  // a file
      {dir.str() + "/missing", dir.str() + "/missing"},
      {"   ", ""},
  };
  for (const Refused& r : refused) {
    tab.path_text = r.typed;
    const auto message = submit(tab, r.typed);
    ASSERT_TRUE(message) << r.typed;
    EXPECT_EQ(message->title, "Path not found");
    EXPECT_EQ(message->text, "\"" + r.shown + "\" is not an accessible folder.");
    EXPECT_EQ(tab.path_text, tab.path);  // the location is back in the field
    EXPECT_EQ(tab.path, dir.str() + "/link");
  }
  UI_LANG = 0;
  EXPECT_EQ(submit(tab, "/nowhere")->text, "\"/nowhere\" n'est pas un dossier accessible.");
}

TEST(HeaderSort, SameColumnFlipsAnotherSortsAscending) {
  TempDir dir;
  dir.write("b.txt", "bb");
  dir.write("a.log", "aaaa");
  dir.write("c.md", "c");
  TabState tab = listed_tab(dir.str());
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "a.log", "b.txt", "c.md"}));
  apply_sort(tab, SortColumn::Name);
  EXPECT_EQ(tab.sort_order, SortOrder::Desc);
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "c.md", "b.txt", "a.log"}));
  apply_sort(tab, SortColumn::Name);
  EXPECT_EQ(tab.sort_order, SortOrder::Asc);
  apply_sort(tab, SortColumn::Name);
  apply_sort(tab, SortColumn::Size);  // from Name descending: Size ascending
  EXPECT_EQ(tab.sort_column, SortColumn::Size);
  EXPECT_EQ(tab.sort_order, SortOrder::Asc);
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "c.md", "b.txt", "a.log"}));
}

// A header click sorts the rows the tab holds: the folder is not read again (a file made since
// stays unlisted), and cursor, selection and the quick filter's rows stay on their entries.
TEST(HeaderSort, SortsTheRowsHeldKeepingCursorSelectionAndFilter) {
  TempDir dir;
  dir.write("b.txt", "bb");
  dir.write("a.log", "aaaa");
  dir.write("c.md", "c");
  dir.write("ab.md", "ccc");
  TabState tab = listed_tab(dir.str());
  tab.cursor = 3;  // b.txt
  select_paths(tab, {dir.str() + "/a.log", dir.str() + "/c.md"});
  tab.filter = "a";
  (void)filtered_entries(tab);
  dir.write("new.txt", "n");

  apply_sort(tab, SortColumn::Size);
  EXPECT_FALSE(tab.listing_asked);
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "c.md", "b.txt", "ab.md", "a.log"}));
  EXPECT_EQ(tab.entries[tab.cursor].name, "b.txt");
  EXPECT_TRUE(tab.scroll_to_cursor);
  EXPECT_EQ(selection_paths(tab), (std::set<std::string>{dir.str() + "/a.log", dir.str() + "/c.md"}));
  EXPECT_EQ(tab.selection.size(), 2u);
  EXPECT_EQ(tab.selection.bytes(), 5u);
  EXPECT_EQ(filtered_entries(tab), visible_entries(tab));
  EXPECT_EQ(selected_paths(tab), (std::vector<std::string>{dir.str() + "/a.log"}));
}

TEST(FolderSizeSort, FoldersMoveAsSizesArriveParentStaysFirstAndIsNeverAsked) {
  TabState tab = unlisted_tab("/f");
  PaneEntry parent = make_row("..", true);
  parent.is_parent = true;
  tab.entries = {parent, make_row("big", true), make_row("small", true), make_row("x.bin", false, 5)};
  tab.sort_column = SortColumn::Size;
  tab.sort_order = SortOrder::Desc;
  tab.cursor = 2;  // on "small"

  std::map<std::string, std::uint64_t> sizes;
  std::vector<std::string> asked;
  const FolderSizeLookup cache = [&](const std::string& path) -> std::optional<FolderSize> {
    asked.push_back(path);
    const auto found = sizes.find(path);
    return found == sizes.end() ? std::nullopt : std::optional(FolderSize{found->second});
  };
  sort_by_folder_sizes(tab, cache, 1);  // nothing known: every folder is 0, the order stays
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "big", "small", "x.bin"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/f/big", "/f/small"}));

  sizes["/f/small"] = 10;
  sort_by_folder_sizes(tab, cache, 1);  // frames while no size moved ask nothing
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "big", "small", "x.bin"}));
  sort_by_folder_sizes(tab, cache, 2);
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "small", "big", "x.bin"}));
  EXPECT_EQ(tab.cursor, 1u);  // still on "small"
  sizes["/f/big"] = 99;
  sort_by_folder_sizes(tab, cache, 3);
  EXPECT_EQ(names(tab), (std::vector<std::string>{"..", "big", "small", "x.bin"}));
  EXPECT_EQ(tab.cursor, 2u);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "/"), 0);

  // Remote and archive tabs keep the listing's order and ask nothing.
  TabState archive = archive_tab("/x.zip", {}, ARCHIVE_ROOT);
  archive.entries = {make_row("small", true), make_row("big", true)};
  archive.sort_column = SortColumn::Size;
  asked.clear();
  sort_by_folder_sizes(archive, cache, 4);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(names(archive), (std::vector<std::string>{"small", "big"}));
}

TEST(CursorRow, IsThePositionAmongTheVisibleEntries) {
  TabState tab = unlisted_tab("/f");
  tab.cursor = 7;
  const std::vector<std::size_t> with_cursor{0, 3, 7, 9}, without{0, 3, 9};
  EXPECT_EQ(cursor_row(tab, {.filtered = with_cursor}), 2u);  // not row 7
  EXPECT_EQ(cursor_row(tab, {.filtered = without}), std::nullopt);
  EXPECT_EQ(cursor_row(tab, {.filtered = {}}), std::nullopt);
  EXPECT_EQ(cursor_row(tab, {.all = 8}), 7u);
  EXPECT_EQ(cursor_row(tab, {.all = 7}), std::nullopt);

  for (const char* filter : {"", "b"}) {  // the same rows with and without a built list
    TabState listed = unlisted_tab("/f");
    listed.entries = {make_row("a"), make_row("b"), make_row("ab")};
    listed.filter = filter;
    const VisibleEntries visible = visible_rows(listed);
    const std::vector<std::size_t> expected = visible_entries(listed);
    ASSERT_EQ(visible.size(), expected.size()) << filter;
    for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(visible[r], expected[r]);
  }
}

TEST(IconGrid, GeometryTable) {
  struct Case {
    float width;
    std::size_t count;
    TileGeometry tile;
    std::size_t columns, rows;
    float pitch, content;
  } cases[] = {
      {300, 10, ICON_TILES, 3, 4, 76, 298},
      {300, 10, LARGE_ICON_TILES, 2, 5, 158, 784},
      {50, 3, LARGE_ICON_TILES, 1, 3, 158, 468},  // narrower than a tile: still one column
      {920, 10, ICON_TILES, 10, 1, 76, 70},
      {300, 0, ICON_TILES, 3, 0, 76, 0},
  };
  for (const Case& c : cases) {
    const GridLayout layout = grid_layout(c.width, c.count, c.tile, 6);
    EXPECT_EQ(layout.columns, c.columns) << c.width;
    EXPECT_EQ(layout.rows, c.rows) << c.width;
    EXPECT_FLOAT_EQ(layout.pitch, c.pitch);
    EXPECT_FLOAT_EQ(layout.content_height, c.content) << c.width;
  }

  const TileParts icons = tile_parts(ICON_TILES);
  EXPECT_FLOAT_EQ(icons.icon_left, 30);
  EXPECT_FLOAT_EQ(icons.name_top, 44);
  EXPECT_FLOAT_EQ(icons.name_top + icons.name_height, 60);
  EXPECT_FLOAT_EQ(icons.name_width, 76);
  const TileParts large = tile_parts(LARGE_ICON_TILES);
  EXPECT_FLOAT_EQ(large.icon_left, 10);
  EXPECT_FLOAT_EQ(large.name_top, 124);
  EXPECT_FLOAT_EQ(large.name_top + large.name_height, 140);
}

TEST(IconGrid, RowsInViewKeepTheirCountAtTheEnd) {
  struct Case {
    float top, bottom;
    std::size_t rows, first, end;
  } cases[] = {
      {0, 300, 100, 0, 5},      // ceil(300 / 76) + 1
      {760, 1060, 100, 10, 15},
      {7448, 7748, 100, 95, 100},  // the end reached: five rows ending at the last
      {0, 300, 3, 0, 3},
      {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const RowSpan span = grid_rows_in_view(c.top, c.bottom, 76, c.rows);
    EXPECT_EQ(span.first, c.first) << c.top;
    EXPECT_EQ(span.end, c.end) << c.top;
  }
}

}  // namespace bl
