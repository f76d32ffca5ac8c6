// The disk usage window in real ImGui frames: what it shows, and the requests its clicks raise,
// applied as the application applies them.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/hover_probe.h"
#include "support/imgui_harness.h"
#include "tools/treemap.h"
#include "tools/ui/tools_ui.h"

namespace bl {
namespace {

DiskUsageNode leaf(std::string name, std::uint64_t size) {
  DiskUsageNode node;
  node.name = std::move(name);
  node.size = size;
  return node;
}

DiskUsageNode folder(std::string name, std::vector<DiskUsageNode> children) {
  DiskUsageNode node;
  node.name = std::move(name);
  node.is_dir = true;
  for (const DiskUsageNode& c : children) node.size += c.size;
  node.children = std::move(children);
  return node;
}

// /r: docs (a.pdf 1536, b.txt 1536), c.bin 1000, empty folder e.
DiskUsageNode sample_tree() {
  return folder("r", {folder("docs", {leaf("a.pdf", 1536), leaf("b.txt", 1536)}), leaf("c.bin", 1000), folder("e", {})});
}

struct DiskUsageUi : ::testing::Test {
  ImguiHarness ui;
  std::optional<DiskUsageState> state;
  DiskUsageRequests seen;  // what the frames of one gesture asked for, the last nav kept
  std::string drawn;
  std::vector<std::string> rescans;

  DiskUsageUi() {
    UI_LANG = 1;
    auto [sender, receiver] = channel<DiskUsageEvent>();
    state.emplace(DiskUsageState{std::move(receiver), std::make_shared<std::atomic<bool>>(false), "/r", {},
                                 std::nullopt, 1234, 1536, true, {}});
  }
  void finish() {
    state->tree = sample_tree();
    state->scanning = false;
  }
  ImguiHarness::Body body() {
    return [this] {
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      DiskUsageRequests frame;
      disk_usage_window(*state, frame);
      ImGui::LogFinish();
      drawn = ImGui::GetClipboardText();
      seen.close |= frame.close;
      seen.cancel |= frame.cancel;
      seen.rescan |= frame.rescan;
      if (frame.nav) seen.nav = frame.nav;
    };
  }
  // Applies what a gesture asked for and starts the next one clean.
  void apply() {
    apply_disk_usage_requests(state, seen, [this](const std::string& root) { rescans.push_back(root); });
    seen = {};
  }
  static ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    return nullptr;
  }
  // The treemap's rectangle: right of the list panel and its separator, as high as the list.
  TreemapRect treemap_rect() {
    const ImGuiWindow* list = window_named("du_list");
    const ImGuiWindow* window = window_named("disk_usage_window");
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float x = list->Pos.x + list->Size.x + spacing + 1 + spacing;
    return {x, list->Pos.y, window->WorkRect.Max.x, list->Pos.y + list->Size.y};
  }
  // The centre of the tile of the node at `path`, from the layout of the folder shown.
  ImVec2 tile_centre(const std::vector<std::size_t>& path) {
    std::vector<TreemapTile> tiles;
    layout_treemap(usage_node_at(*state->tree, state->nav), state->nav, treemap_rect(), tiles);
    for (const TreemapTile& t : tiles)
      if (t.path == path) return ImVec2((t.rect.min_x + t.rect.max_x) / 2, (t.rect.min_y + t.rect.max_y) / 2);
    ADD_FAILURE() << "no tile";
    return {};
  }
  ImVec2 list_row(std::size_t row) {
    const ImGuiWindow* list = window_named("du_list");
    return ImVec2(list->Pos.x + 60, list->Pos.y + 2 + 24 * static_cast<float>(row) + 12);
  }
  // The items above the body, in reading order: the header's close button, Cancel or Rescan,
  // then the crumbs. Lines across the window's top part are swept with the pointer.
  std::vector<ImVec2> top_items() {
    const ImGuiWindow* window = window_named("disk_usage_window");
    const float left = window->WorkRect.Min.x, right = window->WorkRect.Max.x, top = window->WorkRect.Min.y;
    std::vector<ImGuiID> ids;
    std::vector<ImVec2> at;
    for (float y = top + 2; y < top + 130; y += 4)
      for (const HoverSpan& span : sweep(ImVec2(left, y), ImVec2(right, y), 6, [&] { ui.frame(body()); }))
        if (std::find(ids.begin(), ids.end(), span.id) == ids.end()) {
          ids.push_back(span.id);
          at.push_back(span.centre());
        }
    return at;
  }
  bool drew_colour(Rgba colour) {
    for (const ImDrawList* list : std::span(ui.draw_data()->CmdLists, ui.draw_data()->CmdListsCount))
      for (const ImDrawVert& v : list->VtxBuffer)
        if (v.col == colour.packed()) return true;
    return false;
  }
};

TEST_F(DiskUsageUi, WhileScanningShowsTheCountsAndCancels) {
  ui.frames(2, body());
  EXPECT_NE(drawn.find("Disk usage - /r"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Scanning... 1234 file(s), 1.50 kB"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("Rescan"), std::string::npos);
  const ImGuiWindow* window = window_named("disk_usage_window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Size.x, 900);
  EXPECT_EQ(window->Size.y, 620);
  const std::vector<ImVec2> items = top_items();
  ASSERT_EQ(items.size(), 2u);  // close and Cancel: no crumbs before the tree
  ui.click(items[1], body());
  ASSERT_TRUE(seen.cancel);
  const auto flag = state->cancel;
  apply();
  EXPECT_TRUE(flag->load());
  EXPECT_TRUE(state);  // the window stays for the partial tree
  finish();
  state->cancelled = true;
  ui.frames(2, body());
  EXPECT_NE(drawn.find("Scan cancelled: 3.98 kB in files - 6 item(s) scanned"), std::string::npos) << drawn;
}

TEST_F(DiskUsageUi, DrillsInFromTheListTheTreemapAndBackByTheBreadcrumb) {
  finish();
  ui.frames(3, body());
  EXPECT_NE(drawn.find("3.98 kB in files - 6 item(s) scanned"), std::string::npos) << drawn;
  const std::vector<ImVec2> items = top_items();
  ASSERT_EQ(items.size(), 3u);  // close, Rescan, the root crumb
  ui.click(items[1], body());
  EXPECT_TRUE(seen.rescan);
  EXPECT_FALSE(seen.nav);
  seen = {};

  ui.click(list_row(1), body());  // c.bin, a file: nothing
  EXPECT_FALSE(seen.nav);
  ui.click(list_row(0), body());  // docs
  EXPECT_EQ(seen.nav, std::vector<std::size_t>{0});
  apply();
  ASSERT_EQ(state->nav, std::vector<std::size_t>{0});
  ui.frames(2, body());

  // A file directly in the folder shown leaves nav as it is.
  ui.click(tile_centre({0, 1}), body());
  EXPECT_EQ(seen.nav, std::vector<std::size_t>{0});
  apply();

  // The breadcrumb's root crumb leads back; the last crumb (docs) is a plain label.
  const std::vector<ImVec2> crumbs = top_items();
  ASSERT_EQ(crumbs.size(), 4u);
  ui.click(crumbs[3], body());  // the last crumb: nothing
  EXPECT_FALSE(seen.nav);
  ui.click(crumbs[2], body());
  EXPECT_EQ(seen.nav, std::vector<std::size_t>{});
  apply();
  EXPECT_TRUE(state->nav.empty());
  ui.frames(2, body());

  // On the root, a file inside docs opens docs (its deepest folder tile), as soon as it is pressed.
  const ImVec2 inside_docs = tile_centre({0, 0});
  ui.hover(inside_docs, body());
  ImGui::GetIO().MouseDown[0] = true;
  ui.frame(body());
  ImGui::GetIO().MouseDown[0] = false;
  EXPECT_EQ(seen.nav, std::vector<std::size_t>{0});
  ui.frame(body());
}

TEST_F(DiskUsageUi, TooltipAndColoursOfTheTiles) {
  finish();
  state->nav = {0};
  ui.frames(2, body());
  ui.hover(tile_centre({0, 0}), body());
  ui.frame(body());
  EXPECT_NE(drawn.find("a.pdf\n1.50 kB (50.0 %)\n/r/docs/a.pdf"), std::string::npos) << drawn;
  EXPECT_TRUE(drew_colour(*extension_colour("a.pdf")));
  EXPECT_TRUE(drew_colour(*extension_colour("b.txt")));

  state->nav = {};
  ui.frames(2, body());
  EXPECT_TRUE(drew_colour(*extension_colour("c.bin")));
  EXPECT_TRUE(drew_colour(Rgba{0, 0, 0, 180}));  // the outline of docs
}

// The list follows the theme: in the light one its names are dark on a light ground.
TEST_F(DiskUsageUi, TheListTakesTheColoursOfTheCurrentTheme) {
  finish();
  apply_style(ui.look(), Theme::Light, 15, 1.0f);
  ui.frames(2, body());
  const ThemeColors light = theme_colors(false), dark = theme_colors(true);
  EXPECT_TRUE(drew_colour(light.field)) << "the list's ground";
  EXPECT_FALSE(drew_colour(dark.text)) << "no dark theme text left";
  apply_style(ui.look(), Theme::Dark, 15, 1.0f);
  ui.frames(2, body());
  EXPECT_TRUE(drew_colour(dark.text));
}

TEST_F(DiskUsageUi, RescanAndCloseAreAppliedAfterTheWindow) {
  finish();
  state->nav = {0};
  ui.frames(2, body());
  seen.rescan = true;
  seen.nav = std::vector<std::size_t>{0, 1};
  apply();
  EXPECT_EQ(rescans, std::vector<std::string>{"/r"});
  EXPECT_EQ(state->nav, std::vector<std::size_t>{0});  // the click of that frame is lost

  const auto flag = state->cancel;
  const ImGuiWindow* window = window_named("disk_usage_window");
  // The header's close button is its rightmost item.
  for (float x = window->WorkRect.Max.x - 2; x > window->WorkRect.Max.x - 40 && !seen.close; x -= 4)
    ui.click(ImVec2(x, window->WorkRect.Min.y + 10), body());
  ASSERT_TRUE(seen.close);
  apply();
  EXPECT_FALSE(state);
  EXPECT_TRUE(flag->load());
}

TEST_F(DiskUsageUi, AnEmptyFolderHasNothingToShow) {
  finish();
  state->nav = {2};
  ui.frames(2, body());
  EXPECT_EQ(window_named("du_list"), nullptr);  // neither list nor treemap, the placeholder only
}

TEST(DiskUsageLook, ExtensionColoursAndListWidths) {
  EXPECT_EQ(extension_colour("report.pdf"), (Rgba{0xe0, 0xa1, 0x65, 255}));
  EXPECT_EQ(extension_colour("notes.TXT"), (Rgba{0x65, 0xca, 0xe0, 255}));
  for (const char* none : {"Makefile", ".profile", "trailing.", ".."}) EXPECT_EQ(extension_colour(none), std::nullopt) << none;
  for (const auto& [w, expected] : {std::pair{1000.0f, 320.0f}, {300.0f, 150.0f}, {2000.0f, 380.0f}, {600.0f, 220.0f}})
    EXPECT_EQ(usage_list_width(w), expected) << w;
  EXPECT_EQ(treemap_tooltip(leaf("x", 5), 0, "/r/x"), "x\n5 B (0.0 %)\n/r/x");
}

}  // namespace
}  // namespace bl
