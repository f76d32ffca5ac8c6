// The pane view driven through real ImGui frames: what rows, tiles, headers, tabs and the path
// field report, where the table scrolls, and what a whole pane hands back to the application.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fmt/format.h>
#include <string>

#include "chrome/item_events.h"
#include "core/text.h"
#include "pane/pane_fixture.h"
#include "support/hover_probe.h"
#include "support/imgui_harness.h"
#include "platform/local_fs.h"
#include "support/temp_dir.h"
#include "view/commands.h"
#include "view/pane_parts.h"

namespace bl {

namespace {

struct NoShellIcons : ShellIconSource {
  std::optional<RgbaImage> icon(bool, const std::string&, bool) const override { return std::nullopt; }
};
// Never destroyed: the cache asks it on a worker that may still run when the tests end.
const NoShellIcons& no_icons() {
  static const NoShellIcons* const source = new NoShellIcons;
  return *source;
}

// Everything a pane is drawn with, for one test.
struct Rig {
  ImguiHarness ui;
  ShellIconCache icons{{}, &no_icons()};
  std::vector<std::string> favorites;

  PaneViewInput input(Side side = Side::Left, ViewMode mode = ViewMode::List, bool active = true) {
    return PaneViewInput{.side = side, .is_active = active, .view_mode = mode, .favorites = favorites,
                         .icons = icons, .textures = ui.textures()};
  }
};

// Keeps every event seen across the frames of a gesture, and whether a click and a double click
// came in one frame.
struct Seen {
  ItemEvents all;
  bool click_with_double = false;
  void add(const ItemEvents& frame) {
    if (frame.clicked) all.clicked = frame.clicked;
    if (frame.secondary_clicked) all.secondary_clicked = frame.secondary_clicked;
    if (frame.double_clicked) all.double_clicked = frame.double_clicked;
    click_with_double |= frame.clicked && frame.double_clicked && *frame.clicked == *frame.double_clicked;
  }
};

TabState rows_tab(std::size_t count, const char* (*name)(std::size_t) = nullptr) {
  TabState tab = unlisted_tab("/f");
  for (std::size_t i = 0; i < count; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%03zu", name ? name(i) : "row", i);
    tab.entries.push_back(make_row(text, false, i));
  }
  return tab;
}

const char* keep_or_drop(std::size_t i) { return i % 2 ? "keep" : "drop"; }

// The harness window's content starts 10 pixels in; the header is 22 high, rows 20 + 6.
constexpr float TOP = 10, HEADER = 22, PITCH = 26;
float row_centre(std::size_t row) { return TOP + HEADER + PITCH * static_cast<float>(row) + PITCH / 2; }

}  // namespace

TEST(DetailsTable, RowsReportTheEntriesTheyShow) {
  Rig rig;
  TabState tab = rows_tab(30, keep_or_drop);
  tab.filter = "keep";
  tab.filter_active = true;
  const VisibleEntries visible = visible_rows(tab);
  Seen seen;
  const PaneViewInput in = rig.input();
  auto body = ImguiHarness::in_window([&] {
    ItemEvents frame;
    details_table(tab, visible, in, current_colors(), frame);
    seen.add(frame);
  });
  rig.ui.frame(body);
  rig.ui.click(ImVec2(200, row_centre(1)), body);
  EXPECT_EQ(seen.all.clicked, visible[1]);  // entry 3, not entry 1
  rig.ui.click(ImVec2(200, row_centre(2)), body, 1);
  EXPECT_EQ(seen.all.secondary_clicked, visible[2]);
  rig.ui.double_click(ImVec2(600, row_centre(4)), body);  // anywhere along the row
  EXPECT_EQ(seen.all.double_clicked, visible[4]);
  EXPECT_TRUE(seen.click_with_double);
}

TEST(DetailsTable, HeaderClicksAskToSortByTheirColumn) {
  Rig rig;
  TabState tab = rows_tab(3);
  std::vector<SortColumn> asked;
  const PaneViewInput in = rig.input();
  auto body = ImguiHarness::in_window([&] {
    ItemEvents frame;
    if (const auto sort = details_table(tab, visible_rows(tab), in, current_colors(), frame)) {
      asked.push_back(*sort);
      apply_sort(tab, *sort);
    }
  });
  rig.ui.frame(body);
  const float y = TOP + HEADER / 2;
  rig.ui.click(ImVec2(TOP + 12, y), body);  // "Name"
  rig.ui.click(ImVec2(TOP + 12, y), body);
  // Size: the Modified column (140 + padding 8) and the Size column (86 + 8) end the 1260-wide table.
  rig.ui.click(ImVec2(1270 - 148 - 94 + 12, y), body);
  EXPECT_EQ(asked, (std::vector<SortColumn>{SortColumn::Name, SortColumn::Name, SortColumn::Size}));
  EXPECT_EQ(tab.sort_column, SortColumn::Size);
  EXPECT_EQ(tab.sort_order, SortOrder::Asc);
}

// The widths Size and Modified grow to for their texts belong to the zoom they were measured
// at: after 200 % and back, as after one step and back, the columns stand where they stood.
TEST(DetailsTable, ColumnWidthsFollowTheZoomBothWays) {
  ImguiHarness ui(Theme::Dark, 15, 1, ImVec2(640, 800));
  ShellIconCache icons{{}, &no_icons()};
  std::vector<std::string> favorites;
  TabState tab = unlisted_tab("/f");
  for (int i = 0; i < 5; ++i) tab.entries.push_back(make_row(fmt::format("r{}", i), false, 123456789012, 1700000000 + i, "txt"));
  const PaneViewInput in{.side = Side::Left, .is_active = true, .view_mode = ViewMode::List, .favorites = favorites,
                         .icons = icons, .textures = ui.textures()};
  const auto body = ImguiHarness::in_window([&] {
    ItemEvents events;
    details_table(tab, visible_rows(tab), in, current_colors(), events);
  });
  const auto headers = [&] {
    ui.frames(3, body);
    std::vector<float> starts;
    for (const HoverSpan& span : sweep(ImVec2(TOP, TOP + HEADER / 2), ImVec2(630, TOP + HEADER / 2), 1, [&] { ui.frame(body); }))
      starts.push_back(span.first.x);
    return starts;
  };
  const std::vector<float> before = headers();
  ASSERT_EQ(before.size(), 4u) << "Name, Ext., Size, Modified";
  for (const float zoom : {2.0f, 1.1f}) {
    apply_style(ui.look(), Theme::Dark, 15, zoom);
    ui.frames(3, body);
    apply_style(ui.look(), Theme::Dark, 15, 1);
    EXPECT_EQ(headers(), before) << zoom;
  }
}

TEST(DetailsTable, ScrollsTheCursorEntryToTheMiddleOfTheRows) {
  Rig rig;
  TabState tab = rows_tab(400, keep_or_drop);
  tab.filter = "keep";
  tab.filter_active = true;
  tab.cursor = 301;  // the 151st visible row
  tab.scroll_to_cursor = true;
  const VisibleEntries visible = visible_rows(tab);
  Seen seen;
  const PaneViewInput in = rig.input();
  auto body = ImguiHarness::in_window([&] {
    ItemEvents frame;
    const bool scrolling = tab.scroll_to_cursor;
    details_table(tab, visible, in, current_colors(), frame);
    if (scrolling) tab.scroll_to_cursor = false;
    seen.add(frame);
  });
  rig.ui.frames(2, body);
  // The rows' view runs from under the header (32) to the window's content end (790).
  rig.ui.click(ImVec2(200, (TOP + HEADER + 790) / 2), body);
  EXPECT_EQ(seen.all.clicked, 301u);

  tab.cursor = 399;  // near the end the scroll range stops it: the last row lies at the bottom
  tab.scroll_to_cursor = true;
  rig.ui.frames(2, body);
  rig.ui.click(ImVec2(200, 790 - PITCH / 2), body);
  EXPECT_EQ(seen.all.clicked, 399u);
}

TEST(IconGrid, TilesTouchAndReportTheirEntries) {
  struct Case {
    ViewMode mode;
    TileGeometry tile;
  } cases[] = {{ViewMode::Icons, ICON_TILES}, {ViewMode::LargeIcons, LARGE_ICON_TILES}};
  for (const Case& c : cases) {
    Rig rig;
    TabState tab = rows_tab(60, keep_or_drop);
    tab.filter = "keep";
    tab.filter_active = true;
    const VisibleEntries visible = visible_rows(tab);
    const GridLayout layout = grid_layout(1260, visible.size(), c.tile, 6);
    Seen seen;
    const PaneViewInput in = rig.input(Side::Right, c.mode);
    auto body = ImguiHarness::in_window([&] {
      ItemEvents frame;
      icon_grid(tab, visible, c.tile, in, current_colors(), frame);
      seen.add(frame);
    });
    rig.ui.frame(body);
    // The tile of the second row's third column, clicked near its right edge.
    const std::size_t p = layout.columns + 2;
    const ImVec2 point(TOP + 3 * c.tile.width - 2, TOP + layout.pitch + c.tile.height / 2);
    rig.ui.click(point, body);
    EXPECT_EQ(seen.all.clicked, visible[p]);
    rig.ui.click(point, body, 1);
    EXPECT_EQ(seen.all.secondary_clicked, visible[p]);
  }
}

// Only files carry the hover tooltip: never "..", never a folder row or tile.
TEST(PaneView, TooltipsOnlyOverFiles) {
  for (const ViewMode mode : {ViewMode::List, ViewMode::Icons}) {
    Rig rig;
    TabState tab = unlisted_tab("/f");
    PaneEntry parent = make_row("..", true);
    parent.is_parent = true;
    tab.entries = {parent, make_row("folder", true), make_row("file.txt")};
    const VisibleEntries visible = visible_rows(tab);
    std::vector<std::string> tipped;
    PaneViewInput in = rig.input(Side::Left, mode);
    in.hover_tooltip = [&](const PaneEntry& e) {
      if (std::ranges::find(tipped, e.name) == tipped.end()) tipped.push_back(e.name);
    };
    auto body = ImguiHarness::in_window([&] {
      ItemEvents frame;
      if (mode == ViewMode::List) details_table(tab, visible, in, current_colors(), frame);
      else icon_grid(tab, visible, ICON_TILES, in, current_colors(), frame);
    });
    rig.ui.frame(body);
    for (std::size_t i = 0; i < visible.size(); ++i) {
      const ImVec2 point = mode == ViewMode::List
                               ? ImVec2(200, row_centre(i))
                               : ImVec2(TOP + ICON_TILES.width * (static_cast<float>(i) + 0.5f), TOP + ICON_TILES.height / 2);
      rig.ui.hover(point, body);
      rig.ui.hover(point, body);
    }
    EXPECT_EQ(tipped, std::vector<std::string>{"file.txt"}) << (mode == ViewMode::List ? "rows" : "tiles");
  }
}

// A drag starts once the held button has moved past ImGui's threshold, from any row but "..";
// every folder row, ".." included, is a drop target where it was laid out.
TEST(DetailsTable, DragsStartFromEntriesPastTheThresholdAndFoldersAreDropTargets) {
  Rig rig;
  TabState tab = rows_tab(4);
  PaneEntry up = make_row("..", true);
  up.is_parent = true;
  std::vector<PaneEntry> rows{up, make_row("docs", true)};
  rows.insert(rows.end(), tab.entries.begin(), tab.entries.end());
  tab.entries = std::move(rows);
  const VisibleEntries visible = visible_rows(tab);
  const PaneViewInput in = rig.input();
  std::optional<std::size_t> started;
  std::vector<DropTarget> targets;
  auto body = ImguiHarness::in_window([&] {
    ItemEvents frame;
    details_table(tab, visible, in, current_colors(), frame);
    if (frame.drag_started) started = frame.drag_started;
    targets = frame.drop_targets;
  });
  rig.ui.frame(body);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].path, "/");
  EXPECT_EQ(targets[1].path, "/f/docs");
  EXPECT_LE(targets[1].top, row_centre(1));
  EXPECT_GE(targets[1].bottom, row_centre(1));

  struct Case {
    std::size_t row;
    float move;
    std::optional<std::size_t> started;
  } cases[] = {{3, 40, 3}, {1, 40, 1}, {0, 40, std::nullopt}, {3, 2, std::nullopt}};
  for (const Case& c : cases) {
    started.reset();
    rig.ui.drag(ImVec2(200, row_centre(c.row)), ImVec2(200 + c.move, row_centre(c.row)), body);
    EXPECT_EQ(started, c.started) << "row " << c.row << " moved " << c.move;
  }
}

// A drop lands on a folder only where the user sees it: never under the header, past the
// pane's right edge (a table wider than its pane) or on rows scrolled away.
TEST(DetailsTable, DropTargetsAreThePartOfFolderRowsThatShows) {
  struct Case {
    float pane_width;
    std::optional<std::size_t> scrolled_to;
  } cases[] = {{900, std::nullopt}, {250, std::nullopt}, {900, 30}, {250, 47}};
  for (const Case& c : cases) {
    Rig rig;
    TabState tab = unlisted_tab("/f");
    for (std::size_t i = 0; i < 60; ++i) tab.entries.push_back(make_row("d" + std::to_string(i), true, i));
    if (c.scrolled_to) {
      tab.cursor = *c.scrolled_to;
      tab.scroll_to_cursor = true;
    }
    const VisibleEntries visible = visible_rows(tab);
    const PaneViewInput in = rig.input();
    std::vector<DropTarget> targets;
    Rect pane;
    auto body = ImguiHarness::in_window([&] {
      // 300 high: a scroll to the middle leaves the top row half under the header.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::BeginChild("pane", ImVec2(c.pane_width, 300));
      ImGui::PopStyleVar();
      const ImVec2 at = ImGui::GetWindowPos();
      pane = {at, ImVec2(at.x + c.pane_width, at.y + 300)};
      ItemEvents frame;
      details_table(tab, visible, in, current_colors(), frame);
      tab.scroll_to_cursor = false;
      targets = frame.drop_targets;
      ImGui::EndChild();
    });
    rig.ui.frames(3, body);
    const std::string what = std::to_string(c.pane_width) + " " + std::to_string(c.scrolled_to.value_or(0));
    ASSERT_FALSE(targets.empty()) << what;
    float shown_height = 0;
    for (const DropTarget& t : targets) {
      EXPECT_GE(t.left, pane.min.x) << what << " " << t.path;
      EXPECT_LE(t.right, pane.max.x) << what << " " << t.path;
      EXPECT_GE(t.top, pane.min.y + HEADER) << what << " " << t.path;
      EXPECT_LE(t.bottom, pane.max.y) << what << " " << t.path;
      shown_height += t.bottom - t.top;
    }
    // Nothing shown is lost: the targets cover the rows' view.
    EXPECT_GE(shown_height, 300 - HEADER - PITCH) << what;
  }
}

TEST(IconGrid, DragsStartFromTiles) {
  Rig rig;
  TabState tab = rows_tab(6);
  const VisibleEntries visible = visible_rows(tab);
  const PaneViewInput in = rig.input(Side::Left, ViewMode::Icons);
  std::optional<std::size_t> started;
  auto body = ImguiHarness::in_window([&] {
    ItemEvents frame;
    icon_grid(tab, visible, ICON_TILES, in, current_colors(), frame);
    if (frame.drag_started) started = frame.drag_started;
  });
  rig.ui.frame(body);
  const ImVec2 tile(TOP + 1.5f * ICON_TILES.width, TOP + ICON_TILES.height / 2);
  rig.ui.drag(tile, ImVec2(tile.x + 30, tile.y + 30), body);
  EXPECT_EQ(started, 1u);
}

TEST(PaneView, AClickInTheInactivePaneMakesItActive) {
  Rig rig;
  Pane pane;
  pane.tabs = {rows_tab(5), rows_tab(100)};
  pane.active = 1;
  PaneRequests out;
  Seen seen;
  const PaneViewInput in = rig.input(Side::Right, ViewMode::List, false);
  auto body = ImguiHarness::in_window([&] {
    PaneRequests frame;
    draw_pane(pane, in, frame);
    if (frame.activate) out.activate = true;
    seen.add(frame.items);
  });
  rig.ui.frame(body);
  rig.ui.click(ImVec2(200, 770), body);  // a row of the long listing
  ASSERT_TRUE(seen.all.clicked);
  EXPECT_TRUE(out.activate);
  EXPECT_TRUE(apply_item_events(pane.tabs[1], seen.all, {}).activate);

  rig.ui.click(ImVec2(TOP + 12, TOP + 15), body);  // the first, inactive tab
  EXPECT_TRUE(out.activate);
  EXPECT_EQ(pane.active, 0u);
}

namespace {

// The right pane drawn inactive; `activated` records whether any frame asked to make it active.
ImguiHarness::Body inactive_right_pane(Rig& rig, Pane& pane, bool& activated) {
  return ImguiHarness::in_window([&pane, &activated, in = rig.input(Side::Right, ViewMode::List, false)] {
    PaneRequests frame;
    draw_pane(pane, in, frame);
    activated |= frame.activate;
  });
}

}  // namespace

// Ctrl+T and F7 act on the active side: a click anywhere in a pane makes it that side first,
// except on a tab's pin or close button.
TEST(PaneView, AnyClickInThePaneMakesItActiveExceptOnATabsOwnButtons) {
  // The tab bar strip is 4 in and its tab's items 10 further; the bar is 30 high.
  const float tab_mid = TOP + 15, pin_mid = TOP + 4 + 10 + 8;
  struct Case {
    const char* what;
    std::size_t tabs, rows;
    ImVec2 at;
    bool activates;
  } cases[] = {
      {"the only tab", 1, 3, ImVec2(pin_mid + 25, tab_mid), true},
      {"the empty area below the rows", 1, 3, ImVec2(300, 700), true},
      {"the empty-folder view", 1, 0, ImVec2(300, 250), true},
      {"the right button below the rows", 1, 3, ImVec2(300, 700), true},
      {"the active tab's pin", 1, 3, ImVec2(pin_mid, tab_mid), false},
  };
  for (const Case& c : cases) {
    Rig rig;
    Pane pane;
    for (std::size_t t = 0; t < c.tabs; ++t) pane.tabs.push_back(rows_tab(c.rows));
    bool activated = false;
    const auto body = inactive_right_pane(rig, pane, activated);
    rig.ui.frame(body);
    rig.ui.click(c.at, body, std::string_view(c.what).starts_with("the right") ? 1 : 0);
    EXPECT_EQ(activated, c.activates) << c.what;
  }
}

// The error view's way out goes to the parent folder and leaves the inactive pane inactive.
TEST(PaneView, TheErrorViewsParentButtonKeepsThePaneInactive) {
  Rig rig;
  Pane pane;
  pane.tabs = {unlisted_tab("/f/locked")};
  TabState& tab = pane.tabs[0];
  PaneEntry parent = make_row("..", true);
  parent.is_parent = true;
  tab.entries = {parent};
  tab.error = "Permission denied (os error 13)";
  bool activated = false;
  const auto body = inactive_right_pane(rig, pane, activated);
  rig.ui.frame(body);
  // Down the middle, below the toolbars: the button is the only item there.
  const auto spans = sweep(ImVec2(640, 150), ImVec2(640, 780), 4, [&] { rig.ui.frame(body); });
  ASSERT_EQ(spans.size(), 1u);
  rig.ui.click(spans[0].centre(), body);
  EXPECT_EQ(pane.tabs[0].path, "/f");
  EXPECT_FALSE(activated);
}

namespace {

// The texts a pane draws, as ImGui's log records them.
std::string drawn_text(Rig& rig, Pane& pane) {
  std::string drawn;
  rig.ui.frames(2, ImguiHarness::in_window([&] {
    ImGui::SetClipboardText("");
    ImGui::LogToClipboard();
    PaneRequests out;
    draw_pane(pane, rig.input(), out);
    ImGui::LogFinish();
    drawn = ImGui::GetClipboardText();
  }));
  return drawn;
}

}  // namespace

// A folder that cannot be listed still shows the quick filter above its error, so the filter
// can be seen and cleared.
TEST(PaneView, TheQuickFilterBarStaysAboveTheErrorView) {
  Rig rig;
  Pane pane;
  pane.tabs = {rows_tab(0)};
  TabState& tab = pane.tabs[0];
  tab.error = "Permission denied (os error 13)";
  tab.filter = "rep";
  tab.filter_active = true;
  const std::string drawn = drawn_text(rig, pane);
  const std::size_t hint = drawn.find("(Echap pour effacer)");
  ASSERT_NE(hint, std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Permission denied (os error 13)", hint), std::string::npos) << drawn;
}

// While a folder's rows are on their way the path bar's badge says so, never a count of 0.
TEST(PaneView, ThePathBarBadgeOfAFolderBeingListedSaysLoading) {
  Rig rig;
  Pane pane;
  pane.tabs = {rows_tab(3)};
  const std::string listed = drawn_text(rig, pane);
  EXPECT_NE(listed.find(fmt::format(fmt::runtime(tr("{} items", "{} elements")), 3)), std::string::npos) << listed;

  TabState& tab = pane.tabs[0];
  tab.entries = PaneRows();
  tab.loading = true;
  const std::string loading = drawn_text(rig, pane);
  EXPECT_EQ(loading.find(fmt::format(fmt::runtime(tr("{} items", "{} elements")), 0)), std::string::npos) << loading;
  EXPECT_NE(loading.find(tr(LOADING)), std::string::npos) << loading;
}

TEST(PaneView, PathFieldTakesTheFocusOnceAndSubmitsOnEnter) {
  Rig rig;
  TempDir dir;
  dir.mkdir("docs");
  dir.write("file.txt", "x");
  Pane pane = new_pane(dir.str());
  std::optional<Side> focus = Side::Left;
  std::optional<PaneMessage> message;
  auto body = ImguiHarness::in_window([&] {
    PaneViewInput in = rig.input();
    in.focus_path_bar = take_path_bar_focus(focus, Side::Left);
    PaneRequests frame;
    draw_pane(pane, in, frame);
    if (frame.message) message = frame.message;
    // As the application does once the disk's worker has said whether it is a folder.
    if (frame.path_entered)
      message = submit_path(active_tab_mut(pane), *frame.path_entered, is_folder(*frame.path_entered));
  });
  rig.ui.frames(2, body);
  EXPECT_FALSE(focus.has_value());
  rig.ui.press_key(GLFW_KEY_A, {.ctrl = true}, body);
  rig.ui.type_text(dir.str() + "/docs ", body);
  rig.ui.press_key(GLFW_KEY_ENTER, {}, body);
  EXPECT_EQ(active_tab(pane).path, dir.str() + "/docs");
  EXPECT_FALSE(message);

  rig.ui.type_text("zz", body);  // the field no longer has the focus
  EXPECT_EQ(active_tab(pane).path_text, dir.str() + "/docs");

  focus = Side::Left;  // a file is refused with a message and the field shows the location again
  rig.ui.frames(2, body);  // the request, then the field's first active frame, which takes no keys
  rig.ui.press_key(GLFW_KEY_A, {.ctrl = true}, body);
  rig.ui.type_text(dir.str() + "/file.txt", body);
  rig.ui.press_key(GLFW_KEY_ENTER, {}, body);
  ASSERT_TRUE(message);
  EXPECT_NE(message->text.find("file.txt"), std::string::npos);
  EXPECT_EQ(active_tab(pane).path_text, dir.str() + "/docs");

  focus = Side::Left;  // Escape leaves the field and keeps the typed text
  message.reset();
  rig.ui.frames(2, body);  // the request, then the field's first active frame, which takes no keys
  rig.ui.press_key(GLFW_KEY_A, {.ctrl = true}, body);
  rig.ui.type_text("/half/typed", body);
  rig.ui.press_key(GLFW_KEY_ESCAPE, {}, body);
  rig.ui.frame(body);
  EXPECT_EQ(active_tab(pane).path_text, "/half/typed");
  EXPECT_EQ(active_tab(pane).path, dir.str() + "/docs");
  EXPECT_FALSE(message);
}

// A folder whose name holds characters above U+FFFF: typed into the path bar whole, and the
// path shown with them edited at its end.
TEST(PaneView, ThePathBarTakesAPathBeyondTheBasicPlane) {
  Rig rig;
  TempDir dir;
  dir.mkdir("a\U0001F600b/sub");
  Pane pane = new_pane(dir.str());
  std::optional<Side> focus = Side::Left;
  auto body = ImguiHarness::in_window([&] {
    PaneViewInput in = rig.input();
    in.focus_path_bar = take_path_bar_focus(focus, Side::Left);
    PaneRequests frame;
    draw_pane(pane, in, frame);
    if (frame.path_entered) submit_path(active_tab_mut(pane), *frame.path_entered, is_folder(*frame.path_entered));
  });
  rig.ui.frames(2, body);
  rig.ui.press_key(GLFW_KEY_A, {.ctrl = true}, body);
  rig.ui.type_text(dir.str() + "/a\U0001F600b", body);
  rig.ui.press_key(GLFW_KEY_ENTER, {}, body);
  EXPECT_EQ(active_tab(pane).path, dir.str() + "/a\U0001F600b");

  focus = Side::Left;
  rig.ui.frames(2, body);
  rig.ui.press_key(GLFW_KEY_END, {}, body);
  rig.ui.type_text("/sub", body);
  rig.ui.press_key(GLFW_KEY_ENTER, {}, body);
  EXPECT_EQ(active_tab(pane).path, dir.str() + "/a\U0001F600b/sub");
}

}  // namespace bl

namespace bl {

// The split is a share of the panes' area: a narrower area narrows both panes alike.
TEST(CentralPanel, TheSplitFollowsTheAreaWidth) {
  ImguiHarness ui;
  float left = 0, right = 0;
  const auto body = ImguiHarness::in_window([&] {
    central_panel([&](Side side, float) { (side == Side::Left ? left : right) = ImGui::GetContentRegionAvail().x; });
  });
  ui.frame(body);
  const float wide_left = left, wide_right = right;
  EXPECT_NEAR(wide_left, wide_right, 30);
  ImGui::GetIO().DisplaySize = ImVec2(1000, 700);
  ui.frames(2, body);
  EXPECT_NEAR(left, right, 30) << "left " << left << " right " << right;
  EXPECT_LT(left, wide_left);
}

// The left pane lies in a strip with margins of its own, a little narrower than the right one:
// at every width both lay their toolbars out alike, dropping the same buttons.
TEST(CentralPanel, BothPanesDropTheSameToolbarButtons) {
  Rig rig;
  Pane left, right;
  left.tabs = {rows_tab(1)};
  right.tabs = {rows_tab(1)};
  const auto body = ImguiHarness::in_window([&] {
    central_panel([&](Side side, float other_narrower_by) {
      PaneViewInput in = rig.input(side);
      in.other_narrower_by = other_narrower_by;
      PaneRequests frame;
      draw_pane(side == Side::Left ? left : right, in, frame);
    });
  });
  constexpr float TOOLBAR_Y = TOP + 46;  // under the 30-point tab bar, its line and the strip's margin
  std::size_t fewest = 99, most = 0;
  for (float width = 640; width <= 900; width += 10) {
    ImGui::GetIO().DisplaySize = ImVec2(width, 500);
    rig.ui.frames(2, body);
    const float edge = TOP + (width - 2 * TOP) / 2;
    std::size_t in_left = 0, in_right = 0;
    for (const HoverSpan& span : sweep(ImVec2(0, TOOLBAR_Y), ImVec2(width, TOOLBAR_Y), 6, [&] { rig.ui.frame(body); })) {
      if (std::abs(span.centre().x - edge) < 8) continue;  // the split's handle
      ++(span.centre().x < edge ? in_left : in_right);
    }
    EXPECT_EQ(in_left, in_right) << "at " << width;
    fewest = std::min(fewest, in_left);
    most = std::max(most, in_left);
  }
  // Back and Forward, greyed, take no hover.
  const std::size_t hoverable = buttons_at(ButtonPlace::PaneToolbar).size() - 2;
  EXPECT_EQ(most, hoverable) << "the row is not the toolbar's";
  EXPECT_LT(fewest, hoverable) << "no width dropped a button";
}

}  // namespace bl

namespace bl {

// The navigation toolbar's buttons, left to right, with their tooltips (the right pane the other).
constexpr std::pair<const char*, CommandId> NAV_BUTTONS[] = {
    {"Back (Alt+Left)", CommandId::Back},
    {"Forward (Alt+Right)", CommandId::Forward},
    {"Parent folder (Backspace)", CommandId::ParentFolder},
    {"Refresh (Ctrl+R)", CommandId::Refresh},
    {"New folder (F7)", CommandId::NewFolder},
    {"New file", CommandId::NewFile},
    {"Rename (F2)", CommandId::Rename},
    {"Delete (Del)", CommandId::DeleteToRecycleBin},
    {"Copy to the right pane (F5)", CommandId::CopyToOtherPane},
    {"Move to the right pane (F6)", CommandId::MoveToOtherPane},
    {"Compress selection to ZIP", CommandId::CompressToZip},
    {"FTP/SFTP/WebDAV connection in this pane (Ctrl+N)", CommandId::RemoteConnection},
};

// Each button of the navigation toolbar, left to right, names the key of its command in its
// tooltip and reports that command when clicked; the buttons that act on the pane's folder wait
// for the application like the others, and the click makes the pane active first.
TEST(NavToolbar, EachButtonNamesItsKeyAndReportsItsCommand) {
  const std::uint8_t language = UI_LANG.exchange(1);
  Rig rig;
  TabState tab = rows_tab(1);
  tab.back = {"/e"};
  tab.forward = {"/g"};
  const PaneViewInput in = rig.input(Side::Left);
  PaneRequests out;
  const auto body = ImguiHarness::in_window([&] {
    PaneRequests frame;
    nav_toolbar(tab, in, true, current_colors(), frame);
    if (frame.command) out = frame;
  });
  rig.ui.frame(body);
  const auto spans = sweep(ImVec2(TOP, TOP + 12), ImVec2(900, TOP + 12), 4, [&] { rig.ui.frame(body); });
  ASSERT_EQ(spans.size(), std::size(NAV_BUTTONS));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& [tip, command] = NAV_BUTTONS[i];
    std::string shown;
    rig.ui.hover(spans[i].centre(), [&] { shown += ImguiHarness::logged(body); });
    EXPECT_NE(shown.find(tip), std::string::npos) << shown;
    out = {};
    rig.ui.click(spans[i].centre(), body);
    EXPECT_EQ(out.command, command) << tip;
    EXPECT_TRUE(out.activate) << tip;
  }
  // Without history Back and Forward are greyed and still say what they are.
  tab.back.clear();
  tab.forward.clear();
  for (std::size_t i = 0; i < 2; ++i) {
    std::string shown;
    rig.ui.hover(spans[i].centre(), [&] { shown += ImguiHarness::logged(body); });
    EXPECT_NE(shown.find(NAV_BUTTONS[i].first), std::string::npos) << shown;
  }
  UI_LANG = language;
}

// Without history Back and Forward are greyed and report nothing; a narrow row drops the New
// file and Compress buttons.
TEST(NavToolbar, BackAndForwardWaitForHistoryAndANarrowRowDropsTheWideOnlyButtons) {
  Rig rig;
  TabState tab = rows_tab(1);
  const PaneViewInput in = rig.input(Side::Right);
  std::vector<CommandId> reported;
  const auto draw = [&](bool wide) {
    return ImguiHarness::in_window([&, wide] {
      PaneRequests frame;
      nav_toolbar(tab, in, wide, current_colors(), frame);
      if (frame.command) reported.push_back(*frame.command);
    });
  };
  for (const bool wide : {true, false}) {
    const auto body = draw(wide);
    rig.ui.frame(body);
    reported.clear();
    for (const HoverSpan& span : sweep(ImVec2(TOP, TOP + 12), ImVec2(900, TOP + 12), 4, [&] { rig.ui.frame(body); }))
      rig.ui.click(span.centre(), body);
    using K = CommandId;
    std::vector<K> clickable;
    for (const auto& [tip, command] : NAV_BUTTONS)
      if (command != K::Back && command != K::Forward) clickable.push_back(command);
    if (!wide) std::erase_if(clickable, [](K id) { return id == K::NewFile || id == K::CompressToZip; });
    EXPECT_EQ(reported, clickable) << (wide ? "wide" : "narrow");
  }
}

}  // namespace bl
