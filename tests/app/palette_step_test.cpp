/*
 * Checks the command palette in two ways: by handing commands straight to run_palette_command, and
 * by drawing palette_step in an ImGui harness and pressing keys. Both run on a PaletteFixture, an
 * App over a real temporary folder tree whose services either record their calls or are the
 * program's own. In the key tests the palette is opened first and given frames to take the
 * keyboard; only then is text typed and a row run. The results are read from the App's state, from
 * the recorded calls and, for settings, from the saved file.
 */
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/features/palette.h"
// The harness's Rect and core/host.h's Rect share a name; rename the harness's here.
#define Rect HarnessRect
#include "support/imgui_harness.h"
#undef Rect
#include "support/temp_dir.h"
#include "fake_host.h"
#include "shown_rows.h"

namespace bl {

namespace {

// UI_LANG is shared by the whole program, so the value found at construction is put back when the
// guard goes; the expected English texts then hold whatever ran before.
struct Lang {
  explicit Lang(std::uint8_t lang) : saved(UI_LANG.load()) { UI_LANG = lang; }
  ~Lang() { UI_LANG = saved; }
  std::uint8_t saved;
};

enum class Services { Faked, Own };

// An App on two real folders, its configuration saved in the temp folder, with fake services
// that record what was handed over and whether the palette was still open at that moment, or
// with the program's own.
struct PaletteFixture {
  TempDir dir;
  // Declared before app, which keeps a pointer to it: members are destroyed in reverse order, so
  // the host outlives the App.
  FakeHost host;
  App app;
  std::vector<std::string> calls;
  // Grows in step with calls: element i was taken during calls[i].
  std::vector<bool> palette_open_at_call;
  // Read through the fixture at each call of the recent_folders fake, so a test can fill it after
  // construction.
  std::vector<std::string> recent;
  Lang english{1};

  explicit PaletteFixture(Services services = Services::Faked) {
    dir.mkdir("left/sub");
    dir.mkdir("right");
    dir.mkdir("config");
    app.context.store.folders =
        UserFolders{dir.str(), dir.str() + "/config", dir.str() + "/data", dir.str() + "/cache", std::nullopt};
    app.context.host = &host;
    app.panes = {new_pane(dir.str() + "/left"), new_pane(dir.str() + "/right")};
    await_shown_rows(app);
    fit_session_slots(app.config);
    // With the program's own services nothing below is installed: calls stays empty and recent is
    // never asked for.
    if (services == Services::Own) return;
    // Each fake keeps its own copy of this lambda, which outlives the constructor but still points
    // at the fixture, so a fixture must stay where it was built.
    auto record = [this](std::string what) {
      calls.push_back(std::move(what));
      palette_open_at_call.push_back(app.features.palette->state.has_value());
    };
    app.context.show_status = [record](App&, std::string text) { record("status " + text); };
    // The action is recorded as its enum number, so the dispatch table expects "zoom 0", "zoom 1"
    // and "zoom 2"; reordering ZoomAction would change them.
    app.context.step_zoom = [record](App&, ZoomAction action) { record("zoom " + std::to_string(int(action))); };
    app.context.undo_last = [record](App&) { record("undo"); };
    app.context.active_session_slot = [](const AppConfig& config) -> std::optional<std::size_t> {
      // Slots are zero-based and end at 8: a saved 8 is returned as it is, while 9 or more counts
      // as no active session.
      if (!config.active_session || *config.active_session >= 9) return std::nullopt;
      return static_cast<std::size_t>(*config.active_session);
    };
    // Only records, leaving config.sessions untouched, and reports success so that the command
    // goes on to its "Layout saved." status.
    app.context.save_layout = [record](App&, std::size_t slot, std::string name) {
      record("save " + std::to_string(slot) + " " + name);
      return Status{};
    };
    app.context.recent_folders = [this](const App&) { return recent; };
  }
  std::string left() const { return dir.str() + "/left"; }

  // Opens the palette, lets its field take the keyboard, then types `text`.
  ImguiHarness::Body open_and_type(ImguiHarness& ui, std::string_view text) {
    // The returned body captures the fixture and is reused for later key presses, so the fixture
    // has to outlive it. Empty text leaves the list unfiltered.
    open_palette(app);
    ImguiHarness::Body body = [this] { palette_step(app); };
    ui.frames(2, body);
    if (!text.empty()) ui.type_text(text, body);
    return body;
  }
};

}  // namespace

TEST(PaletteCommands, DispatchTable) {
  using K = CommandId;
  struct Case {
    PaletteCommand command;
    std::function<void(PaletteFixture&)> check;
  };
  const Case cases[] = {
      {plain_command(K::ToggleSidebar), [](PaletteFixture& f) { EXPECT_FALSE(f.app.panels.show_sidebar); }},
      {plain_command(K::ShowJournal), [](PaletteFixture& f) { EXPECT_TRUE(f.app.panels.show_journal); }},
      {plain_command(K::ShowShortcuts),
       [](PaletteFixture& f) {
         // A failed ASSERT leaves just this lambda, which is enough to keep the next line from
         // reading an empty dialog.
         ASSERT_TRUE(f.app.dialog);
         EXPECT_TRUE(std::holds_alternative<Dialog::KeyboardShortcuts>(f.app.dialog->value));
       }},
      {plain_command(K::NewTab), [](PaletteFixture& f) { EXPECT_EQ(pane(f.app, Side::Left).tabs.size(), 2u); }},
      {plain_command(K::TogglePin), [](PaletteFixture& f) { EXPECT_TRUE(pane(f.app, Side::Left).tabs[0].pinned); }},
      {go_to_command(""),  // replaced below by the sub folder
       [](PaletteFixture& f) { EXPECT_EQ(pane(f.app, Side::Left).tabs[0].path, f.left() + "/sub"); }},
      {select_tab_command(Side::Right, 0), [](PaletteFixture& f) { EXPECT_EQ(f.app.active_side, Side::Right); }},
      {plain_command(K::Undo), [](PaletteFixture& f) { EXPECT_EQ(f.calls, std::vector<std::string>{"undo"}); }},
      {plain_command(K::ZoomIn), [](PaletteFixture& f) { EXPECT_EQ(f.calls, std::vector<std::string>{"zoom 0"}); }},
      {plain_command(K::ZoomOut), [](PaletteFixture& f) { EXPECT_EQ(f.calls, std::vector<std::string>{"zoom 1"}); }},
      {plain_command(K::ZoomReset), [](PaletteFixture& f) { EXPECT_EQ(f.calls, std::vector<std::string>{"zoom 2"}); }},
      {plain_command(K::Search), [](PaletteFixture& f) { EXPECT_TRUE(f.calls.empty()); }},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case: the zoom and undo rows compare the whole of calls with one
    // element, and the tab rows count from a single tab.
    PaletteFixture f;
    PaletteCommand command = c.command;
    // The sub folder lies in this case's own temporary directory, so its path is unknown while the
    // table is built.
    if (command.kind == K::GoTo) command.path = f.left() + "/sub";
    run_palette_command(f.app, command);
    SCOPED_TRACE(int(command.kind));
    c.check(f);
  }
}

TEST(PaletteCommands, ToggleHiddenReloadsEveryTabAndSaves) {
  PaletteFixture f;
  // Written after the fixture listed the folder, so the first tab can show it only if the command
  // reloads that tab.
  f.dir.write("left/.secret", "");
  new_tab(pane(f.app, Side::Left));
  run_palette_command(f.app, plain_command(CommandId::ToggleHidden));
  EXPECT_TRUE(f.app.config.show_hidden);
  await_every_tab(f.app);
  for (const TabState& tab : pane(f.app, Side::Left).tabs)
    EXPECT_TRUE(std::ranges::any_of(tab.entries, [](const PaneEntry& e) { return e.name == ".secret"; }));
  const std::optional<std::string> saved = config_path(f.app.context.store.folders);
  ASSERT_TRUE(saved);
  // Matches the exact text, including the one space after the colon, so a change in how the JSON
  // is laid out fails here too.
  EXPECT_NE(read_file(*saved).find("\"show_hidden\": true"), std::string::npos) << read_file(*saved);
}

TEST(PaletteCommands, SaveLayoutNamesAFreeSlotAfterItsNumber) {
  PaletteFixture none;
  run_palette_command(none.app, plain_command(CommandId::SaveLayout));
  ASSERT_EQ(none.calls.size(), 1u);
  EXPECT_TRUE(none.calls[0].starts_with("status No active session"));

  PaletteFixture free;
  free.app.config.active_session = 2;
  run_palette_command(free.app, plain_command(CommandId::SaveLayout));
  // The slot is zero-based but the default name counts from one: slot 2 is saved as "Session 3". A
  // slot that already has a name, as below, keeps it.
  EXPECT_EQ(free.calls, (std::vector<std::string>{"save 2 Session 3", "status Layout saved."}));

  PaletteFixture named;
  named.app.config.active_session = 1;
  TabSession work;
  work.name = "Work";
  named.app.config.sessions[1] = work;
  run_palette_command(named.app, plain_command(CommandId::SaveLayout));
  EXPECT_EQ(named.calls.front(), "save 1 Work");
}

namespace {

// Holds keys down for one frame together, then releases them in another.
void press_together(ImguiHarness& ui, std::initializer_list<int> keys, const ImguiHarness::Body& body) {
  ImGuiIO& io = ImGui::GetIO();
  // Setting the keys directly before a single frame makes them go down in the same frame, which
  // pressing them one after another would not.
  for (int key : keys) io.KeysDown[key] = true;
  ui.frame(body);
  for (int key : keys) io.KeysDown[key] = false;
  ui.frame(body);
}

}  // namespace

TEST(PaletteStep, ArrowsMoveTheHighlightWithinTheRows) {
  PaletteFixture f;
  ImguiHarness ui;
  const auto body = f.open_and_type(ui, "");
  ui.press_key(GLFW_KEY_DOWN, {}, body);
  ui.press_key(GLFW_KEY_DOWN, {}, body);
  EXPECT_EQ(f.app.features.palette->state->selected, 2u);
  ui.press_key(GLFW_KEY_UP, {}, body);
  ui.press_key(GLFW_KEY_UP, {}, body);
  // One press more than needed: from 2 the highlight goes to 1, then 0, and stays there instead of
  // wrapping to the last row.
  ui.press_key(GLFW_KEY_UP, {}, body);
  EXPECT_EQ(f.app.features.palette->state->selected, 0u);
  // A query leaving two rows pulls the highlight back onto the last of them.
  f.app.features.palette->state->selected = 7;
  ui.type_text("zoom", body);
  ui.frame(body);
  EXPECT_EQ(f.app.features.palette->state->query, "zoom");
  EXPECT_EQ(f.app.features.palette->state->selected, 1u);
  ui.press_key(GLFW_KEY_DOWN, {}, body);
  EXPECT_EQ(f.app.features.palette->state->selected, 1u);
}

TEST(PaletteStep, EnterClosesThePaletteBeforeTheCommandRuns) {
  PaletteFixture f;
  ImguiHarness ui;
  const auto body = f.open_and_type(ui, "undo");
  ui.press_key(GLFW_KEY_ENTER, {}, body);
  EXPECT_FALSE(f.app.features.palette->state);
  EXPECT_EQ(f.calls, std::vector<std::string>{"undo"});
  // The state was sampled while undo was being called; the check after the key press alone could
  // not tell whether the palette closed before or after the command.
  EXPECT_EQ(f.palette_open_at_call, std::vector<bool>{false});
}

TEST(PaletteStep, EscapeWithEnterInOneFrameClosesWithoutRunning) {
  PaletteFixture f;
  ImguiHarness ui;
  const auto body = f.open_and_type(ui, "sidebar");
  press_together(ui, {GLFW_KEY_ESCAPE, GLFW_KEY_ENTER}, body);
  EXPECT_FALSE(f.app.features.palette->state);
  // Enter on this query would have hidden the sidebar. That command goes through no recording
  // fake, so the empty calls alone would not prove it was skipped.
  EXPECT_TRUE(f.app.panels.show_sidebar);
  EXPECT_TRUE(f.calls.empty());
}

TEST(PaletteStep, RecentFoldersAreOfferedAndGoToNavigates) {
  PaletteFixture f;
  f.recent = {f.left() + "/sub"};
  ImguiHarness ui;
  const auto body = f.open_and_type(ui, "sub");
  ui.press_key(GLFW_KEY_ENTER, {}, body);
  EXPECT_EQ(pane(f.app, Side::Left).tabs[0].path, f.left() + "/sub");
}

TEST(PaletteCommands, TheApplicationsOwnServicesAreWired) {
  PaletteFixture f(Services::Own);
  run_palette_command(f.app, plain_command(CommandId::Undo));
  ASSERT_TRUE(f.app.status);  // nothing to undo, said in the status line
  f.app.config.active_session = 0;
  run_palette_command(f.app, plain_command(CommandId::SaveLayout));
  // Here the real save fills the slot, which the recording fake never does.
  ASSERT_TRUE(f.app.config.sessions[0]);
  EXPECT_EQ(f.app.config.sessions[0]->name, "Session 1");
  EXPECT_EQ(f.app.status->text, "Layout saved.");
}

TEST(PaletteCommands, PaneCommandsReachThePaneActions) {
  using K = CommandId;
  PaletteFixture f;
  pane(f.app, Side::Left).tabs[0].cursor = 1;  // "sub", past the ".." row
  struct Case {
    K kind;
    // Follows the order in which the alternatives are declared, so inserting one before these
    // shifts the numbers.
    std::size_t dialog_index;  // Dialog::value's alternative
  };
  for (const Case c : {Case{K::NewFolder, 1}, Case{K::NewFile, 2}, Case{K::Rename, 3}, Case{K::DeletePermanently, 4}}) {
    // Cleared each round, so a dialog found afterwards comes from this round's command and not the
    // one before.
    f.app.dialog.reset();
    run_palette_command(f.app, plain_command(c.kind));
    ASSERT_TRUE(f.app.dialog) << int(c.kind);
    EXPECT_EQ(f.app.dialog->value.index(), c.dialog_index) << int(c.kind);
  }
  // The loop ends on DeletePermanently, so its dialog is the one still open.
  EXPECT_TRUE(std::get<Dialog::DeleteConfirm>(f.app.dialog->value).permanent);

  new_tab(pane(f.app, Side::Left));
  run_palette_command(f.app, plain_command(K::CloseTab));
  EXPECT_EQ(pane(f.app, Side::Left).tabs.size(), 1u);
}

}  // namespace bl
