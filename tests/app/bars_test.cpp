// The application side of the toolbar, sidebar and bottom bar: what each click or request does
// to a real App and its saved configuration, and the bars reached through the frame UI step.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/bar_contents.h"
#include "app/features/palette.h"
#include "app/frame_ui.h"
#include "app_fixture.h"
#include "briskops/job.h"
#include "shown_rows.h"

namespace bl {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Counts the writes of config.json in its folder: every save renames a finished file over it.
class SaveCounter {
 public:
  // Only renames that land in the folder are watched, so writing the temporary file itself adds
  // nothing. The folder is created first because inotify can watch only what exists, and a save
  // made before this constructor runs is never counted.
  explicit SaveCounter(const fs::path& config_file) {
    fs::create_directories(config_file.parent_path());
    // Non-blocking, so that the read in count() fails at once when no event is waiting and ends
    // its loop; a blocking descriptor would hang every case that expects no save.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, config_file.parent_path().c_str(), IN_MOVED_TO);
    name_ = config_file.filename().string();
  }
  ~SaveCounter() { ::close(fd_); }
  SaveCounter(const SaveCounter&) = delete;
  SaveCounter& operator=(const SaveCounter&) = delete;

  // Drains the waiting events into a running total, so a second call returns all saves since
  // construction and not those since the last call. A test that expects 0, 0 and then 1 has seen
  // one save.
  int count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        // Events are packed one after the other with a variable length: the fixed header, then len
        // bytes holding the zero-terminated name and its padding. The step below must add both
        // parts, or the next header would be read from the middle of a name.
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return count_;
  }

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

// Both language bytes, put back at the end of the scope.
struct ScopedLanguageBytes {
  // Both bytes are read when the object is created, so it has to be declared before anything
  // changes a language. They are globals of the whole process, and without the restore a toggle
  // here would change the texts that later tests compare.
  std::uint8_t ui = UI_LANG.load(), ops = OPS_LANG.load();
  ~ScopedLanguageBytes() {
    UI_LANG = ui;
    OPS_LANG = ops;
  }
};

// The counter is attached after the App is made, so a save during start-up would not be counted.
// The About window is switched off so that a test begins without a dialog.
struct BarsFixture {
  AppFixture fx;
  std::optional<App> app;
  std::optional<SaveCounter> saves;

  BarsFixture() {
    AppConfig config = fx.config();
    config.hide_about_on_startup = true;
    app = fx.make(config);
    saves.emplace(fx.config_file());
  }
};

}  // namespace

// Each row runs on a fresh fixture: before sets the state up, the click is applied, the writes are
// counted, and check gets both the live App and the configuration read back from disk. Because
// before runs with the counter already attached, it must not save anything itself.
TEST(ToolbarClicks, EachActsOnTheAppAndSavesWhatIsRemembered) {
  using C = CommandId;
  ScopedLanguageBytes bytes;
  struct Case {
    CommandId click;
    int saves;
    std::function<void(App&)> before;
    std::function<void(const App&, const AppConfig& saved)> check;
  } cases[] = {
      {C::ToggleTheme, 1, {},
       [](const App& app, const AppConfig& saved) {
         EXPECT_EQ(app.config.theme, Theme::Light);
         EXPECT_FALSE(style_is_dark()) << "restyled at once";
         EXPECT_EQ(saved.theme, Theme::Light);
       }},
      {C::ToggleLanguage, 1, [](App&) { UI_LANG = OPS_LANG = 0; },
       [](const App& app, const AppConfig& saved) {
         EXPECT_EQ(app.config.lang, Language::En);
         EXPECT_EQ(UI_LANG.load(), 1);
         EXPECT_EQ(OPS_LANG.load(), 1);
         EXPECT_EQ(saved.lang, Language::En);
       }},
      {C::ToggleLanguage, 1, [](App& app) { app.config.lang = Language::En, UI_LANG = OPS_LANG = 1; },
       [](const App& app, const AppConfig& saved) {
         EXPECT_EQ(app.config.lang, Language::Fr);
         EXPECT_EQ(UI_LANG.load(), 0);
         EXPECT_EQ(OPS_LANG.load(), 0);
         EXPECT_EQ(saved.lang, Language::Fr);
       }},
      {C::ViewLargeIcons, 1, {},
       [](const App&, const AppConfig& saved) { EXPECT_EQ(saved.view_mode, ViewMode::LargeIcons); }},
      {C::ViewIcons, 1, {}, [](const App&, const AppConfig& saved) { EXPECT_EQ(saved.view_mode, ViewMode::Icons); }},
      // The button already on sets the same mode and writes again.
      {C::ViewList, 1, {}, [](const App&, const AppConfig& saved) { EXPECT_EQ(saved.view_mode, ViewMode::List); }},
      {C::ToggleVerify, 1, {}, [](const App&, const AppConfig& saved) { EXPECT_TRUE(saved.verify_after_copy); }},
      {C::ToggleSidebar, 0, {}, [](const App& app, const AppConfig&) { EXPECT_FALSE(app.panels.show_sidebar); }},
      {C::ShowShortcuts, 0, [](App& app) { app.dialog = Dialog{Dialog::Rename{"/x/a", "b", Side::Left}}; },
       [](const App& app, const AppConfig&) {
         ASSERT_TRUE(app.dialog);
         EXPECT_TRUE(std::holds_alternative<Dialog::KeyboardShortcuts>(app.dialog->value));
       }},
      {C::OpenPalette, 0,
       [](App& app) {
         // A query and a selection are left over on purpose: opening the palette has to start from
         // an empty query and row 0, not resume the earlier state.
         app.features.palette->state.emplace().query = "typed";
         app.features.palette->state->selected = 4;
       },
       [](const App& app, const AppConfig&) {
         ASSERT_TRUE(app.features.palette->state);
         EXPECT_EQ(app.features.palette->state->query, "");
         EXPECT_EQ(app.features.palette->state->selected, 0u);
       }},
  };
  for (const Case& c : cases) {
    // A failure inside a check lambda points at the table, so the trace adds the command's number.
    // The two language rows share one number and are told apart by the values they report.
    SCOPED_TRACE(static_cast<int>(c.click));
    BarsFixture f;
    // Rows written with {} hold an empty std::function, and calling one of those would throw.
    if (c.before) c.before(*f.app);
    apply_toolbar_click(*f.app, c.click);
    EXPECT_EQ(f.saves->count(), c.saves);
    c.check(*f.app, f.fx.saved_config());
  }
}

TEST(ToolbarClicks, HiddenFilesRelistEveryTabOfBothPanesAndSaveOnce) {
  BarsFixture f;
  // The leading dot makes the file hidden, so a row for it shows that the tab was listed again
  // under the new setting.
  f.fx.dir.write("home/.secret", "");
  new_tab(pane(*f.app, Side::Left));
  new_tab(pane(*f.app, Side::Right));
  pane(*f.app, Side::Left).active = 0;  // the other tab of the left pane is not shown
  apply_toolbar_click(*f.app, CommandId::ToggleHidden);
  // One write for the whole click, however many tabs have to be listed again.
  EXPECT_EQ(f.saves->count(), 1);
  EXPECT_TRUE(f.fx.saved_config().show_hidden);
  // The shown tabs are listed on workers; the others when they are next shown.
  await_every_tab(*f.app);
  for (const Pane& pane : f.app->panes)
    for (const TabState& tab : pane.tabs) {
      const auto names = row_names(tab);
      EXPECT_NE(std::ranges::find(names, ".secret"), names.end()) << tab.path;
    }
}

TEST(SidebarActions, NavigateTheActiveTabAndRemoveOnlyAnIndexStillListed) {
  BarsFixture f;
  App& app = *f.app;
  const std::string sub = f.fx.dir.mkdir("home/sub").string();
  // The right side is made active so that a navigation wrongly tied to the left pane would show up
  // in the two path checks below.
  app.active_side = Side::Right;
  apply_sidebar_action(app, SidebarAction{SidebarAction::Navigate{sub}});
  EXPECT_EQ(active_tab(pane(app, Side::Right)).path, sub);
  EXPECT_NE(active_tab(pane(app, Side::Left)).path, sub);
  EXPECT_EQ(f.saves->count(), 0);

  app.config.favorites = {"/a", "/b", "/c"};
  // With three favourites, index 3 is the first one past the end: the list stays as it is and
  // nothing is written. Index 1 below removes "/b" and costs one save.
  apply_sidebar_action(app, SidebarAction{SidebarAction::RemoveFavorite{3}});
  EXPECT_EQ(app.config.favorites, (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_EQ(f.saves->count(), 0);
  apply_sidebar_action(app, SidebarAction{SidebarAction::RemoveFavorite{1}});
  EXPECT_EQ(app.config.favorites, (std::vector<std::string>{"/a", "/c"}));
  EXPECT_EQ(f.saves->count(), 1);
  EXPECT_EQ(f.fx.saved_config().favorites, app.config.favorites);
}

TEST(BottomBarInput, TheActiveTabAndAStatusYoungerThanThreeSeconds) {
  BarsFixture f;
  App& app = *f.app;
  new_tab(pane(app, Side::Right));
  app.active_side = Side::Right;
  // Addresses are compared, not contents: the input refers to the App's own tab, so it must not
  // outlive that tab.
  EXPECT_EQ(&bottom_bar_input(app).tab, &active_tab(pane(app, Side::Right)));
  EXPECT_FALSE(bottom_bar_input(app).status);
  set_status_message(app, "Layout saved.");
  // The clock is moved by hand, so the limit is tested exactly: at 2900 ms the status is still
  // there, and at 3000 ms it is already gone.
  f.fx.clock.advance(milliseconds(2900));
  EXPECT_EQ(bottom_bar_input(app).status, "Layout saved.");
  f.fx.clock.advance(milliseconds(100));
  EXPECT_FALSE(bottom_bar_input(app).status);
}

// A step is 0.1 and the scale stays within 0.5 and 2.0. At either end a further step changes
// nothing and does not save, while 1.0 to 1.1 costs one write.
TEST(ZoomRequests, RunTheZoomStep) {
  struct Case {
    float scale;
    ZoomRequest request;
    float want;
    int saves;
  } cases[] = {
      {1.0f, ZoomRequest::In, 1.1f, 1}, {1.0f, ZoomRequest::Out, 0.9f, 1}, {1.5f, ZoomRequest::Reset, 1.0f, 1},
      {2.0f, ZoomRequest::In, 2.0f, 0}, {0.5f, ZoomRequest::Out, 0.5f, 0},
  };
  for (const Case& c : cases) {
    BarsFixture f;
    f.app->config.scale = c.scale;
    apply_zoom_request(*f.app, c.request);
    EXPECT_FLOAT_EQ(f.app->config.scale, c.want) << c.scale;
    EXPECT_EQ(f.saves->count(), c.saves) << c.scale;
  }
}

namespace {

// Hands out the ids 1, 2, 3 and so on without any graphics device; nothing is allocated, so
// destroy has nothing to release.
struct CountingTextures : TextureFactory {
  std::uintptr_t next = 1;
  Texture create_rgba(std::span<const unsigned char>, int width, int height) override { return {next++, width, height}; }
  void destroy(const Texture&) override {}
};

// Real frames of the frame UI step on a 1280 x 800 display.
struct FrameRig : BarsFixture {
  CountingTextures textures;
  FrameRig() {
    // Set before the first frame, since that frame already makes the toolbar icon through this
    // factory.
    app->context.textures = &textures;
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file ImGui neither loads nor stores window positions, so the fixed click
    // positions do not depend on an earlier run.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    frame();
  }
  void frame() {
    // Fonts are prepared before NewFrame because ImGui locks its font atlas until the frame ends.
    prepare_fonts(*app);
    ImGui::NewFrame();
    frame_ui(*app);
    ImGui::Render();
  }
  // A layout frame, a press frame and a release frame.
  void click(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    // ImGui finds the hovered window from the layout of the frame before, and a button by default
    // acts on release, so the mouse first has to rest in place with the button up.
    for (const bool down : {false, true, false}) {
      ImGui::GetIO().MouseDown[0] = down;
      frame();
    }
  }
};

}  // namespace

TEST(BarsInTheFrame, ToolbarBottomBarAndSidebarAreWired) {
  FrameRig rig;
  App& app = *rig.app;
  ASSERT_TRUE(app.chrome.toolbar_icon) << "made at the first frame";
  EXPECT_EQ(app.chrome.toolbar_icon->width, 32);

  // Right margin of 10 points plus half of a 24-point button, at half the 38-point bar height. The
  // theme button's centre lies one button and a 2-point gap further left: 10 + 24 + 2 + 12 = 48
  // points from the edge.
  rig.click(ImVec2(1280 - pt(10) - pt(12), pt(38) / 2));  // the rightmost toolbar button
  ASSERT_TRUE(app.dialog);
  EXPECT_TRUE(std::holds_alternative<Dialog::KeyboardShortcuts>(app.dialog->value));
  app.dialog.reset();
  // The theme button, next to it: the style changes in the middle of the frame.
  rig.click(ImVec2(1280 - pt(10) - pt(24 + 2 + 12), pt(38) / 2));
  EXPECT_EQ(app.config.theme, Theme::Light);
  EXPECT_FALSE(style_is_dark());

  rig.click(ImVec2(1280 - pt(6) - pt(10), 800 - pt(26) / 2));  // zoom in, the rightmost of the bottom bar
  EXPECT_FLOAT_EQ(app.config.scale, 1.1f);
  // The scale goes back to 1 and a frame is drawn before more positions are worked out, so that
  // the sidebar is laid out at the size the clicks below assume.
  app.config.scale = 1.0f;
  zoom_step(app, ZoomAction::ActualSize);
  rig.frame();

  // The home folder is the first favourite: a click on it, from elsewhere, goes back home.
  const std::string home = active_tab(pane(app, Side::Left)).path;
  const std::string sub = rig.fx.dir.mkdir("home/sub").string();
  navigate_to(active_tab_mut(pane(app, Side::Left)), sub);
  const float top = pt(38) + pt(30);
  // The favourite's exact row is not assumed: clicks go down in steps of 4 pixels until one of
  // them leaves sub. If none hits, the path is still sub and the last check fails.
  for (float y = top; y < top + pt(120) && active_tab(pane(app, Side::Left)).path == sub; y += 4) rig.click(ImVec2(pt(100), y));
  EXPECT_EQ(active_tab(pane(app, Side::Left)).path, home);
}

}  // namespace bl
