// The frame UI step on a real App, driven through ImGui frames: the window fit, the zoom keys,
// the panels' rules, and what the panes report reaching the App.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>
#include <variant>

#include "app/features/connection.h"
#include "app/features/palette.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app_fixture.h"
#include "await_disk_tasks.h"
#include "chrome/bars.h"
#include "pane/pane_actions.h"
#include "shown_rows.h"
#include "support/hover_probe.h"
#include "support/wait.h"

namespace bl {

namespace {

struct CountingTextures : TextureFactory {
  std::uintptr_t next = 1;
  Texture create_rgba(std::span<const unsigned char>, int width, int height) override { return {next++, width, height}; }
  void destroy(const Texture&) override {}
};

// Records the window commands in order.
class RecordingHost final : public FrameHost {
 public:
  WindowInfo info;
  std::vector<std::string> commands;
  void repaint_now() override {}
  void repaint_after(std::chrono::milliseconds) override {}
  WindowInfo window_info() const override { return info; }
  void set_inner_size(float w, float h) override { commands.push_back("size " + text(w) + "x" + text(h)); }
  void set_outer_position(float x, float y) override { commands.push_back("move " + text(x) + "," + text(y)); }
  // Each drag ends at once where `drag_end` says (window pixels), as Escape or a drop would.
  Result<FileDragOutcome> drag_files(std::uintptr_t, const std::vector<std::string>& paths) override {
    dragged.push_back(paths);
    return FileDragOutcome{std::nullopt, static_cast<int>(drag_end.x), static_cast<int>(drag_end.y), std::pair(0, 0), 1};
  }
  std::vector<std::vector<std::string>> dragged;
  ImVec2 drag_end{0, 0};

 private:
  static std::string text(float v) { return std::to_string(static_cast<int>(v)); }
};

struct UiRig {
  AppFixture fx;
  CountingTextures textures;
  RecordingHost window;
  std::optional<App> app;

  explicit UiRig(int files = 0) {
    for (int i = 0; i < files; ++i) fx.dir.write("home/file" + std::to_string(100 + i) + ".txt", "x");
    AppConfig config = fx.config();
    config.hide_about_on_startup = true;
    app = fx.make(config);
    app->context.textures = &textures;
    app->context.host = &window;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    // What the GLFW backend maps, for the keys the text field uses here.
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  }

  // One frame; `inside` runs after the step, before the frame ends.
  void frame(const std::function<void()>& inside = {}) {
    prepare_fonts(*app);
    ImGui::NewFrame();
    frame_ui(*app);
    if (inside) inside();
    ImGui::Render();
  }
  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  void keys(std::initializer_list<int> down, bool ctrl, const std::function<void()>& inside = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    for (int k : down) io.KeysDown[k] = true;
    frame(inside);
    io.KeyCtrl = false;
    for (int k : down) io.KeysDown[k] = false;
    frame();
  }
};

}  // namespace

TEST(FrameUi, FitsTheWindowToItsMonitorOnce) {
  struct Case {
    Rect monitor, window;
    std::vector<std::string> commands;
  } cases[] = {
      {{0, 0, 1920, 1080}, {100, 100, 2560, 1440}, {"size 1904x1064", "move 8,8"}},
      {{0, 0, 1920, 1080}, {1800, -20, 800, 600}, {"move 1112,8"}},
      {{0, 0, 1920, 1080}, {100, 100, 800, 600}, {}},
      // A second monitor to the right keeps the window on it.
      {{1920, 0, 1920, 1080}, {2000, 100, 800, 600}, {}},
      {{1920, 0, 1920, 1080}, {3500, 100, 800, 600}, {"move 3032,100"}},
      {{1920, 0, 1280, 1024}, {1900, 0, 1600, 1200}, {"size 1264x1008", "move 1928,8"}},
  };
  for (const Case& c : cases) {
    UiRig rig;
    rig.window.info.outer_rect = c.window;
    rig.frame();  // the monitor is not known yet: nothing, and tried again
    EXPECT_FALSE(rig.app->window.fitted);
    rig.window.info.monitor_work_area = c.monitor;
    rig.frame();
    rig.window.info.outer_rect = Rect{0, 0, 5000, 5000};
    rig.frame();  // once only
    EXPECT_TRUE(rig.app->window.fitted);
    EXPECT_EQ(rig.window.commands, c.commands) << c.monitor.x << " " << c.window.x;
  }
}

TEST(FrameUi, ZoomKeysFirstFoundDecidesAndIsTaken) {
  struct Case {
    float scale;
    std::vector<int> keys;
    bool ctrl;
    float expect;
  } cases[] = {  // the deciding key first
      {1.5f, {GLFW_KEY_0, GLFW_KEY_EQUAL}, true, 1.0f},  // Ctrl+0 is looked at before Ctrl+=
      {1.0f, {GLFW_KEY_KP_ADD, GLFW_KEY_MINUS}, true, 1.1f},  // Ctrl++ before Ctrl+-
      {1.0f, {GLFW_KEY_EQUAL}, true, 1.1f},
      {1.0f, {GLFW_KEY_MINUS}, true, 0.9f},
      {1.0f, {GLFW_KEY_KP_SUBTRACT}, true, 0.9f},
      {1.0f, {GLFW_KEY_EQUAL}, false, 1.0f},  // without Ctrl nothing
  };
  for (const Case& c : cases) {
    UiRig rig;
    rig.app->config.scale = c.scale;
    rig.frame();
    bool seen_later = false;
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = c.ctrl;
    for (int k : c.keys) io.KeysDown[k] = true;
    rig.frame([&] { seen_later = ImGui::IsKeyPressed(c.keys.front()) && c.ctrl; });
    io.KeyCtrl = false;
    for (int k : c.keys) io.KeysDown[k] = false;
    rig.frame();
    EXPECT_FLOAT_EQ(rig.app->config.scale, c.expect) << c.keys.front();
    if (c.expect != c.scale) {
      EXPECT_FALSE(seen_later) << "the deciding press reached later widgets";
      EXPECT_FLOAT_EQ(rig.fx.saved_config().scale, c.expect);
    }
  }
}

TEST(FrameUi, JournalPanelClosesWhenTheJournalIsEmpty) {
  UiRig rig;
  rig.app->panels.show_journal = true;
  rig.frame();
  EXPECT_FALSE(rig.app->panels.show_journal);
}

TEST(FrameUi, DrivesAreRefreshedEverySixSecondsWhileTheSidebarShows) {
  UiRig rig;
  const AppTime start = rig.app->drives.refreshed_at;
  rig.fx.clock.advance(std::chrono::milliseconds(5999));
  rig.frame();
  EXPECT_EQ(rig.app->drives.refreshed_at, start);
  rig.fx.clock.advance(std::chrono::milliseconds(1));
  rig.frame();
  EXPECT_EQ(rig.app->drives.refreshed_at, rig.fx.clock.now);

  rig.app->panels.show_sidebar = false;  // hidden: never, however long
  rig.fx.clock.advance(std::chrono::minutes(1));
  rig.frame();
  EXPECT_LT(rig.app->drives.refreshed_at, rig.fx.clock.now);
  rig.app->panels.show_sidebar = true;  // shown again: at once
  rig.frame();
  EXPECT_EQ(rig.app->drives.refreshed_at, rig.fx.clock.now);

  rig.app->drives.refreshed_at = rig.fx.clock.now + std::chrono::hours(1);  // a stamp from the future
  rig.frame();
  EXPECT_GT(rig.app->drives.refreshed_at, rig.fx.clock.now);
}

TEST(FrameUi, AClickOnARowOfTheRightPaneMakesItActive) {
  UiRig rig(40);
  ASSERT_EQ(rig.app->active_side, Side::Left);
  rig.frame();
  // Below the sidebar (224) and the left half of the rest: the right pane's rows.
  rig.click(ImVec2(1000, 700));
  EXPECT_EQ(rig.app->active_side, Side::Right);
  const TabState& right = active_tab(pane(*rig.app, Side::Right));
  EXPECT_EQ(right.selection.size(), 1u);
  EXPECT_TRUE(right.selection.contains(right.entries, right.cursor));
}

// Escape ends the drag while the button is still held; the row goes on reporting a drag in the
// following frames, which must not start a second drag and queue the move twice.
TEST(FrameUi, OneDragPerPressOfTheButton) {
  UiRig rig;
  for (int i = 0; i < 30; ++i) rig.fx.dir.mkdir("home/d" + std::to_string(100 + i));
  list_again(active_tab_mut(pane(*rig.app, Side::Left)));
  await_shown_rows(*rig.app);
  rig.app->window.handle = 1;
  rig.window.drag_end = ImVec2(400, 460);  // three rows below the press: another folder
  rig.frame();
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(400, 400);
  rig.frame();
  io.MouseDown[0] = true;
  rig.frame();
  for (int i = 1; i <= 4; ++i) {  // held, moving past the drag threshold and on
    io.MousePos = ImVec2(400 + 20.0f * i, 400);
    rig.frame();
  }
  EXPECT_EQ(rig.window.dragged.size(), 1u);
  EXPECT_EQ(rig.app->ops.queue.size(), 1u);
  io.MouseDown[0] = false;
  rig.frame();

  // The next press drags again.
  io.MousePos = ImVec2(400, 300);
  rig.frame();
  io.MouseDown[0] = true;
  rig.frame();
  io.MousePos = ImVec2(440, 300);
  rig.frame();
  io.MouseDown[0] = false;
  rig.frame();
  EXPECT_EQ(rig.window.dragged.size(), 2u);
}

TEST(FrameUi, PathBarFocusAndItsMessageReachTheApp) {
  ScopedLang english(1);
  UiRig rig(3);
  rig.app->path_bar_focus = Side::Right;
  rig.frame();
  EXPECT_FALSE(rig.app->path_bar_focus.has_value());
  rig.frame();
  rig.keys({GLFW_KEY_A}, true);
  ImGui::GetIO().AddInputCharactersUTF8("/no/such/folder");
  rig.frame();
  rig.keys({GLFW_KEY_ENTER}, false);
  await_disk_tasks(*rig.app);  // the folder check runs on the disk's worker
  ASSERT_TRUE(rig.app->dialog);
  const auto* message = std::get_if<Dialog::Message>(&rig.app->dialog->value);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->title, "Path not found");
  EXPECT_EQ(message->text, "\"/no/such/folder\" is not an accessible folder.");
}

// ImGui's own Tab focusing must not take the keyboard back into the path field after it was
// used: Tab only switches panes, and the arrows then move the other pane's cursor.
TEST(FrameUi, TabAfterThePathBarOnlySwitchesPanes) {
  UiRig rig(3);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  rig.app->path_bar_focus = Side::Left;
  for (int i = 0; i < 3; ++i) rig.frame();
  ASSERT_TRUE(io.WantTextInput);
  rig.keys({GLFW_KEY_ENTER}, false);  // the shown path, submitted as it is
  rig.frame();
  rig.keys({GLFW_KEY_TAB}, false);
  EXPECT_EQ(rig.app->active_side, Side::Right);
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_FALSE(io.WantTextInput) << "the path field took the keyboard again";
  const TabState& right = active_tab(pane(*rig.app, Side::Right));
  const std::size_t before = right.cursor;
  rig.keys({GLFW_KEY_DOWN}, false);
  EXPECT_EQ(right.cursor, before + 1);
}

// The bottom bar is filled with the theme's background, the bars above it with the surface.
// Until a folder's rows arrive from its worker the pane and the bottom bar say it is loading;
// neither ever shows the folder as empty meanwhile.
TEST(FrameUi, AFolderBeingListedShowsItsLoadingStateNeverACountOfZero) {
  UiRig rig;
  ScopedLang english(1);
  for (const char* name : {"home/big/a.txt", "home/big/b.txt", "home/big/c.txt"}) rig.fx.dir.write(name, "x");
  App& app = *rig.app;
  await_shown_rows(app);
  TabState& tab = active_tab_mut(pane(app, Side::Left));
  navigate_to(tab, rig.fx.dir.str() + "/home/big");
  ASSERT_TRUE(tab.loading);
  rig.frame();
  EXPECT_EQ(tab_counts_label(tab), "Loading\u2026");
  await_shown_rows(app);
  rig.frame();
  EXPECT_EQ(tab_counts_label(tab), "3 item(s) - 3 B");
}

// What the start-up bench waits for: both shown tabs' rows, drawn with an atlas holding every
// font and icon the frame asked for; a frame drawn with stand-in sizes does not count.
TEST(FrameUi, PanesShowRowsOnlyWithBothListingsInAndNothingAwaitedOfTheAtlas) {
  UiRig rig;
  App& app = *rig.app;
  EXPECT_FALSE(panes_show_rows(app)) << "no atlas built yet";
  int frames = 0;
  for (; frames < 6 && !panes_show_rows(app); ++frames) rig.frame();
  EXPECT_GE(frames, 2) << "the first frame asks for sizes its atlas was built without";
  EXPECT_TRUE(panes_show_rows(app));

  rig.fx.dir.mkdir("home/next");
  navigate_to(active_tab_mut(pane(app, Side::Right)), rig.fx.dir.str() + "/home/next");
  rig.frame();
  EXPECT_FALSE(panes_show_rows(app)) << "the right pane is loading";
  await_shown_rows(app);
  rig.frame();  // the rows drawn, with whatever they ask of the atlas
  rig.frame();
  EXPECT_TRUE(panes_show_rows(app));

  zoom_step(app, ZoomAction::In);
  EXPECT_FALSE(panes_show_rows(app)) << "the atlas of the new zoom is not built";
  rig.frame();
  rig.frame();
  EXPECT_TRUE(panes_show_rows(app));
}

TEST(FrameUi, TheBottomBarIsFilledWithTheBackgroundColour) {
  UiRig rig;
  rig.frame();
  const ThemeColors c = current_colors();
  ASSERT_NE(c.background.packed(), c.bar_background.packed());
  const auto fill = [](const char* window) {
    const ImGuiWindow* found = ImGui::FindWindowByName(window);
    return found && !found->DrawList->VtxBuffer.empty() ? found->DrawList->VtxBuffer[0].col : 0u;
  };
  EXPECT_EQ(fill("Keys###bottom_bar"), c.background.packed());
  EXPECT_EQ(fill("Toolbar###toolbar"), c.bar_background.packed());
}

TEST(FrameUi, TheSidebarsEdgeIsDraggedWithinItsRange) {
  UiRig rig;
  ImGuiIO& io = ImGui::GetIO();
  auto drag = [&](float from, float to) {
    io.MousePos = ImVec2(from, 400);
    rig.frame();
    io.MouseDown[0] = true;
    rig.frame();
    io.MousePos = ImVec2(to, 400);
    rig.frame();
    io.MouseDown[0] = false;
    rig.frame();
  };
  drag(221, 271);  // the sidebar is 224 wide: its edge is grabbed 3 points inside
  EXPECT_FLOAT_EQ(rig.app->panels.sidebar_width, 274);
  drag(271, 1000);
  EXPECT_FLOAT_EQ(rig.app->panels.sidebar_width, 480);
  drag(477, 0);
  EXPECT_FLOAT_EQ(rig.app->panels.sidebar_width, 180);
}

TEST(FrameUi, ThePalettesCommandOpensADialogWhoseConfirmationIsCarriedOut) {
  ScopedLang english(1);
  UiRig rig;
  open_palette(*rig.app);
  rig.frame();
  rig.frame();  // the palette's field takes the keyboard
  rig.keys({GLFW_KEY_ENTER}, false);  // the first row: New folder
  EXPECT_FALSE(rig.app->features.palette->state);
  ASSERT_TRUE(rig.app->dialog);
  ASSERT_TRUE(std::holds_alternative<Dialog::NewFolder>(rig.app->dialog->value));

  rig.frame();
  ImGui::GetIO().AddInputCharactersUTF8("made");
  rig.frame();
  rig.keys({GLFW_KEY_ENTER}, false);
  EXPECT_FALSE(rig.app->dialog);
  await_disk_tasks(*rig.app);
  EXPECT_TRUE(std::filesystem::is_directory(active_tab(pane(*rig.app, Side::Left)).path + "/made"));
}

TEST(FrameUi, TheNavigationToolbarsFileButtonsOpenTheirDialogs) {
  UiRig rig(3);
  rig.frame();
  // Across the left pane's navigation toolbar, below the tab bar.
  std::vector<HoverSpan> buttons;
  for (float y = 100; y < 140 && buttons.size() < 12; y += 4) buttons = sweep(ImVec2(236, y), ImVec2(700, y), 3, [&] { rig.frame(); });
  ASSERT_EQ(buttons.size(), 12u);  // back, forward, up and refresh come first, the connection last
  std::vector<std::size_t> opened;  // the Dialog alternative each click opened
  for (const HoverSpan& button : std::span(buttons).subspan(4, 7)) {
    rig.app->dialog.reset();
    pane(*rig.app, Side::Left).tabs[0].cursor = 1;  // a file, past ".."
    rig.click(button.centre());
    if (rig.app->dialog) opened.push_back(rig.app->dialog->value.index());
  }
  // New folder, new file, rename, delete (to the Recycle Bin), copy and move, refused with a
  // message (both panes show the same folder), then the chooser of the new ZIP.
  EXPECT_EQ(opened, (std::vector<std::size_t>{1, 2, 3, 4, 5, 5, 10}));
  ASSERT_TRUE(rig.app->dialog);
  EXPECT_EQ(std::get<Dialog::Chooser>(rig.app->dialog->value).purpose, Dialog::Chooser::Purpose::Compress);
  // The connection button opens the connection window for its pane.
  rig.app->dialog.reset();
  rig.app->active_side = Side::Right;
  rig.click(buttons[11].centre());
  ASSERT_TRUE(rig.app->features.connection->state);
  EXPECT_EQ(rig.app->features.connection->state->side, Side::Left);
  EXPECT_EQ(rig.app->active_side, Side::Left);
}

// The folder moves of the navigation toolbar reach their pane's tab through the App: Back and
// Forward step through its history, and the parent button goes up even with a filter typed,
// where Backspace would only take the filter's last letter.
TEST(FrameUi, TheNavigationToolbarsMovesReachTheirTab) {
  UiRig rig(1);
  rig.fx.dir.mkdir("home/sub");
  TabState& tab = active_tab_mut(pane(*rig.app, Side::Left));
  const std::string home = tab.path;
  navigate_to(tab, home + "/sub");
  rig.frame();
  std::vector<HoverSpan> buttons;
  for (float y = 100; y < 140 && buttons.size() < 12; y += 4) buttons = sweep(ImVec2(236, y), ImVec2(700, y), 3, [&] { rig.frame(); });
  ASSERT_EQ(buttons.size(), 12u);
  rig.click(buttons[0].centre());
  EXPECT_EQ(tab.path, home) << "back";
  rig.click(buttons[1].centre());
  EXPECT_EQ(tab.path, home + "/sub") << "forward";
  tab.filter = "zz";
  tab.filter_active = true;
  rig.click(buttons[2].centre());
  EXPECT_EQ(tab.path, home) << "parent";
}

// The details view asks the App's folder-size cache for every folder row it draws; the sizes
// arrive through the logic step and stay.
TEST(FrameUi, PanesShowFolderSizesAsTheirWorkersDeliver) {
  UiRig rig;
  rig.fx.dir.write("home/photos/a.jpg", std::string(1536, 'a'));
  rig.fx.dir.write("home/photos/deep/b.raw", std::string(512, 'b'));
  rig.fx.dir.write("home/docs/c.txt", "cc");
  rig.fx.dir.mkdir("home/empty");
  rig.fx.dir.write("home/loose.txt", std::string(99, 'l'));
  App& app = *rig.app;
  app.config.view_mode = ViewMode::List;
  for (TabState& tab : pane(app, Side::Left).tabs) list_again(tab);
  await_shown_rows(app);
  const std::string home = rig.fx.dir.str() + "/home";
  const std::map<std::string, std::uint64_t> expected{
      {home + "/photos", 2048}, {home + "/docs", 2}, {home + "/empty", 0}};
  rig.frame();
  // Three at once: with three folders all are asked in the first frame; files never are.
  EXPECT_EQ(app.folder_sizes.sizes.size(), 3u);
  EXPECT_FALSE(app.folder_sizes.sizes.contains(home + "/loose.txt"));
  wait_until([&] {
    frame_logic(app);
    rig.frame();
    return std::ranges::all_of(expected, [&](const auto& e) { return app.folder_sizes.sizes[e.first].has_value(); });
  });
  for (const auto& [path, size] : expected) EXPECT_EQ(app.folder_sizes.sizes[path], (FolderSize{size, true})) << path;
}

}  // namespace bl

namespace bl {

// Large icons ask for thumbnails of local files only: an archive row's path is not on disk.
TEST(FrameUi, LargeIconsAskThumbnailsOfLocalRowsOnly) {
  for (const bool in_archive : {false, true}) {
    SCOPED_TRACE(in_archive ? "archive tab" : "local tab");
    UiRig rig;
    rig.app->config.view_mode = ViewMode::LargeIcons;
    TabState& tab = active_tab_mut(pane(*rig.app, Side::Left));
    const std::string folder = in_archive ? "/ARCHIVE/1" : tab.path;
    if (in_archive) tab.location = ArchiveView{rig.fx.home + "/z.zip", "/ARCHIVE/1", {}};
    tab.entries = {PaneEntry{.name = "photo.jpg", .folder = std::make_shared<const std::string>(folder), .extension = "jpg", .size = 10}};
    tab.cursor = 0;
    rig.frame();
    EXPECT_EQ(rig.app->thumbnails.entries.empty(), in_archive);
  }
}

}  // namespace bl
