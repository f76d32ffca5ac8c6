/*
 * Checks the command palette from its data to its drawn window. Sources (commands, favourites,
 * drives, the tabs of both panes, recent folders) become rows, a query filters them by label, and
 * the window edits the query and reports the chosen command. Row texts depend on the global UI
 * language, so tests that compare labels set it before building rows. The window tests feed keys
 * through the harness or inspect the geometry ImGui produced, to prove that nothing is cut off.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <GLFW/glfw3.h>

#include "app/command_actions.h"
#include "chrome/palette.h"
#include "support/hover_probe.h"
#include "support/imgui_harness.h"

namespace bl {

namespace {

// Sets the global UI language for one scope, 1 for English and 0 for French, and puts the former
// value back even when an assertion leaves the test early. Rows take their texts when built, so
// the guard must exist before build_palette_rows runs.
struct Lang {
  explicit Lang(std::uint8_t lang) : saved(UI_LANG.load()) { UI_LANG = lang; }
  ~Lang() { UI_LANG = saved; }
  std::uint8_t saved;
};

std::vector<std::string> labels(const std::vector<PaletteRow>& rows) {
  std::vector<std::string> out;
  for (const PaletteRow& row : rows) out.push_back(row.label);
  return out;
}

Pane pane_on(std::vector<std::string> paths) {
  Pane pane;
  for (std::string& path : paths) pane.tabs.push_back(new_tab_state(std::move(path)));
  return pane;
}

DriveInfo drive(std::string root, std::string label, bool network) {
  DriveInfo info;
  info.root = std::move(root);
  info.label = std::move(label);
  info.network = network;
  return info;
}

// Gives eight rows besides the commands: two favourites, two drives, three tabs and one recent
// folder. The sources point at the panes held here, so the fixture must outlive them.
struct Fixture {
  std::vector<std::string> favorites{"/home/u", "/data/Été"};
  std::vector<DriveInfo> drives{drive("/", "System", false), drive("/mnt/share/", "//srv/share", true)};
  Pane left = pane_on({"/home/u/docs"});
  Pane right = pane_on({"/tmp", "/srv"});
  std::vector<std::string> recent{"/var/log"};
  PaletteSources sources() const { return {command_registry(), favorites, drives, &left, &right, recent}; }
};

}  // namespace

TEST(PaletteRows, CommandsThenFavouritesDrivesTabsAndRecentFolders) {
  Lang english(1);
  Fixture f;
  const std::vector<PaletteRow> rows = build_palette_rows(f.sources());
  // This count is also the index of the first row after the commands, which works because the
  // commands come first.
  const auto commands = std::ranges::count(rows, PaletteGroup::Commands, &PaletteRow::group);
  // Every command has its row.
  EXPECT_EQ(commands, std::ranges::count(command_registry(), true, &Command::in_palette));
  EXPECT_TRUE(std::ranges::any_of(rows, [](const PaletteRow& r) { return r.command.kind == CommandId::RemoteConnection; }));
  EXPECT_TRUE(std::ranges::any_of(rows, [](const PaletteRow& r) {
    return r.command.kind == CommandId::CompareSync && r.label == "Compare and sync the panes";
  }));
  EXPECT_TRUE(std::ranges::any_of(rows, [](const PaletteRow& r) { return r.command.kind == CommandId::Search; }));
  EXPECT_EQ(rows[0].label, "New folder");
  EXPECT_EQ(rows[0].detail, "F7");
  EXPECT_EQ(rows[1].detail, std::nullopt);  // New file has no shortcut

  const std::vector<PaletteRow> go(rows.begin() + commands, rows.end());
  ASSERT_EQ(go.size(), 8u);
  // Folders show their last name, so "/home/u" reads "u". Drives show their label, two spaces and
  // the root, which loses its trailing slash unless it is "/" alone.
  EXPECT_EQ(labels(go), (std::vector<std::string>{"u", "Été", "System  /", "//srv/share  /mnt/share", "docs", "tmp",
                                                  "srv", "log"}));
  EXPECT_STREQ(go[0].icon, "house");
  EXPECT_STREQ(go[1].icon, "folder");
  EXPECT_EQ(go[1].command, go_to_command("/data/Été"));
  EXPECT_STREQ(go[2].icon, "hard-drive");
  EXPECT_STREQ(go[3].icon, "globe");
  EXPECT_EQ(go[3].command.path, "/mnt/share/");  // the root as listed, not as shown
  EXPECT_EQ(go[2].detail, "drive");
  EXPECT_EQ(go[4].detail, "open tab (L)");
  EXPECT_EQ(go[6].detail, "open tab (R)");
  // Tab indexes start at 0 within their own pane: "/srv" is the second tab on the right, hence 1.
  EXPECT_EQ(go[6].command, select_tab_command(Side::Right, 1));
  EXPECT_EQ(go[7].detail, "recent");
  EXPECT_STREQ(go[7].icon, "clock");
  EXPECT_TRUE(std::ranges::all_of(go, [](const PaletteRow& r) { return r.group == PaletteGroup::GoTo; }));
}

TEST(PaletteRows, FrenchTextsAndTheUnicodeMinus) {
  Lang french(0);
  Fixture f;
  const std::vector<PaletteRow> rows = build_palette_rows(f.sources());
  // Dereferences the result without a check, so it suits only commands known to have a row.
  auto find = [&](CommandId kind) {
    return *std::ranges::find(rows, kind, [](const PaletteRow& r) { return r.command.kind; });
  };
  EXPECT_EQ(find(CommandId::DeletePermanently).detail, "Maj+Suppr");
  // The shortcut shows the real minus sign U+2212, not the ASCII hyphen.
  EXPECT_EQ(find(CommandId::ZoomOut).detail, "Ctrl \u2212");
  EXPECT_EQ(find(CommandId::ZoomIn).label, "Agrandir l'interface");
  // The first tab row belongs to the left pane, so its mark is G.
  const auto tab = std::ranges::find(rows, CommandId::SelectTab, [](const PaletteRow& r) { return r.command.kind; });
  EXPECT_EQ(tab->detail, "onglet ouvert (G)");
  EXPECT_EQ(rows.back().detail, "recent");
}

TEST(PaletteRows, TableOrderHasUndoAndJournalBeforeTheTools) {
  std::vector<CommandId> table;
  for (const Command& command : command_registry())
    if (command.in_palette) table.push_back(command.id);
  // An id that is not in the table gets the table's size as its position, one past the last real
  // one.
  const auto at = [&](CommandId id) { return std::ranges::find(table, id) - table.begin(); };
  EXPECT_EQ(at(CommandId::ShowJournal), at(CommandId::Undo) + 1);
  EXPECT_LT(at(CommandId::ShowJournal), at(CommandId::AnalyzeDiskUsage));
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.back(), CommandId::ZoomReset);
}

TEST(PaletteFilter, Table) {
  Fixture f;
  struct Case {
    std::uint8_t lang;
    std::string query;
    std::vector<std::string> kept;  // empty with `all`: every row
    // Needed because an empty `kept` list already means that no row matches.
    bool all = false;
  };
  const Case cases[] = {
      {1, "", {}, true},
      {1, " \t\u00a0", {}, true},  // blanks only, Unicode ones included
      {1, "  zoom ", {"Zoom in", "Zoom out"}},
      {1, "ZOOM", {"Zoom in", "Zoom out"}},
      {0, "ZOOM", {}},
      {1, "ctrl", {}},     // shortcuts are not searched
      {0, "disque", {"Analyser l'espace disque"}},  // the drive rows' kind word is not searched
      {1, "ÉTÉ", {"Été"}}, // accented capitals fold
      {1, "other", {"Copy to the other pane", "Move to the other pane"}},
      {1, "srv", {"//srv/share  /mnt/share", "srv"}},
  };
  for (const Case& c : cases) {
    // Made anew for each case and ahead of the rows: "ZOOM" keeps two rows in English and none in
    // French, where the labels use other words.
    Lang lang(c.lang);
    const std::vector<PaletteRow> rows = build_palette_rows(f.sources());
    const std::vector<PaletteRow> kept = filter_palette_rows(rows, c.query);
    // Only the count is compared here; the other cases compare labels in order, so filtering must
    // also keep the rows' order.
    if (c.all) EXPECT_EQ(kept.size(), rows.size()) << c.query;
    else EXPECT_EQ(labels(kept), c.kept) << c.query;
  }
}

TEST(PaletteFilter, MatchRangeForHighlight) {
  // "Copy to the " takes 12 characters, so the match covers 12 up to 17, the end being exclusive.
  EXPECT_EQ(palette_match("Copy to the other pane", palette_needle("OTHER"))->begin, 12u);
  EXPECT_EQ(palette_match("Copy to the other pane", palette_needle("OTHER"))->end, 17u);
  EXPECT_EQ(palette_match("Dossier Été", palette_needle("été"))->begin, 8u);
  // An empty needle gives no range to highlight, although an empty query keeps every row.
  EXPECT_FALSE(palette_match("Paste", ""));
  EXPECT_FALSE(palette_match("Paste", "zoom"));
  // Lower-casing the Kelvin sign shortens the label: no range rather than a torn character.
  EXPECT_FALSE(palette_match("\u212A-line", "line"));
}

// The old index is first brought into the list, then moved. With 7 of 3 and no key it becomes 2;
// with 4 of 5 and down it stays 4, with no wrap to the top. Down and up together cancel out, and
// an empty list gives 0.
TEST(PaletteSelection, ClampedThenMovedOneRowAtMost) {
  struct Case {
    std::size_t selected, count;
    bool down, up;
    std::size_t expected;
  };
  const Case cases[] = {
      {7, 3, false, false, 2}, {0, 0, true, true, 0}, {4, 5, true, false, 4},
      {0, 5, false, true, 0},  {2, 5, true, false, 3}, {2, 5, true, true, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(palette_selection(c.selected, c.count, c.down, c.up), c.expected) << c.selected << " of " << c.count;
}

TEST(PaletteWindow, TypingEditsTheQueryAndEnterChoosesTheSelectedRow) {
  Lang english(1);
  ImguiHarness ui;
  Fixture f;
  std::string query;
  std::optional<PaletteCommand> chosen;
  // The filter leaves "Zoom in" and "Zoom out", so index 1 is the row Enter must choose.
  std::size_t selected = 1;
  auto body = [&] {
    const std::vector<PaletteRow> rows = filter_palette_rows(build_palette_rows(f.sources()), query);
    palette_window(query, rows, selected, chosen, current_colors());
  };
  ui.frames(3, ui.in_window(body));
  ui.type_text("zoom", ui.in_window(body));
  // The body filters before the window edits the query, so the frame that takes the last letter
  // still shows the older rows. One more frame brings them up to date before Enter.
  ui.frame_in_window(body);
  EXPECT_EQ(query, "zoom");
  EXPECT_FALSE(chosen);
  ui.press_key(GLFW_KEY_ENTER, {}, ui.in_window(body));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->kind, CommandId::ZoomOut);
}

// Whether `c` of `face` was drawn, each copy ending inside the clip rectangle it was drawn with.
bool drawn_whole(ImDrawData* data, ImFont* face, ImWchar c) {
  const ImFontGlyph* glyph = face->FindGlyph(c);
  int found = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer)
      for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        // An index counts from its command's own vertex offset, so that offset is added first.
        const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(i)])];
        // Texture coordinates identify the glyph: a vertex bearing its U1 and V1 is the lower
        // right corner of one copy. Both triangles of the quad use that corner, so `found` counts
        // it twice and serves only as a test for zero.
        if (v.uv.x != glyph->U1 || v.uv.y != glyph->V1) continue;  // a glyph's bottom right corner
        ++found;
        // One cut copy fails the whole check; half a pixel allows for rounding.
        if (v.pos.x > cmd.ClipRect.z + 0.5f || v.pos.y > cmd.ClipRect.w + 0.5f) return false;
      }
  }
  // A character that was never drawn fails too, so a hint dropped altogether does not pass.
  return found > 0;
}

// The shortcut hints at the rows' right end are shown whole, short ones too, and so are the key
// hints under a long list.
TEST(PaletteWindow, ShortcutHintsAreShownWhole) {
  Lang english(1);
  for (const ImVec2 display : {ImVec2(760, 480), ImVec2(1280, 800)}) {
    ImguiHarness ui(Theme::Dark, 15.0f, 1.0f, display);
    std::vector<PaletteRow> rows;
    // Each shortcut supplies one of the letters looked for below: H, 2 and D.
    for (const char* detail : {"Ctrl+H", "F2", "Del"})
      rows.push_back({std::string("Row ") + detail, detail, plain_command(CommandId::Refresh), "rotate-cw"});
    std::string query;
    std::optional<PaletteCommand> chosen;
    // Thirty rows without a shortcut make the list long enough to press on the key hints under it.
    for (int i = 0; i < 30; ++i) rows.push_back({"Row " + std::to_string(i), std::nullopt, {}, "folder"});
    ui.frames(3, ui.in_window([&] {
      ImGui::Dummy(ImVec2(0, 80));  // where the program puts it
      palette_window(query, rows, 0, chosen, current_colors());
    }));
    // The search uses the hints' own face and size, so the same letters set in another font do not
    // count.
    ImFont* hint = font(Face::MonoMedium, 11);
    // 'E' of the key hints below the list ("Enter", "Escape"): a short window keeps them on the screen.
    for (const ImWchar c : {ImWchar('H'), ImWchar('2'), ImWchar('D'), ImWchar('E')})
      EXPECT_TRUE(drawn_whole(ui.draw_data(), hint, c)) << char(c) << " at " << display.x;
  }
}

// In the smallest main window at every zoom, in both languages, the palette lies inside it with
// every row whole, its key hints included.
TEST(PaletteWindow, FitsTheSmallestWindowAtEveryZoom) {
  for (const float zoom : {1.0f, 1.5f, 2.0f})
    for (const std::uint8_t lang : {0, 1}) {
      SCOPED_TRACE(testing::Message() << zoom << (lang ? " in English" : " in French"));
      Lang shown(lang);
      const ImVec2 display(760, 480);
      ImguiHarness ui(Theme::Dark, 15.0f, zoom, display);
      std::vector<PaletteRow> rows;
      // A long shortcut on every row makes the rows wide, the hard case for a 760 pixel window at
      // zoom 2.
      for (int i = 0; i < 30; ++i) rows.push_back({"Row " + std::to_string(i), "Ctrl+Shift+S", plain_command(CommandId::Refresh), "folder"});
      std::string query;
      std::optional<PaletteCommand> chosen;
      ui.frames(3, [&] {
        // The pivot of 0.5 centres the window on the position given, whatever width the automatic
        // sizing settles on over the three frames.
        ImGui::SetNextWindowPos(ImVec2(display.x / 2, pt(90)), ImGuiCond_Always, ImVec2(0.5f, 0));
        ImGui::Begin("command_palette", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        palette_window(query, rows, 0, chosen, current_colors());
        ImGui::End();
      });
      const std::optional<WindowReach> reach = window_reach("command_palette");
      ASSERT_TRUE(reach);
      EXPECT_GE(reach->window.min.x, 0);
      EXPECT_LE(reach->window.max.x, display.x);
      // A missing measurement becomes 99 and fails instead of passing unnoticed.
      EXPECT_LE(widest_overhang("command_palette").value_or(99), 1.5f) << "a row is cut at an edge";
    }
}

TEST(PaletteWindow, EnterWithNoRowsChoosesNothing) {
  ImguiHarness ui;
  std::string query = "no such row";
  std::optional<PaletteCommand> chosen;
  // The row list is empty while the selected index is 0, so Enter has no row to read and must
  // leave `chosen` unset.
  auto body = [&] { palette_window(query, {}, 0, chosen, current_colors()); };
  ui.frame_in_window(body);
  ui.press_key(GLFW_KEY_ENTER, {}, ui.in_window(body));
  EXPECT_FALSE(chosen);
}

// A row whose command's enabled check fails is built greyed, and Enter on it chooses nothing.
TEST(PaletteWindow, ADisabledCommandsRowIsNeverChosen) {
  Lang english(1);
  ImguiHarness ui;
  Fixture f;
  PaletteSources sources = f.sources();
  // Just one command is disabled, so "Zoom in" remains enabled and shows that the check is made
  // per command.
  sources.enabled = [](CommandId id) { return id != CommandId::ZoomOut; };
  std::string query = "zoom";
  std::optional<PaletteCommand> chosen;
  // Lives outside the body so that the rows of the last frame can be examined after it.
  std::vector<PaletteRow> rows;
  auto body = [&] {
    rows = filter_palette_rows(build_palette_rows(sources), query);
    palette_window(query, rows, 1, chosen, current_colors());
  };
  ui.frames(3, ui.in_window(body));
  // Stops the test before the indexing below if the filter kept fewer rows.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_EQ(rows[1].command.kind, CommandId::ZoomOut);
  EXPECT_FALSE(rows[1].enabled);
  ui.press_key(Key::Enter, {}, ui.in_window(body));
  EXPECT_FALSE(chosen);
}

}  // namespace bl
