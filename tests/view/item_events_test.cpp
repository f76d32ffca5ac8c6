// How a frame's item events change the tab: clicks with and without modifiers, right clicks,
// double clicks, menu choices and the ".." row.
#include <gtest/gtest.h>

#include <set>

#include "chrome/item_events.h"
#include "pane/pane_fixture.h"
#include "support/select_rows.h"

namespace bl {

namespace {

// ".." then a b c d e, the folder "b" among them.
TabState listed_tab() {
  // The events in these tests name rows by their index in entries: 0 is "..", 1 is a, 2 is the
  // folder b, and so on up to 5 for e. Row 6 is the first that doesn't exist.
  TabState tab = unlisted_tab("/f");
  PaneEntry parent = make_row("..", true);
  parent.is_parent = true;
  tab.entries = {parent, make_row("a"), make_row("b", true), make_row("c"), make_row("d"), make_row("e")};
  return tab;
}

// Cuts three characters off each path, so it fits only tabs listed at "/f". A set makes the order
// of selection irrelevant.
std::set<std::string> selection(const TabState& tab) {
  std::set<std::string> out;
  for (const std::string& path : selection_paths(tab)) out.insert(path.substr(3));  // without "/f/"
  return out;
}

}  // namespace

// Each case applies one frame's events to a new tab. A shift range runs between the old cursor and
// the clicked row, both included: from cursor 4 to row 2 it adds b, c and d to the selected e. A
// cursor of 50 counts as row 5, so a click on row 4 gives d and e.
TEST(ItemEvents, SelectionAndCursorRules) {
  struct Case {
    const char* what;
    std::set<std::string> selected;
    std::size_t cursor;
    // Fields left out mean that no such event came in the frame. Row 0 is a real row, so a click
    // on it differs from no click.
    ItemEvents events;
    ItemModifiers mods;
    std::set<std::string> expect_selected;
    std::size_t expect_cursor;
  } cases[] = {
      {"plain click selects only the row", {"a", "d"}, 1, {.clicked = 3}, {}, {"c"}, 3},
      {"ctrl click removes a selected row and still moves the cursor", {"a", "c"}, 5, {.clicked = 3}, {.ctrl = true}, {"a"}, 3},
      {"ctrl click adds", {"a"}, 1, {.clicked = 4}, {.ctrl = true}, {"a", "d"}, 4},
      {"ctrl and shift act as ctrl", {"a"}, 1, {.clicked = 4}, {.ctrl = true, .shift = true}, {"a", "d"}, 4},
      {"shift adds the range upward, removing nothing", {"e"}, 4, {.clicked = 2}, {.shift = true}, {"b", "c", "d", "e"}, 2},
      {"shift range skips the parent row", {}, 0, {.clicked = 2}, {.shift = true}, {"a", "b"}, 2},
      {"shift with the cursor past the end stops at the last row", {}, 50, {.clicked = 4}, {.shift = true}, {"d", "e"}, 4},
      {"a click on .. only moves the cursor", {"c"}, 3, {.clicked = 0}, {}, {"c"}, 0},
      {"right click on an unselected row selects it alone", {"a", "c"}, 1, {.secondary_clicked = 4}, {}, {"d"}, 4},
      {"right click inside a multiple selection keeps it", {"a", "c"}, 5, {.secondary_clicked = 3}, {}, {"a", "c"}, 5},
      {"right click on .. changes nothing", {"a"}, 1, {.secondary_clicked = 0}, {}, {"a"}, 1},
      {"a row that is gone changes nothing", {"a"}, 1, {.clicked = 6, .secondary_clicked = 9}, {}, {"a"}, 1},
  };
  for (const Case& c : cases) {
    TabState tab = listed_tab();
    for (const std::string& name : c.selected) select_paths(tab, {"/f/" + name});
    // Set after the selection, so the case starts from this cursor whatever select_paths does.
    tab.cursor = c.cursor;
    const ItemOutcome out = apply_item_events(tab, c.events, c.mods);
    EXPECT_TRUE(out.activate) << c.what;  // any click makes the pane active
    EXPECT_EQ(selection(tab), c.expect_selected) << c.what;
    EXPECT_EQ(tab.cursor, c.expect_cursor) << c.what;
    // Even a click that moves the cursor asks for no scrolling.
    EXPECT_FALSE(tab.scroll_to_cursor) << c.what;
    EXPECT_FALSE(out.open || out.action) << c.what;
  }
}

TEST(ItemEvents, ShiftRangeRunsOverEntriesTheFilterHides) {
  TabState tab = listed_tab();
  tab.filter = "e";
  tab.filter_active = true;
  tab.cursor = 1;
  // Proves that the filter really hides rows 1 to 4, without which the range below would show
  // nothing. The cursor itself stands on a hidden row.
  ASSERT_EQ(visible_entries(tab), (std::vector<std::size_t>{0, 5}));
  // Rows are counted in entries, not in the visible list, so the range from 1 to 5 takes in the
  // hidden rows between.
  apply_item_events(tab, {.clicked = 5}, {.shift = true});
  EXPECT_EQ(selection(tab), (std::set<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(ItemEvents, DoubleClicksOpenAndMenuChoicesRunOnListedEntries) {
  TabState tab = listed_tab();
  // The frame of a double click also holds its click.
  ItemOutcome out = apply_item_events(tab, {.clicked = 2, .double_clicked = 2}, {});
  EXPECT_EQ(out.open, (OpenRequest{"/f/b", true}));
  // The click in the same frame still selects the row, besides the double click opening it.
  EXPECT_EQ(selection(tab), (std::set<std::string>{"b"}));
  out = apply_item_events(tab, {.double_clicked = 0}, {});  // ".." opens the parent folder
  EXPECT_EQ(out.open, (OpenRequest{"/", true}));
  // Row 17 is past the end: the double click still makes the pane active but opens nothing.
  out = apply_item_events(tab, {.double_clicked = 17}, {});
  EXPECT_TRUE(out.activate);
  EXPECT_FALSE(out.open);

  out = apply_item_events(tab, {.menu_choice = ContextChoice{3, ContextAction::Rename}}, {});
  EXPECT_TRUE(out.activate);
  EXPECT_EQ(out.action, (ContextChoice{3, ContextAction::Rename}));
  EXPECT_EQ(selection(tab), (std::set<std::string>{"b"}));  // a choice alone selects nothing
  // A choice for a row that is gone is dropped whole. Unlike a click on such a row, it doesn't
  // even make the pane active.
  out = apply_item_events(tab, {.menu_choice = ContextChoice{40, ContextAction::Delete}}, {});
  EXPECT_FALSE(out.activate || out.action);
  out = apply_item_events(tab, {}, {});
  EXPECT_FALSE(out.activate || out.open || out.action);
}

}  // namespace bl
