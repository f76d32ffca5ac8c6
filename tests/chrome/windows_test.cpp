// The help, About and session name windows, the item menu and the sessions bar, drawn in real
// ImGui frames: what they show and what their clicks ask for.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/command_actions.h"
#include "chrome/windows.h"
#include "dialog_probe.h"
#include "support/hover_probe.h"

namespace bl {

namespace {

// The cast matters where char is signed: the bytes of an accented letter would then be negative
// and pass as smaller than 0x80. Empty text counts as ASCII.
bool ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `texts` appear in `drawn` in this order.
bool in_order(const std::string& drawn, const std::vector<std::string>& texts) {
  // The search resumes just behind the last match, so a text listed twice must also be drawn
  // twice. Matches are plain substrings: for "ab", "b" in "abcb", the second is found at 3 if
  // "abc" came first, not at 1.
  std::size_t at = 0;
  for (const std::string& text : texts) {
    at = drawn.find(text, at);
    // The failed search leaves `at` at npos, so returning here also keeps the addition below from
    // wrapping round.
    if (at == std::string::npos) return false;
    at += text.size();
  }
  return true;
}

// Runs `draw` inside the harness window with ImGui's log open, keeping what it wrote.
struct LoggedUi {
  // The bodies made here hold a pointer to this object, so it has to stay where it is for as long
  // as frames are run with them.
  ImguiHarness ui;
  std::string drawn;
  ImguiHarness::Body body(std::function<void()> draw) {
    return ImguiHarness::in_window([this, draw = std::move(draw)] {
      // ImGui leaves the clipboard alone when a log stays empty. Clearing it first keeps a frame
      // that writes nothing from passing off the previous frame's text as its own.
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      draw();
      ImGui::LogFinish();  // a popup or tooltip ends the log itself when it ends
      // The text is replaced on each frame, so after several frames `drawn` tells what the last
      // one showed, not a running total.
      drawn = ImGui::GetClipboardText();
    });
  }
};

// The keys come from the command registry and read exactly as the help's own texts.
TEST(ShortcutRows, EachRowWithItsExactCharacters) {
  // English first, French second, in the order of the rows. The position is part of the check:
  // entry 17 is F3, the quick preview, and entries 33 and 34 hold the ellipsis and the minus sign
  // that the ASCII check below has to let through.
  const Text keys[] = {
      {"Ctrl+K", "Ctrl+K"},
      {"Ctrl+Z", "Ctrl+Z"},
      {"Tab", "Tab"},
      {"Ctrl+Tab / Ctrl+Shift+Tab", "Ctrl+Tab / Ctrl+Maj+Tab"},
      {"Ctrl+T / Ctrl+W", "Ctrl+T / Ctrl+W"},
      {"Arrows / Enter", "Fleches / Entree"},
      {"Backspace / Left arrow", "Retour arriere / Fleche gauche"},
      {"Alt+Left / Alt+Right", "Alt+Gauche / Alt+Droite"},
      {"Space / Insert", "Espace / Inser"},
      {"Ctrl+A", "Ctrl+A"},
      {"Ctrl+C / Ctrl+X / Ctrl+V", "Ctrl+C / Ctrl+X / Ctrl+V"},
      {"F2", "F2"},
      {"Ctrl+M", "Ctrl+M"},
      {"Ctrl+F", "Ctrl+F"},
      {"Alt+F7", "Alt+F7"},
      {"Ctrl+Shift+S", "Ctrl+Maj+S"},
      {"Ctrl+Shift+D", "Ctrl+Maj+D"},
      {"F3", "F3"},
      {"F4 / Shift+F4", "F4 / Maj+F4"},
      {"F5", "F5"},
      {"F6", "F6"},
      {"F7", "F7"},
      {"F10", "F10"},
      {"Del / F8", "Suppr / F8"},
      {"Shift+Del", "Maj+Suppr"},
      {"Ctrl+H", "Ctrl+H"},
      {"Ctrl+R", "Ctrl+R"},
      {"Ctrl+L", "Ctrl+L"},
      {"F9", "F9"},
      {"Escape", "Echap"},
      {"Right-click", "Clic droit"},
      {"F1", "F1"},
      {"Ctrl+N", "Ctrl+N"},
      {"Ctrl+Shift+1\u20269", "Ctrl+Maj+1\u20269"},
      {"Ctrl +/\u2212/0", "Ctrl +/\u2212/0"},
  };
  // Language 1 is English and 0 is French. The rows are fetched again inside the loop because
  // their texts are chosen when shortcut_lines runs.
  for (const std::uint8_t lang : {std::uint8_t{1}, std::uint8_t{0}}) {
    ScopedLang scoped(lang);
    const std::vector<ShortcutLine> rows = shortcut_lines(command_registry());
    // Stops the test on a wrong count, since the loops and the fixed index 17 below would
    // otherwise read past the end of one of the lists.
    ASSERT_EQ(rows.size(), std::size(keys));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].keys, tr(keys[i])) << i;
    EXPECT_STREQ(rows[0].description, tr("Command palette", "Palette de commandes"));
    EXPECT_STREQ(rows[17].description, tr("Quick preview", "Aper\u00e7u rapide"));
    EXPECT_STREQ(rows.back().description, tr("Zoom the interface in/out, actual size", "Agrandir/reduire l'interface, taille reelle"));
    // Every other text is plain ASCII: no stray accents, dashes or dots.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Written as i + 2 >= size rather than i >= size - 2, which would wrap for a list shorter
      // than two. With 35 rows it exempts 33 and 34.
      EXPECT_TRUE(i + 2 >= rows.size() || ascii(rows[i].keys)) << i;  // the last two show a minus
      // Row 17 is exempt for its French description, which has a c with a cedilla.
      EXPECT_TRUE(i == 17 || ascii(rows[i].description)) << i;
    }
  }
}

TEST(ShortcutsWindow, ShowsEveryRowInOrderInTheCurrentLanguage) {
  DialogUi d;
  d.bodies.keyboard_shortcuts = [](DialogOutcome& out) { shortcuts_window(out, command_registry()); };
  // Set once, before the loop, so the second pass redraws the same open dialog after the language
  // has changed.
  d.dialog = Dialog{Dialog::KeyboardShortcuts{}};
  for (const std::uint8_t lang : {std::uint8_t{1}, std::uint8_t{0}}) {
    ScopedLang scoped(lang);
    d.settle();
    // The title comes first, then the keys of a row before its description. Looking for the whole
    // list in order also catches rows that are swapped, which separate searches would miss.
    std::vector<std::string> texts{tr("Keyboard shortcuts", "Raccourcis clavier")};
    for (const ShortcutLine& row : shortcut_lines(command_registry())) {
      texts.push_back(row.keys);
      texts.push_back(row.description);
    }
    EXPECT_TRUE(in_order(d.drawn, texts)) << int(lang) << "\n" << d.drawn;
  }
}

TEST(ShortcutsWindow, AboutSwitchesToTheAboutWindowAndCloseOnlyCloses) {
  enum class Press { Close, About, Header };
  // Each press gets its own DialogUi, because the press before it has closed or replaced the
  // dialog.
  for (const Press press : {Press::Close, Press::About, Press::Header}) {
    ScopedLang english(1);
    DialogUi d;
    d.bodies.keyboard_shortcuts = [](DialogOutcome& out) { shortcuts_window(out, command_registry()); };
    d.dialog = Dialog{Dialog::KeyboardShortcuts{}};
    // Has to come before settle(), so that the window is laid out for the taller display and the
    // footer positions taken afterwards are on screen.
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);  // the 35 rows are taller than 800
    d.settle();
    // Close is the first button in the footer and About the second. Offset 8 falls inside Close;
    // to get inside About, the whole width of Close and one item gap are added. If Close were 60
    // wide with a gap of 10, the click would go to 78.
    const float close_width = icon_text_button_width(std::nullopt, "Close");
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    switch (press) {
      case Press::Close: d.click(d.footer("dialog_shortcuts", 8)); break;
      case Press::About: d.click(d.footer("dialog_shortcuts", close_width + spacing + 8)); break;
      case Press::Header: d.click(d.close_button("dialog_shortcuts")); break;
    }
    // About does not leave the dialog empty: it puts another one in its place. The assertion
    // guards the dereference that follows.
    if (press == Press::About) {
      ASSERT_TRUE(d.dialog);
      EXPECT_TRUE(std::holds_alternative<Dialog::About>(d.dialog->value));
    } else {
      EXPECT_FALSE(d.dialog) << int(press);
    }
    // None of the three ways out may ask for a file operation.
    EXPECT_TRUE(d.requests.empty());
  }
}

// Whether a glyph of `c` in `face` is among `drawn` (its top-left corner's texture point).
bool has_glyph(const std::vector<ImDrawVert>& drawn, ImFont* face, ImWchar c) {
  // FindGlyph falls back to a substitute glyph for a character the face lacks, so `c` should be
  // one that the face really has.
  const ImFontGlyph* glyph = face->FindGlyph(c);
  // Exact float comparison works because ImGui copies a glyph's texture coordinates into its
  // vertices unchanged. The same letter in another face lies elsewhere in the atlas, which is how
  // the two weights are told apart.
  return std::ranges::any_of(drawn, [&](const ImDrawVert& v) { return v.uv.x == glyph->U0 && v.uv.y == glyph->V0; });
}

// The About window closes with a semi-bold label; the help leads to it with ImGui's own button.
TEST(FooterLooks, AboutHasAStrongCloseAndTheHelpAPlainAboutButton) {
  ScopedLang english(1);
  {
    DialogUi d;
    bool hide = false;
    // A 600 by 132 image in a 1024 by 256 texture, the same sizes that the built-in logo gets in
    // the last test. `hide` is captured by reference and has to outlive the frames.
    d.bodies.about = [&](DialogOutcome& out) { about_window(out, hide, AboutLogo{{7, 1024, 256}, 600, 132}); };
    d.dialog = Dialog{Dialog::About{}};
    ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);
    d.settle();
    // Measured for the strong label, as semi-bold letters have other widths. The box must cover
    // this button, or the letter search would look at the wrong part of the footer.
    const float close = icon_text_button_width(std::nullopt, "Close", true);
    const auto drawn = d.vertices("dialog_about", d.footer_box("dialog_about", 0, close));
    ImFont* regular = font(TextStyle::Button);
    // FontSize is in pixels while font() takes unscaled points, so dividing by pt(1) undoes the
    // interface scale.
    EXPECT_TRUE(has_glyph(drawn, font(Face::SansSemiBold, regular->FontSize / pt(1)), 'C'));
    // The first check alone would still pass if the label were drawn in both weights.
    EXPECT_FALSE(has_glyph(drawn, regular, 'C'));
  }
  DialogUi d;
  d.bodies.keyboard_shortcuts = [](DialogOutcome& out) { shortcuts_window(out, command_registry()); };
  d.dialog = Dialog{Dialog::KeyboardShortcuts{}};
  ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);
  d.settle();
  const float close = icon_text_button_width(std::nullopt, "Close") + ImGui::GetStyle().ItemSpacing.x;
  // ImGui's own button is as wide as its label plus the frame padding on both sides, so the width
  // is worked out here instead of with the footer button helper.
  const float about = ImGui::CalcTextSize("About").x + ImGui::GetStyle().FramePadding.x * 2;
  // ImGui's button fills with the theme's hover colour under the pointer, where a footer button
  // would only light its outline.
  d.ui.hover(d.footer("dialog_shortcuts", close + about / 2), d.body());
  const auto drawn = d.vertices("dialog_shortcuts", d.footer_box("dialog_shortcuts", close, about));
  // Packed the same way as a vertex colour, with the style's alpha applied, so the two can be
  // compared as integers.
  const ImU32 fill = ImGui::GetColorU32(ImGuiCol_ButtonHovered);
  EXPECT_TRUE(std::ranges::any_of(drawn, [&](const ImDrawVert& v) { return v.col == fill; })) << "ImGui's button colours";
  EXPECT_TRUE(has_glyph(drawn, ImGui::GetFont(), 'A')) << "in the body font";
}

TEST(ItemMenu, LinesFollowTheEntryAndItsTab) {
  using A = ContextAction;
  // An empty optional in the expected lists stands for a separator.
  const std::optional<A> sep;
  // Plain fields, the input built in the loop: GCC 12 (-O2 and up) takes a string member of an
  // element of this table for uninitialised on its clean-up path.
  struct Case {
    const char* what;
    const char* extension;
    // Being a favourite changes the label of a line, not the list of lines. Off the disk, the
    // favourite and extract lines go; where changes are refused, Rename and Delete go too, along
    // with the separator between them and Properties.
    bool is_dir, is_favorite, off_disk, refuses_changes;
    // From top to bottom. The local archive is spelt "ZIP" to show that the extension matches in
    // either case, and the remote "zip" shows that extraction is offered for local files.
    std::vector<std::optional<A>> lines;
  } cases[] = {
      {"local file", "txt", false, false, false, false, {A::Open, A::Edit, A::Rename, A::ToggleFavorite, sep, A::Delete, sep, A::Properties}},
      {"local folder", "", true, true, false, false, {A::Open, A::Rename, A::ToggleFavorite, sep, A::Delete, sep, A::Properties}},
      {"local zip", "ZIP", false, false, false, false,
       {A::Open, A::Edit, A::Rename, A::ToggleFavorite, sep, A::ExtractHere, A::ExtractTo, sep, A::Delete, sep, A::Properties}},
      {"remote file", "zip", false, false, true, false, {A::Open, A::Edit, A::Rename, sep, A::Delete, sep, A::Properties}},
      {"inside an archive", "txt", false, false, true, true, {A::Open, A::Edit, sep, A::Properties}},
  };
  for (const Case& c : cases) {
    // The last two inputs take the same flag, so the archive case sets both and the other cases
    // neither.
    EXPECT_EQ(item_menu_lines({c.extension, c.is_dir, c.is_favorite, c.off_disk, c.refuses_changes, c.refuses_changes}), c.lines) << c.what;
  }
}

TEST(ItemMenu, FavouritesMatchByComponents) {
  // Both favourites are spelt differently from the paths looked up: one has a closing slash, the
  // other a "." component. The result is the position in this list, so "/srv/data/" gives 1.
  const std::vector<std::string> favorites{"/home/a/", "/srv/./data"};
  EXPECT_EQ(favorite_index(favorites, "/home/a"), 0u);
  EXPECT_EQ(favorite_index(favorites, "/srv/data/"), 1u);
  // Letter case counts: "/home/A" is another folder than "/home/a".
  EXPECT_FALSE(favorite_index(favorites, "/home/A"));
}

// Draws the item menu over a fixed listing of three rows: the parent row at 0, the folder Docs at
// 1 and a.txt at 2. The tests name rows by these numbers.
struct MenuRig {
  LoggedUi ui;
  TabState tab;
  std::vector<std::string> favorites;
  std::optional<std::size_t> right_click;  // for the next frame only
  std::optional<ContextChoice> choice;

  MenuRig() {
    tab.path = "/home/u";
    const auto entry = [](std::string name, bool is_dir, bool is_parent) {
      PaneEntry e;
      e.name = name;
      e.folder = std::make_shared<const std::string>("/home/u");
      e.is_dir = is_dir;
      e.is_parent = is_parent;
      // Takes what follows the last dot, "txt" for "a.txt". A name without a dot would come out
      // whole, because npos + 1 wraps to 0.
      e.extension = is_dir ? "" : name.substr(name.rfind('.') + 1);
      return e;
    };
    tab.entries = {entry("..", true, true), entry("Docs", true, false), entry("a.txt", false, false)};
  }
  ImguiHarness::Body body() {
    return ui.body([this] {
      ItemEvents events;
      // Hands the click to one frame and clears it. Left set, it would be reported again on the
      // following frames and keep asking for the menu.
      events.secondary_clicked = std::exchange(right_click, std::nullopt);
      item_context_menu(Side::Right, tab, favorites, command_registry(), events);
      // `events` is new on each frame, so a choice has to be copied out here or it would be lost
      // with the frame that made it.
      if (events.menu_choice) choice = events.menu_choice;
    });
  }
  void open_on(std::size_t row) {
    right_click = row;
    // The first frame delivers the click; the others give the new popup time to open and find its
    // size.
    ui.ui.frames(3, body());
  }
  // The menu's rows from top to bottom.
  std::vector<HoverSpan> rows() {
    const auto box = open_popup_box();
    if (!box) return {};
    const float x = (box->min.x + box->max.x) / 2;
    // Goes down the middle of the popup in steps of 2 pixels, drawing a frame at each. Separators
    // do not react to the pointer, so what comes back is the entries. Without an open popup the
    // list is empty.
    return sweep(ImVec2(x, box->min.y), ImVec2(x, box->max.y), 2, [&] { ui.ui.frame(body()); });
  }
};

TEST(ItemMenu, OpensOnTheRightClickedEntryAndHandsBackTheChoice) {
  ScopedLang english(1);
  MenuRig rig;
  rig.favorites = {"/home/u/a.txt"};
  rig.open_on(2);
  ASSERT_TRUE(open_popup_box());
  EXPECT_TRUE(in_order(rig.ui.drawn, {"Open", "Enter", "Edit", "F4", "Rename", "F2", "Remove from favorites", "Delete", "Del",
                                      "Properties"}))
      << rig.ui.drawn;
  const auto rows = rig.rows();
  // Nine lines less three separators: Open, Edit, Rename, the favourite line, Delete and
  // Properties. Index 4 is therefore Delete.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_GE(open_popup_box()->max.x - open_popup_box()->min.x, 200.0f);
  rig.ui.ui.click(rows[4].centre(), rig.body());
  // The choice carries the path along with the row number, so it still names the entry if the
  // listing changes afterwards.
  EXPECT_EQ(rig.choice, (ContextChoice{2, ContextAction::Delete, "/home/u/a.txt"}));
  EXPECT_FALSE(open_popup_box()) << "a choice closes the menu";

  // A folder that is no favourite: the other label.
  rig.open_on(1);
  EXPECT_NE(rig.ui.drawn.find("Add to favorites"), std::string::npos);
}

TEST(ItemMenu, TheParentRowAndRowsNoLongerListedHaveNoMenu) {
  MenuRig rig;
  rig.open_on(0);
  EXPECT_FALSE(open_popup_box());
  // The listing has three rows, so 7 is past its end and must be ignored rather than read.
  rig.open_on(7);
  EXPECT_FALSE(open_popup_box());
  // The listing shrinks under an open menu.
  rig.open_on(2);
  ASSERT_TRUE(open_popup_box());
  // Keeps rows 0 and 1, which takes away row 2 that the open menu belongs to.
  rig.tab.entries = std::vector<PaneEntry>(rig.tab.entries.begin(), rig.tab.entries.begin() + 2);
  rig.ui.ui.frames(2, rig.body());
  EXPECT_FALSE(open_popup_box());
  // Closing because the row is gone must not count as a choice.
  EXPECT_FALSE(rig.choice);
}

struct BarRig {
  LoggedUi ui;
  // Nine slots, all free at first, in line with the shortcuts Ctrl+Shift+1 to 9. A free slot keeps
  // its place, so a slot number is not the position of a tab on screen.
  std::vector<std::optional<TabSession>> sessions = std::vector<std::optional<TabSession>>(9);
  std::optional<std::size_t> active;
  SessionBarRequests requests;  // of the last frame with any
  ImguiHarness::Body body() {
    return ui.body([this] {
      SessionBarRequests frame;
      sessions_bar(sessions, active, current_colors(), frame);
      // A click takes several frames, and the later ones ask for nothing. Keeping just the frames
      // with a request stops those from wiping it. The optionals are tested for being set, so slot
      // 0 counts as well.
      if (frame.open || frame.create || frame.save || frame.rename || frame.remove) requests = frame;
    });
  }
  void add(std::size_t slot, std::string name, std::string saved_at) {
    TabSession s;
    s.name = std::move(name);
    s.saved_at = std::move(saved_at);
    sessions[slot] = s;
  }
  // The bar's items from left to right.
  std::vector<HoverSpan> items() {
    ui.ui.frame(body());
    // The window padding plus 14 points gives a height that runs through the row of tabs and
    // buttons.
    const float y = ImGui::GetStyle().WindowPadding.y + pt(14);
    return sweep(ImVec2(0, y), ImVec2(1279, y), 3, [&] { ui.ui.frame(body()); });
  }
  SessionBarRequests click(ImVec2 at, int button = 0) {
    // Cleared first, so that a click without effect returns an empty request and not the one
    // before it.
    requests = {};
    ui.ui.click(at, body(), button);
    return requests;
  }
};

TEST(SessionsBar, UsedSlotsShowAsAdjacentTabsAndClicksFillTheRequests) {
  ScopedLang english(1);
  BarRig rig;
  rig.add(0, "Work", "03/02/2025 09:14");
  rig.add(2, "Photos", "28/01/2025 18:40");
  rig.active = 2;
  const auto items = rig.items();
  ASSERT_EQ(items.size(), 4u);  // two tabs, "+", "Save layout"
  // The sweep samples in steps of 3 pixels, so touching tabs lie about one step apart; 4 leaves a
  // little room for rounding.
  EXPECT_LE(items[1].first.x - items[0].last.x, 4.0f) << "the free slot leaves no gap";
  // A tab shows its slot number plus one: Photos in slot 2 shows 3.
  EXPECT_TRUE(in_order(rig.ui.drawn, {"Work", "1", "Photos", "3", "Save layout"})) << rig.ui.drawn;

  // The tooltip gives the stored time as it is.
  rig.ui.ui.hover(items[1].centre(), rig.body());
  rig.ui.ui.hover(items[1].centre(), rig.body());
  EXPECT_NE(rig.ui.drawn.find("Ctrl+Shift+3 - saved on 28/01/2025 18:40"), std::string::npos) << rig.ui.drawn;

  // The request names slot 2 although the tab is second on the bar. It is also the active session,
  // so clicking that one still asks to open it.
  EXPECT_EQ(rig.click(items[1].centre()).open, 2u);
  EXPECT_TRUE(rig.click(items[2].centre()).create);
  EXPECT_TRUE(rig.click(items[3].centre()).save);

  // A tab's menu: Rename, then Delete.
  for (const std::size_t entry : {0u, 1u}) {
    // Button 1 is the right mouse button. The menu is opened anew for both entries, because a
    // choice closes it.
    rig.click(items[0].centre(), 1);
    rig.ui.ui.frames(2, rig.body());  // a new popup takes a frame to find its size
    const auto box = open_popup_box();
    ASSERT_TRUE(box);
    const float x = (box->min.x + box->max.x) / 2;
    const auto entries = sweep(ImVec2(x, box->min.y), ImVec2(x, box->max.y), 2, [&] { rig.ui.ui.frame(rig.body()); });
    ASSERT_EQ(entries.size(), 2u);
    const SessionBarRequests asked = rig.click(entries[entry].centre());
    // Checks both fields on both passes, so an entry that also set the other's request would be
    // caught.
    EXPECT_EQ(asked.rename, entry == 0 ? std::optional<std::size_t>(0) : std::nullopt);
    EXPECT_EQ(asked.remove, entry == 1 ? std::optional<std::size_t>(0) : std::nullopt);
    EXPECT_FALSE(open_popup_box());
  }
}

TEST(SessionsBar, WithoutSessionsOnlyThePlusAndADisabledSaveLayout) {
  BarRig rig;
  const auto items = rig.items();
  // The disabled button still answers to the pointer in the sweep and is counted. No language is
  // set in this test, hence the French label below.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NE(rig.ui.drawn.find("Enregistrer la disposition"), std::string::npos);
  EXPECT_TRUE(rig.click(items[0].centre()).create);
  EXPECT_FALSE(rig.click(items[1].centre()).save) << "disabled without an active session";
  // Slot 4 with the four before it free: one tab, the plus and the save button make three items.
  rig.add(4, "Work", "");
  rig.active = 4;
  const auto with_active = rig.items();
  ASSERT_EQ(with_active.size(), 3u);
  EXPECT_TRUE(rig.click(with_active[2].centre()).save);
}

TEST(SessionNameDialog, NewAndRenameConfirmWithTheNameAsTyped) {
  ScopedLang english(1);
  struct Case {
    bool is_new;
    const char* title;
    bool explained;
  } cases[] = {{true, "New session", true}, {false, "Rename session", false}};
  for (const Case& c : cases) {
    DialogUi d;
    d.bodies.session_name = session_name_dialog;
    // An empty name, slot 2 and whether the session is new. The slot has to come back unchanged in
    // the request.
    d.dialog = Dialog{Dialog::SessionName{"", 2, c.is_new}};
    d.settle();
    EXPECT_NE(d.drawn.find(c.title), std::string::npos);
    EXPECT_EQ(d.drawn.find("Saves the local tabs") != std::string::npos, c.explained);
    // Two spaces are the hardest name to keep as typed: trimming would empty it, and a check for
    // blank names would refuse it.
    d.type("  ");
    d.key(GLFW_KEY_ENTER);
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_EQ(d.requests[0], (FileOpRequest{FileOpRequest::SaveSession{"  ", 2, c.is_new}}));
    EXPECT_FALSE(d.dialog);
  }
}

TEST(SessionNameDialog, CancelClosesWithoutARequest) {
  ScopedLang english(1);
  DialogUi d;
  d.bodies.session_name = session_name_dialog;
  d.dialog = Dialog{Dialog::SessionName{"Work", 0, false}};
  d.settle();
  // The confirming button comes first in the footer, labelled Rename because the session is not
  // new; Cancel starts one item gap after it.
  const float rename_width = icon_text_button_width(std::nullopt, "Rename");
  d.click(d.footer("dialog_session_name", rename_width + ImGui::GetStyle().ItemSpacing.x + 8));
  EXPECT_FALSE(d.dialog);
  EXPECT_TRUE(d.requests.empty());
}

TEST(AboutWindow, LicencesCountTheLinkedLibrariesInTheShownLanguage) {
  // Library count, fonts and icons are worded per language; the licence names are the same in both
  // and are therefore checked as fixed texts.
  struct Case {
    std::uint8_t lang;
    const char *authors, *libraries, *fonts, *icons;
  } cases[] = {
      {1, "\u00a9 2025 the Brisklane authors", "9 free libraries", "Geist and Geist Mono fonts", "Lucide icons"},
      {0, "\u00a9 2025 les auteurs de Brisklane", "9 biblioth\u00e8ques libres", "Polices Geist et Geist Mono",
       "Ic\u00f4nes Lucide"},
  };
  for (const Case& c : cases) {
    ScopedLang lang(c.lang);
    const auto rows = shipped_licences();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].what, "Brisklane");
    EXPECT_EQ(rows[0].licence, c.authors);
    EXPECT_EQ(rows[1].what, "Dear ImGui");
    EXPECT_EQ(rows[1].licence, "MIT");
    EXPECT_EQ(rows[2].what, c.libraries);
    EXPECT_EQ(rows[2].licence, "Zlib, MIT, Apache-2.0, ISC, LGPL-2.1+");
    EXPECT_EQ(rows[3].what, c.fonts);
    EXPECT_EQ(rows[3].licence, "SIL Open Font License 1.1");
    EXPECT_EQ(rows[4].what, c.icons);
  }
}

TEST(AboutWindow, ShowsItsTextsAndItsCheckBoxChangesTheFlagAtOnce) {
  ScopedLang english(1);
  DialogUi d;
  bool hide = false;
  int changes = 0;
  // Adds one for each frame that reports a change, so the total shows both that the change was
  // reported and that it was not repeated.
  d.bodies.about = [&](DialogOutcome& out) { changes += about_window(out, hide, AboutLogo{{7, 1024, 256}, 600, 132}).hide_changed; };
  d.dialog = Dialog{Dialog::About{}};
  ImGui::GetIO().DisplaySize = ImVec2(1280, 1000);
  d.settle();
  // The description stops at its opening bracket, so what stands inside the brackets is left open.
  EXPECT_TRUE(in_order(d.drawn, {"About Brisklane", "Brisklane", "v0.42.0 light", "Dual-pane file manager (",
                                 "Experimental software, under development", "Licences",
                                 "Shipped with the application", "Geist and Geist Mono fonts", "Lucide icons",
                                 "Lapledger", "Don't show at startup"}))
      << d.drawn;
  EXPECT_EQ(d.drawn.find("Services and data used online"), std::string::npos);
  EXPECT_EQ(changes, 0);

  // The check box is the lowest item at the left edge, above the footer.
  const auto box = window_box("dialog_about");
  ASSERT_TRUE(box);
  // Six points in from the padding falls within the square of the check box.
  const float x = box->min.x + ImGui::GetStyle().WindowPadding.x + pt(6);
  // Runs upwards from the bottom edge, so the first item found is the lowest one at this x. The
  // footer's buttons do not reach this far to the left.
  const auto items = sweep(ImVec2(x, box->max.y - 1), ImVec2(x, box->max.y - pt(120)), 2, [&] { d.ui.frame(d.body()); });
  ASSERT_FALSE(items.empty());
  d.click(items[0].centre());
  EXPECT_TRUE(hide);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(d.dialog) << "the check box does not close the window";
  d.click(d.footer("dialog_about", 8));
  EXPECT_FALSE(d.dialog);
  EXPECT_TRUE(hide);
  // Closing with the box ticked must not report the change a second time.
  EXPECT_EQ(changes, 1);
}

TEST(AboutWindow, TheLogoIsMadeOnceFromTheBuiltInImage) {
  const auto image = about_logo_image();
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 600);
  EXPECT_EQ(image->height, 132);
  std::size_t drawn = 0;
  // Starts at 3 and steps by 4 to read the alpha byte of each pixel. With 600 x 132 = 79200
  // pixels, more than 7920 have to be visible and at least one must be fully transparent.
  for (std::size_t i = 3; i < image->pixels.size(); i += 4) drawn += image->pixels[i] != 0;
  EXPECT_GT(drawn, image->pixels.size() / 4 / 10) << "something is drawn";
  EXPECT_LT(drawn, image->pixels.size() / 4) << "with a transparent background";

  FakeTextureFactory textures;
  std::optional<AboutLogo> slot;
  const AboutLogo first = about_logo(slot, textures);
  // The first call fills the slot and the second is answered from it, so one texture is created
  // for two calls.
  EXPECT_EQ(about_logo(slot, textures), first);
  ASSERT_EQ(textures.created.size(), 1u);
  EXPECT_EQ(first.width, 600);
  EXPECT_EQ(first.height, 132);
  // Both sides are the image's rounded up to a power of two: 600 to 1024 and 132 to 256. The image
  // size is kept apart so that just the filled part need be drawn.
  EXPECT_EQ(first.texture.width, 1024);
  EXPECT_EQ(first.texture.height, 256);
}

}  // namespace

}  // namespace bl
