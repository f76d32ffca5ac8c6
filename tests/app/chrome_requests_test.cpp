// What the sessions bar, the item menu and the About window change in the App: the requests
// applied as plain calls, then a few clicks through the real frame step.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "app/context_actions.h"
#include "app/copy_paste.h"
#include "app/file_ops.h"
#include "app/frame_ui.h"
#include "app/session_bar_requests.h"
#include "app_fixture.h"
#include "shown_rows.h"
#include "support/hover_probe.h"
#include "support/select_rows.h"

namespace bl {

namespace {

namespace fs = std::filesystem;

// The default time is a fixed one in the past, so a test can tell that a slot was saved anew by
// seeing this text replaced.
TabSession session(std::string name, std::string saved_at = "01/01/2020 00:00") {
  TabSession s;
  s.name = std::move(name);
  s.saved_at = std::move(saved_at);
  return s;
}

// Null means either no dialog or one of another kind. The pointer leads into app.dialog, so it has
// to be fetched again after any step that replaces or closes the dialog.
template <class T>
const T* open_dialog(const App& app) {
  return app.dialog ? std::get_if<T>(&app.dialog->value) : nullptr;
}

// ---- the sessions bar's requests

TEST(SessionBarRequests, RenameProposesTheSlotsNameAndConfirmingChangesOnlyTheName) {
  AppFixture f;
  App app = f.make();
  app.config.sessions[2] = session("Work");
  // The active session is deliberately not the renamed one, which lets the test notice a rename
  // that also switches sessions.
  app.config.active_session = 5;
  app.config.sessions[5] = session("Other");
  const TabSession before = *app.config.sessions[2];

  // Slot 2 is taken, 3 is free and 12 lies beyond the nine slots. The last two propose an empty
  // name, and the dialog keeps the index it was given without clamping it.
  for (const auto& [slot, name] : {std::pair<std::size_t, std::string>{2, "Work"}, {3, ""}, {12, ""}}) {
    apply_session_bar_requests(app, {.rename = slot});
    const auto* dialog = open_dialog<Dialog::SessionName>(app);
    ASSERT_NE(dialog, nullptr) << slot;
    EXPECT_EQ(dialog->name, name);
    EXPECT_EQ(dialog->index, slot);
    EXPECT_FALSE(dialog->is_new);
  }

  // Both ends are trimmed, and the trailing character is a no-break space, which a trim limited to
  // ASCII blanks would leave in the name.
  apply_file_op(app, {FileOpRequest::SaveSession{"  Home\u00a0", 2, false}});
  // The whole session is compared, so a rename that also touched the layout or the time would fail
  // here.
  TabSession expected = before;
  expected.name = "Home";
  EXPECT_EQ(app.config.sessions[2], expected) << "layout and saved_at kept";
  EXPECT_EQ(app.config.active_session, 5u);
  EXPECT_EQ(f.saved_config().sessions[2]->name, "Home");

  apply_file_op(app, {FileOpRequest::SaveSession{"Ghost", 3, false}});
  EXPECT_FALSE(app.config.sessions[3]) << "renaming a free slot leaves it free";
}

TEST(SessionBarRequests, DeleteFreesTheSlotAndForgetsTheActiveSessionOnlyWhenItWasThatOne) {
  // Slot 2 is the active one, so removing it leaves none active; removing 4 or the nonexistent 15
  // keeps 2.
  struct Case {
    std::size_t remove;
    std::optional<std::uint64_t> active_after;
  } cases[] = {{2, std::nullopt}, {4, 2}, {15, 2}};
  for (const Case& c : cases) {
    AppFixture f;
    App app = f.make();
    app.config.sessions[2] = session("Work");
    app.config.sessions[4] = session("Photos");
    app.config.active_session = 2;
    apply_session_bar_requests(app, {.remove = c.remove});
    // The range test comes first so that slot 15 is never used as an index into the nine slots.
    EXPECT_TRUE(c.remove >= 9 || !app.config.sessions[c.remove]) << c.remove;
    EXPECT_EQ(app.config.active_session, c.active_after) << c.remove;
    // A deleted slot is emptied, not erased: the list keeps its nine places, and an active index
    // that points at a later slot stays right.
    EXPECT_EQ(app.config.sessions.size(), 9u);
    // Written in every case, a slot beyond the list included.
    ASSERT_TRUE(fs::exists(f.config_file())) << c.remove;
    EXPECT_EQ(f.saved_config().active_session, c.active_after);
  }
}

TEST(SessionBarRequests, SaveLayoutOverwritesTheActiveSessionUnderItsName) {
  // English is fixed because the status and the default name are compared as text.
  ScopedLang english(1);
  AppFixture f;
  App app = f.make();
  apply_session_bar_requests(app, {.save = true});
  EXPECT_FALSE(app.status) << "no active session: nothing at all";
  EXPECT_FALSE(fs::exists(f.config_file()));

  f.dir.mkdir("home/Trip");
  app.config.sessions[3] = session("Trip");
  app.config.active_session = 3;
  // The tab is moved after the session was set up, so finding this path in the slot shows that the
  // current layout was stored.
  navigate_to(active_tab_mut(pane(app, Side::Left)), f.home + "/Trip");
  apply_session_bar_requests(app, {.save = true});
  ASSERT_TRUE(app.config.sessions[3]);
  EXPECT_EQ(app.config.sessions[3]->name, "Trip");
  EXPECT_NE(app.config.sessions[3]->saved_at, "01/01/2020 00:00");
  EXPECT_EQ(app.config.sessions[3]->left.tabs.at(0).path, f.home + "/Trip");
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->text, "Layout saved.");

  // The active slot was freed by hand: the layout goes back into it under the default name.
  app.config.sessions[3].reset();
  apply_session_bar_requests(app, {.save = true});
  ASSERT_TRUE(app.config.sessions[3]);
  // Slots count from 0 but default names from 1, so slot 3 becomes "Session 4".
  EXPECT_EQ(app.config.sessions[3]->name, "Session 4");
}

TEST(SessionBarRequests, OpenLoadsTheSlotAndALaterDialogReplacesAnEarlierOne) {
  AppFixture f;
  App app = f.make();
  f.dir.mkdir("home/Docs");
  TabSession docs = session("Docs");
  docs.left.tabs = {TabSnapshot{f.home + "/Docs"}};
  docs.right.tabs = {TabSnapshot{f.home}};
  app.config.sessions[1] = docs;
  app.config.sessions[6] = session("Six");

  // Three requests in one call: the slot is loaded first, then each of the other two opens a name
  // dialog in the one place the App has for it, so the last one applied remains.
  apply_session_bar_requests(app, {.open = 1, .create = true, .rename = 6});
  EXPECT_EQ(app.config.active_session, 1u);
  EXPECT_EQ(active_tab(pane(app, Side::Left)).path, f.home + "/Docs");
  const auto* dialog = open_dialog<Dialog::SessionName>(app);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->is_new) << "the rename, applied after the new session, wins";
  EXPECT_EQ(dialog->name, "Six");

  apply_session_bar_requests(app, {.create = true});
  dialog = open_dialog<Dialog::SessionName>(app);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->is_new);
  // Slots 1 and 6 are taken, so the proposal is the first free one: index 0, named "Session 1".
  EXPECT_EQ(dialog->name, "Session 1");
  EXPECT_EQ(dialog->index, 0u);
}

// ---- the item menu's actions

struct ActionRig {
  AppFixture f;
  App app;
  // The comma expression writes the files before the App is made, so that its first listing
  // already holds them. The fixture must stay declared before the App for this to work. The reset
  // closes the About window, which opens at start by default.
  ActionRig() : app((f.dir.write("home/a.txt", "12345"), f.dir.mkdir("home/Docs"), f.make())) { app.dialog.reset(); }
  TabState& tab() { return active_tab_mut(pane(app, Side::Right)); }
  std::size_t row(const std::string& name) {
    const auto& entries = tab().entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return i;
    // Marks the test as failed but lets it run on with row 0, so the checks that follow may report
    // further failures of the same cause.
    ADD_FAILURE() << name;
    return 0;
  }
  std::optional<OpenRequest> run(const std::string& name, ContextAction action) {
    return run_context_action(app, Side::Right, {row(name), action});
  }
};

TEST(ContextActions, RenameDeleteAndPropertiesOpenTheirDialogsForTheClickedEntryAlone) {
  ActionRig r;
  const std::string file = r.f.home + "/a.txt";
  select_paths(r.tab(), {file, r.f.home + "/Docs"});  // a wider selection changes nothing

  // An empty result means that the action was dealt with inside the App; an Open is instead handed
  // back to the caller.
  EXPECT_FALSE(r.run("a.txt", ContextAction::Rename));
  const auto* rename = open_dialog<Dialog::Rename>(r.app);
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->path, file);
  EXPECT_EQ(rename->new_name, "a.txt");
  EXPECT_EQ(rename->side, Side::Right);

  r.run("a.txt", ContextAction::Delete);
  const auto* confirm = open_dialog<Dialog::DeleteConfirm>(r.app);
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->items, std::vector<std::string>{file});
  EXPECT_FALSE(confirm->permanent);

  r.run("a.txt", ContextAction::Properties);
  const auto* properties = open_dialog<Dialog::Properties>(r.app);
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(properties->items, std::vector<std::string>{file});
  EXPECT_EQ(properties->files, 1u);
  EXPECT_EQ(properties->folders, 0u);
  // Five bytes, the length of the "12345" the rig wrote.
  EXPECT_EQ(properties->size, 5u);
  r.run("Docs", ContextAction::Properties);
  EXPECT_EQ(open_dialog<Dialog::Properties>(r.app)->folders, 1u);

  // A remote tab has no Recycle Bin.
  r.tab().location = RemoteLocation{};
  r.run("a.txt", ContextAction::Delete);
  EXPECT_TRUE(open_dialog<Dialog::DeleteConfirm>(r.app)->permanent);
}

TEST(ContextActions, OpenIsHandedBackAndAnEntryNoLongerListedDoesNothing) {
  ActionRig r;
  EXPECT_EQ(r.run("Docs", ContextAction::Open), (OpenRequest{r.f.home + "/Docs", true}));
  EXPECT_EQ(r.run("a.txt", ContextAction::Open), (OpenRequest{r.f.home + "/a.txt", false}));
  // The row count is the first index that is no longer valid, as when the list has shrunk while a
  // menu was open.
  const std::size_t past = r.tab().entries.size();
  for (const ContextAction action : {ContextAction::Open, ContextAction::Rename, ContextAction::ToggleFavorite})
    EXPECT_FALSE(run_context_action(r.app, Side::Right, {past, action}));
  EXPECT_FALSE(r.app.dialog);
  EXPECT_EQ(r.app.config.favorites, r.f.config().favorites);
}

TEST(ContextActions, ToggleFavoriteAddsOrRemovesThePathAndSaves) {
  ActionRig r;
  const auto initial = r.app.config.favorites;
  r.run("a.txt", ContextAction::ToggleFavorite);  // files as well as folders
  ASSERT_EQ(r.app.config.favorites.size(), initial.size() + 1);
  EXPECT_EQ(r.app.config.favorites.back(), r.f.home + "/a.txt");
  EXPECT_EQ(r.f.saved_config().favorites, r.app.config.favorites);

  // Matched by components: the stored form need not be the listed one.
  r.app.config.favorites.back() = r.f.home + "/./a.txt/";
  r.run("a.txt", ContextAction::ToggleFavorite);
  EXPECT_EQ(r.app.config.favorites, initial);
  EXPECT_EQ(r.f.saved_config().favorites, initial);
}

TEST(ContextActions, ANameTheConfigurationCannotHoldIsNotAdded) {
  ActionRig r;
  // A Linux file name may hold the byte 0xff, but no valid UTF-8 text can, so this entry can be
  // listed and clicked yet not be stored.
  r.f.dir.write("home/bad\xff.txt", "");
  // The file came after the App's first listing, so the tab is listed again and its rows awaited
  // before the row is looked up by name.
  list_again(r.tab());
  await_shown_rows(r.app);
  const auto initial = r.app.config.favorites;
  r.run("bad\xff.txt", ContextAction::ToggleFavorite);
  EXPECT_EQ(r.app.config.favorites, initial);
}

// ---- through the real frame step

struct CountingTextures : TextureFactory {
  std::uintptr_t next = 1;
  std::vector<std::pair<int, int>> sizes;
  Texture create_rgba(std::span<const unsigned char>, int width, int height) override {
    sizes.emplace_back(width, height);
    return {next++, width, height};
  }
  void destroy(const Texture&) override {}
  // Counts creations and takes nothing off for destroyed textures, so one that is dropped and made
  // again shows up as 2. A texture is recognised by its size alone.
  std::size_t made(int width, int height) const { return std::ranges::count(sizes, std::pair{width, height}); }
};

struct FrameRig {
  // The App keeps a pointer to the textures and works in the fixture's folder, so it is declared
  // last and destroyed first.
  AppFixture fx;
  CountingTextures textures;
  std::optional<App> app;

  explicit FrameRig(const std::function<void(AppConfig&)>& setup = {}) {
    // Thirty files fill the panes far enough down for a click at a fixed height to land on a row.
    // Starting at 100 keeps all numbers three digits long.
    for (int i = 0; i < 30; ++i) fx.dir.write("home/file" + std::to_string(100 + i) + ".txt", "x");
    AppConfig config = fx.config();
    // The change is made before the App exists, so settings read at start-up, such as the About
    // switch, take effect.
    if (setup) setup(config);
    app = fx.make(config);
    app->context.textures = &textures;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 1000);
    io.DeltaTime = 1.0f / 60.0f;
  }
  // The frame step, which draws the dialog window as well.
  void frame() {
    prepare_fonts(*app);
    ImGui::NewFrame();
    frame_ui(*app);
    ImGui::Render();
  }
  void click(ImVec2 at, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    // A frame with the mouse in place and the button still up, so that ImGui knows what is hovered
    // when the press arrives. Button 0 is the left one, 1 the right one.
    frame();
    io.MouseDown[button] = true;
    frame();
    io.MouseDown[button] = false;
    frame();
    frame();  // a popup opened by the click takes a frame to find its size
  }
  std::vector<HoverSpan> along(ImVec2 from, ImVec2 to) { return sweep(from, to, 2, [this] { frame(); }); }
  std::vector<HoverSpan> popup_entries() {
    const auto box = open_popup_box();
    // Without an open popup the list is empty, so a caller that checks the number of entries fails
    // there instead of indexing into nothing.
    if (!box) return {};
    const float x = (box->min.x + box->max.x) / 2;
    // Goes down the middle of the popup from top to bottom, so the spans come in menu order and
    // can be picked by index.
    return along(ImVec2(x, box->min.y), ImVec2(x, box->max.y));
  }
};

TEST(AboutAtStart, OpenUnlessSwitchedOffInTheConfiguration) {
  AppFixture f;
  EXPECT_TRUE(open_dialog<Dialog::About>(f.make()));  // no configuration file
  AppConfig off = f.config();
  off.hide_about_on_startup = true;
  ConfigStore store = f.store();
  save_config(off, store);
  // The App is made from the configuration read back from disk, so the switch has to survive both
  // the writing and the reading.
  EXPECT_FALSE(f.make(f.saved_config()).dialog);
}

TEST(AboutAtStart, TheCheckBoxSavesAtOnceAndTheLogoIsMadeOnce) {
  FrameRig rig;
  ASSERT_TRUE(open_dialog<Dialog::About>(*rig.app));
  for (int i = 0; i < 3; ++i) rig.frame();
  // Three frames have drawn the window by now, yet the logo was made once: it is kept between
  // frames. The same count after reopening shows that it outlives the window too.
  EXPECT_EQ(rig.textures.made(1024, 256), 1u);

  // The check box is the lowest item at the window's left edge, above the footer.
  const auto box = window_box("dialog_about");
  ASSERT_TRUE(box);
  const float x = box->min.x + ImGui::GetStyle().WindowPadding.x + pt(6);
  // The sweep runs upwards from just inside the bottom edge, so items[0] is the lowest item met,
  // the check box. Its x lies 6 points inside the left padding, well clear of the close button at
  // the right.
  const auto items = rig.along(ImVec2(x, box->max.y - 1), ImVec2(x, box->max.y - pt(120)));
  ASSERT_FALSE(items.empty());
  rig.click(items[0].centre());
  EXPECT_TRUE(rig.app->config.hide_about_on_startup);
  EXPECT_TRUE(rig.fx.saved_config().hide_about_on_startup) << "saved while the window is still open";
  ASSERT_TRUE(open_dialog<Dialog::About>(*rig.app));

  // Close, then open it again: the same texture.
  const ImVec2 close(box->max.x - ImGui::GetStyle().WindowPadding.x - 8, box->max.y - ImGui::GetStyle().WindowPadding.y - 13);
  rig.click(close);
  EXPECT_FALSE(rig.app->dialog);
  EXPECT_TRUE(rig.fx.saved_config().hide_about_on_startup);
  rig.app->dialog = Dialog{Dialog::About{}};
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_EQ(rig.textures.made(1024, 256), 1u);
  // The reopened window has the same place and size, so the old position still hits the check box.
  // This second click unticks it, and the saved value goes back to false.
  rig.click(items[0].centre());
  EXPECT_FALSE(rig.fx.saved_config().hide_about_on_startup);
}

// The sessions bar's row, under the 38-point toolbar.
constexpr float BAR_Y = 38 + 2 + 14;

TEST(SessionsBarOnTheApp, NineSessionsRefuseATenthAndDeletingTheActiveOneDisablesSaveLayout) {
  ScopedLang english(1);
  FrameRig rig([](AppConfig& config) {
    config.hide_about_on_startup = true;
    for (std::size_t i = 0; i < 9; ++i) config.sessions[i] = session("S" + std::to_string(i + 1));
    config.active_session = 0;
  });
  rig.frame();
  auto items = rig.along(ImVec2(0, BAR_Y), ImVec2(1279, BAR_Y));
  ASSERT_EQ(items.size(), 11u);  // nine tabs, "+", "Save layout"

  // Index 9 follows the nine tabs at 0 to 8, so this is "+". With every slot taken it gives a
  // status and no dialog.
  rig.click(items[9].centre());
  EXPECT_FALSE(rig.app->dialog);
  ASSERT_TRUE(rig.app->status);
  EXPECT_EQ(rig.app->status->text, "9 sessions maximum: delete one before creating a new one.");

  rig.click(items[0].centre(), 1);
  const auto entries = rig.popup_entries();
  ASSERT_EQ(entries.size(), 2u);  // Rename, Delete
  // The second entry is Delete. Slot 0 is also the active session, so both the slot and the active
  // index must end up empty.
  rig.click(entries[1].centre());
  EXPECT_FALSE(rig.app->config.sessions[0]);
  EXPECT_FALSE(rig.app->config.active_session);
  EXPECT_FALSE(rig.fx.saved_config().sessions[0]);

  // Swept again because the remaining tabs have moved: eight tabs, "+" and the disabled "Save
  // layout" make ten items, with "+" now at index 8.
  items = rig.along(ImVec2(0, BAR_Y), ImVec2(1279, BAR_Y));
  ASSERT_EQ(items.size(), 10u);
  // The refusal's text is cleared first, so that a status seen after the next click could come
  // only from that click.
  rig.app->status.reset();
  rig.click(items.back().centre());
  EXPECT_FALSE(rig.app->status) << "Save layout is disabled";

  // "+" now proposes the freed slot.
  rig.click(items[8].centre());
  const auto* dialog = open_dialog<Dialog::SessionName>(*rig.app);
  ASSERT_NE(dialog, nullptr);
  // Slot 0 is free again, and it is the lowest free one, so its default name is proposed.
  EXPECT_EQ(dialog->name, "Session 1");
  EXPECT_TRUE(dialog->is_new);
}

TEST(ItemMenuOnTheApp, DeleteFromTheMenuOfASelectedRowKeepsTheSelectionAndListsThatRowAlone) {
  FrameRig rig([](AppConfig& config) { config.hide_about_on_startup = true; });
  TabState& right = active_tab_mut(pane(*rig.app, Side::Right));
  select_all(right);
  // Kept from before the click, to show at the end that the menu and its Delete left the selection
  // as it was.
  const auto selected = selection_paths(right);
  rig.frame();

  // At x = 1000 of 1280 the click falls in the right pane. Which file lies there does not matter:
  // the checks below ask for one item that belongs to the selection.
  rig.click(ImVec2(1000, 600), 1);  // a row of the right pane
  EXPECT_EQ(rig.app->active_side, Side::Right);
  const auto entries = rig.popup_entries();
  ASSERT_EQ(entries.size(), 6u);  // Open, Edit, Rename, favourite, Delete, Properties
  rig.click(entries[4].centre());
  const auto* confirm = open_dialog<Dialog::DeleteConfirm>(*rig.app);
  ASSERT_NE(confirm, nullptr);
  ASSERT_EQ(confirm->items.size(), 1u);
  EXPECT_TRUE(selected.contains(confirm->items[0]));
  EXPECT_EQ(confirm->side, Side::Right);
  EXPECT_EQ(selection_paths(active_tab(pane(*rig.app, Side::Right))), selected);
}

}  // namespace

}  // namespace bl
