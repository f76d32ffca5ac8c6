// The toolbar, sidebar and bottom bar: their texts and rules on plain records, and their clicks
// through real ImGui frames in windows laid out like their panels.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

#include "app/command_actions.h"
#include "chrome/bars.h"
#include "dialog_probe.h"
#include "support/hover_probe.h"
#include "support/imgui_harness.h"
#include "support/select_rows.h"

namespace bl {

namespace {

constexpr std::uint64_t GIB = 1024ull * 1024 * 1024;

PaneEntry row(std::string name, std::uint64_t size, bool is_dir = false) {
  PaneEntry e;
  e.folder = std::make_shared<const std::string>("/data");
  e.name = std::move(name);
  e.size = size;
  e.is_dir = is_dir;
  return e;
}

PaneEntry parent_row() {
  PaneEntry e;
  e.name = "..";
  e.folder = std::make_shared<const std::string>("/data");
  e.is_dir = true;
  e.is_parent = true;
  e.size = 777;  // never counted
  return e;
}

TabState tab_on(std::string path, std::vector<PaneEntry> entries = {}) {
  TabState tab;
  tab.path = std::move(path);
  tab.entries = std::move(entries);
  tab.totals = listing_totals(tab.entries);
  return tab;
}

DriveInfo drive(std::string root, std::string label, std::uint64_t total, std::uint64_t free) {
  DriveInfo d;
  d.root = std::move(root);
  d.label = std::move(label);
  d.total = total;
  d.free = free;
  return d;
}

// A fixed window like a panel of the frame step, drawing `body` inside its margins.
ImguiHarness::Body panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 margin, std::function<void()> body) {
  return [=] {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(margin.x), pt(margin.y)));
    ImGui::Begin(id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    body();
    ImGui::End();
  };
}

// The texts drawn by `body` (run inside a window) in one frame, one line each.
std::string drawn_texts(ImguiHarness& ui, const std::function<void()>& body) {
  std::string drawn;
  ui.frame_in_window([&] {
    ImGui::SetClipboardText("");
    ImGui::LogToClipboard();
    body();
    ImGui::LogFinish();
    drawn = ImGui::GetClipboardText();
  });
  return drawn;
}

// Clicks every `step` pixels along a horizontal line from `from_x` down to `to_x` and returns
// each distinct answer in the order met, with the leftmost and rightmost x it came at.
template <class T>
struct Run {
  T value;
  float left, right;
};
template <class T>
std::vector<Run<T>> click_scan(ImguiHarness& ui, const ImguiHarness::Body& body, std::optional<T>& answer, float y,
                               float from_x, float to_x, float step) {
  std::vector<Run<T>> runs;
  for (float x = from_x; x >= to_x; x -= step) {
    answer.reset();
    ui.click(ImVec2(x, y), body);
    if (!answer) continue;
    if (runs.empty() || !(runs.back().value == *answer)) runs.push_back({*answer, x, x});
    else runs.back().left = x;
  }
  return runs;
}

}  // namespace

// ---- shared rules

TEST(Bars, TheDriveOfAFolderIsTheDeepestRootHoldingIt) {
  const std::vector<DriveInfo> drives{drive("/", "/", 100 * GIB, 40 * GIB), drive("/home", "home", 1024, 512),
                                      drive("/home/me/usb", "USB", 2048, 0)};
  EXPECT_EQ(drive_holding("/home/me", drives), &drives[1]);
  EXPECT_EQ(drive_holding("/home/me/usb/photos", drives), &drives[2]);
  EXPECT_EQ(drive_holding("/homework", drives), &drives[0]);  // whole components only
  EXPECT_EQ(drive_holding("/home", std::span<const DriveInfo>{}), nullptr);

  ScopedLang english(1);
  EXPECT_EQ(tab_free_space_label(tab_on("/home/me"), drives), "512 B free of 1 kB");
  EXPECT_EQ(tab_free_space_label(tab_on("/srv"), drives), "40 GB free of 100 GB");
  // Pseudo-paths lie on no drive, although "/" holds them as text.
  TabState archive = tab_on("/ARCHIVE/1/docs");
  archive.location = ArchiveView{"/home/me/a.zip", "/ARCHIVE/1", {}};
  EXPECT_EQ(tab_free_space_label(archive, drives), std::nullopt);
  EXPECT_EQ(drive_folder(archive), std::nullopt);
  ScopedLang french(0);
  EXPECT_EQ(tab_free_space_label(tab_on("/srv"), drives), "40 GB libres sur 100 GB");
}

// ---- bottom bar

TEST(BottomBar, CountsOverTheListedRows) {
  ScopedLang english(1);
  struct Case {
    std::vector<PaneEntry> rows;
    std::vector<std::string> selected;
    std::string expect;
  } cases[] = {
      {{parent_row()}, {}, "0 item(s) - 0 B"},
      // Folders leave the unselected total out; the parent row never counts.
      {{parent_row(), row("docs", 4096, true), row("a.txt", 1024), row("b.txt", 512)}, {}, "3 item(s) - 1.50 kB"},
      // A selected folder adds its own size field.
      {{parent_row(), row("docs", 4096, true), row("a.txt", 1024)}, {"/data/docs", "/data/a.txt"},
       "2 / 2 selected - 5 kB"},
      // Selected paths no longer listed count for nothing, down to the item label.
      {{row("a.txt", 1024)}, {"/data/gone"}, "1 item(s) - 1 kB"},
      {{row("a.txt", 1024), row("b.txt", 1)}, {"/data/gone", "/data/b.txt"}, "1 / 2 selected - 1 B"},
  };
  for (const Case& c : cases) {
    TabState tab = tab_on("/data", c.rows);
    select_paths(tab, c.selected);
    EXPECT_EQ(tab_counts_label(tab), c.expect);
  }
  // A selected folder counts its total once it is known.
  TabState sized = tab_on("/data", {parent_row(), row("docs", 4096, true), row("new", 4096, true), row("a.txt", 1024)});
  select_paths(sized, {"/data/docs", "/data/new", "/data/a.txt"});
  const FolderSizeLookup known = [](const std::string& path) -> std::optional<FolderSize> {
    if (path == "/data/docs") return FolderSize{10'000};
    return std::nullopt;
  };
  const FolderSizeLookup partly = [](const std::string& path) -> std::optional<FolderSize> {
    if (path == "/data/docs") return FolderSize{300, false};
    return std::nullopt;
  };
  EXPECT_EQ(tab_counts_label(sized, known), "3 / 3 selected - 14.77 kB");
  EXPECT_EQ(tab_counts_label(sized, partly), "3 / 3 selected - incomplete") << "part of a total is no total";
  unselect_path(sized, "/data/docs");
  EXPECT_EQ(tab_counts_label(sized, known), "2 / 3 selected - 5 kB");

  // The quick filter hides rows from view, not from the total; a selected row it hides is not
  // acted on, so it is not counted as selected either (Ctrl+A, then Delete, takes what is shown).
  TabState filtered = tab_on("/data", {row("a.txt", 1024), row("b.txt", 1024), row("ab", 7, true)});
  filtered.filter = "a";
  filtered.filter_active = true;
  EXPECT_EQ(tab_counts_label(filtered), "3 item(s) - 2 kB");
  select_all(filtered);
  EXPECT_EQ(tab_counts_label(filtered), "2 / 3 selected - 1.01 kB");
  EXPECT_EQ(tab_counts_label(filtered, known), "2 / 3 selected - 1.01 kB");
  EXPECT_EQ(operation_targets(filtered).size(), 2u);

  ScopedLang french(0);
  filtered.selection.clear();
  select_paths(filtered, {"/data/b.txt"});
  EXPECT_EQ(tab_counts_label(filtered), "3 element(s) - 2 kB");
}

TEST(BottomBar, ZoomPercentageAndButtonThresholds) {
  struct Case {
    float scale;
    const char* english;
    bool in, out;
  } cases[] = {
      {2.0f, "200%", false, true},  {0.5f, "50%", true, false},   {1.75f, "175%", true, true},
      {0.67f, "67%", true, true},   {1.25f, "125%", true, true},  {1.999f, "200%", false, true},
      {0.501f, "50%", true, false}, {0.125f, "13%", true, false}, {std::nanf(""), "0%", false, false},
  };
  ScopedLang english(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(zoom_percent_label(c.scale), c.english);
    EXPECT_EQ(zoom_in_enabled(c.scale), c.in);
    EXPECT_EQ(zoom_out_enabled(c.scale), c.out);
  }
  EXPECT_EQ(zoom_percent_label(std::numeric_limits<float>::max()), "1000000000%");
  ScopedLang french(0);
  EXPECT_EQ(zoom_percent_label(1.0f), "100\u00a0%");
}

namespace {

struct BottomBarRig {
  explicit BottomBarRig(float zoom = 1, float width = 1280) : ui{Theme::Dark, 15.0f, zoom}, size{width, pt(26)} {}
  ImguiHarness ui;
  TabState tab = tab_on("/home/me", {parent_row(), row("a.txt", 2048)});
  std::vector<DriveInfo> drives{drive("/", "/", 4 * GIB, GIB)};
  float scale = 1.0f;
  std::optional<std::string> status;
  std::optional<BarTransfer> transfer;
  BottomBarRequest out;
  std::optional<ZoomRequest>& zoom = out.zoom;
  ImVec2 size;

  std::function<void()> draw() {
    return [this] {
      const std::optional<std::string_view> shown = status ? std::optional<std::string_view>(*status) : std::nullopt;
      fkey_bar({tab, drives, scale, shown, command_registry(), transfer}, current_colors(), out);
    };
  }
  // Whether a click anywhere along the bar asks to cancel the transfer.
  bool some_click_cancels() {
    ui.frame(body());
    for (float x = size.x - 1; x > 0; x -= 3) {
      out = {};
      ui.click(ImVec2(x, size.y / 2), body());
      if (out.cancel_transfer) return true;
    }
    return false;
  }
  ImguiHarness::Body body() { return panel("bottom", ImVec2(0, 0), size, ImVec2(6, 2), draw()); }
  std::vector<Run<ZoomRequest>> zoom_scan() {
    ui.frame(body());
    return click_scan(ui, body(), zoom, size.y / 2, size.x - pt(6) - 1, size.x - pt(6) - pt(100), 4);
  }
};

std::vector<ZoomRequest> values(const std::vector<Run<ZoomRequest>>& runs) {
  std::vector<ZoomRequest> out;
  for (const auto& r : runs) out.push_back(r.value);
  return out;
}

}  // namespace

TEST(BottomBar, DrawsLegendCountsFreeSpaceVersionAndStatus) {
  ScopedLang english(1);
  BottomBarRig rig;
  rig.status = "Layout saved.";
  std::string drawn = drawn_texts(rig.ui, rig.draw());
  for (const char* text : {"F3", "Preview", "Alt F7", "Search", "Ctrl M", "Batch rename", "1 item(s) - 2 kB",
                           "1 GB free of 4 GB", "v0.42.0 light", "100%", "Layout saved."})
    EXPECT_NE(drawn.find(text), std::string::npos) << text << " in " << drawn;

  // A tab off every drive shows no free space; French labels.
  ScopedLang french(0);
  rig.drives.clear();
  rig.status.reset();
  drawn = drawn_texts(rig.ui, rig.draw());
  EXPECT_EQ(drawn.find("libres"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("Layout"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Apercu"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("1 element(s) - 2 kB"), std::string::npos) << drawn;
}

// At the smallest window the right-hand parts stay whole and the legend drops its last entries
// rather than drawing under them.
TEST(BottomBar, ANarrowBarDropsLegendEntriesBeforeTheyMeetTheRightParts) {
  ScopedLang english(1);
  BottomBarRig rig;
  rig.status = "Layout saved.";
  const std::string drawn = drawn_texts(rig.ui, panel("bottom", ImVec2(0, 0), ImVec2(760, 26), ImVec2(6, 2), rig.draw()));
  for (const char* text : {"F3", "Preview", "1 item(s) - 2 kB", "1 GB free of 4 GB", "v0.42.0 light", "Layout saved."})
    EXPECT_NE(drawn.find(text), std::string::npos) << text << " in " << drawn;
  EXPECT_EQ(drawn.find("Batch rename"), std::string::npos) << drawn;
}

// In the smallest window at 150 and 200 % the counts stay whole: the version and then the free
// space give way, and nothing is drawn past the bar's edges.
TEST(BottomBar, TheCountsStayWholeInTheSmallestWindowAtEveryZoom) {
  ScopedLang french(0);
  for (const float zoom : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << zoom);
    BottomBarRig rig{zoom, 760};
    rig.status = "Disposition enregistree.";
    const std::string drawn = drawn_texts(rig.ui, rig.body());
    EXPECT_NE(drawn.find("1 element(s) - 2 kB"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("100\u00a0%"), std::string::npos) << drawn;
    EXPECT_LE(widest_overhang("bottom").value_or(99), 1.5f) << drawn;
  }
}

// A server file on its way stays shown (its status line is not drawn twice) with a Cancel
// button only when it can be cancelled.
TEST(BottomBar, ATransferOnItsWayIsShownWithItsCancel) {
  ScopedLang english(1);
  BottomBarRig rig;
  rig.status = "Downloading notes.txt\u2026";
  rig.transfer = BarTransfer{"Downloading notes.txt\u2026", true};
  const std::string drawn = drawn_texts(rig.ui, rig.draw());
  const auto first = drawn.find("Downloading notes.txt");
  ASSERT_NE(first, std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("Downloading notes.txt", first + 1), std::string::npos) << drawn;
  EXPECT_TRUE(rig.some_click_cancels());

  rig.transfer = BarTransfer{"Sending notes.txt back\u2026", false};
  EXPECT_NE(drawn_texts(rig.ui, rig.draw()).find("Sending notes.txt back"), std::string::npos);
  EXPECT_FALSE(rig.some_click_cancels());
}

TEST(BottomBar, ZoomButtonsFromTheRightEdgeAndDisabledAtTheEnds) {
  using Z = ZoomRequest;
  BottomBarRig middle;
  EXPECT_EQ(values(middle.zoom_scan()), (std::vector<Z>{Z::In, Z::Reset, Z::Out}));
  BottomBarRig largest;
  largest.scale = 2.0f;
  EXPECT_EQ(values(largest.zoom_scan()), (std::vector<Z>{Z::Reset, Z::Out}));
  BottomBarRig smallest;
  smallest.scale = 0.5f;
  EXPECT_EQ(values(smallest.zoom_scan()), (std::vector<Z>{Z::In, Z::Reset}));
}

// ---- sidebar

TEST(Sidebar, DriveRowsAndUsageBars) {
  EXPECT_EQ(drive_row_label(drive("/", "/", 0, 0)), "/  /");
  EXPECT_EQ(drive_row_label(drive("/media/usb//", "USB", 0, 0)), "USB  /media/usb");

  const ThemeColors c = theme_colors(true);
  struct Case {
    std::uint64_t total, free;
    double used;
    bool danger;
  } cases[] = {
      {100, 10, 0.9, true},     // 10 % free
      {100, 15, 0.85, false},   // exactly 15 % free stays in the accent colour
      {1000, 149, 0.851, true},
      {0, 0, 0.0, false},       // an empty drive bay
      {100, 250, 0.0, false},   // more free than total: clamped
      {100, 0, 1.0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.total * 1000 + k.free);
    const double used = drive_used_fraction(drive("/", "/", k.total, k.free));
    EXPECT_NEAR(used, k.used, 1e-12);
    EXPECT_EQ(usage_bar_colour(used, c), k.danger ? c.danger : c.accent);
  }
  ScopedLang english(1);
  EXPECT_EQ(drive_space_label(drive("/", "/", 0, 0)), "0 B free of 0 B");
}

namespace {

struct SidebarRig {
  ImguiHarness ui;
  std::vector<std::string> favorites{"/home/me", "/srv/shared/"};
  std::vector<RemoteFavorite> remote;
  std::vector<DriveInfo> drives{drive("/", "/", 100, 10), drive("/home", "home", 100, 50)};
  std::optional<std::string> active = std::string("/home/me");
  std::optional<SidebarAction> out;
  const ImVec2 size{224, 600};

  std::function<void()> draw() {
    return [this] {
      const auto folder = active ? std::optional<std::string_view>(*active) : std::nullopt;
      sidebar_panel({favorites, remote, drives, folder}, current_colors(), out);
    };
  }
  ImguiHarness::Body body() { return panel("side", ImVec2(0, 0), size, ImVec2(8, 2), draw()); }
  // Every request met clicking down the middle of the panel, in order.
  std::vector<Run<SidebarAction>> scan() {
    ui.frame(body());
    std::vector<Run<SidebarAction>> runs;
    for (float y = 4; y < size.y; y += 4) {
      out.reset();
      ui.click(ImVec2(size.x / 2, y), body());
      if (!out) continue;
      if (runs.empty() || !(runs.back().value == *out)) runs.push_back({*out, y, y});
      else runs.back().right = y;
    }
    return runs;
  }
};

SidebarAction go(std::string path) { return SidebarAction{SidebarAction::Navigate{std::move(path)}}; }

}  // namespace

TEST(Sidebar, SectionsShowFavouritesThenDrives) {
  ScopedLang english(1);
  SidebarRig rig;
  std::string drawn = drawn_texts(rig.ui, rig.draw());
  for (const char* text : {"FAVORITES", "me", "shared", "THIS COMPUTER", "/  /", "home  /home", "10 B free of 100 B"})
    EXPECT_NE(drawn.find(text), std::string::npos) << text << " in " << drawn;
  EXPECT_EQ(drawn.find("(none)"), std::string::npos);

  ScopedLang french(0);
  rig.favorites.clear();
  drawn = drawn_texts(rig.ui, rig.draw());
  for (const char* text : {"FAVORIS", "(aucun)", "CET ORDINATEUR", "50 B libres sur 100 B"})
    EXPECT_NE(drawn.find(text), std::string::npos) << text << " in " << drawn;
}

TEST(Sidebar, RowsNavigateInTheirOrder) {
  SidebarRig rig;
  const auto runs = rig.scan();
  std::vector<SidebarAction> met;
  for (const auto& r : runs) met.push_back(r.value);
  EXPECT_EQ(met, (std::vector<SidebarAction>{go("/home/me"), go("/srv/shared/"), go("/"), go("/home")}));
  // A row is 26 points high, its label included: the click lands anywhere on it.
  ASSERT_FALSE(runs.empty());
  EXPECT_GE(runs[0].right - runs[0].left, pt(26) - 8);
}

TEST(Sidebar, RemoteFavouritesConnectAfterTheLocalOnes) {
  ScopedLang english(1);
  SidebarRig rig;
  rig.favorites.clear();
  rig.remote = {{"me@nas", RemoteProtocol::Sftp, "nas", 22, "me", "/", false, std::nullopt},
                {"@ftp.org", RemoteProtocol::Ftp, "ftp.org", 21, "", "/", false, std::nullopt}};
  const std::string drawn = drawn_texts(rig.ui, rig.draw());
  EXPECT_EQ(drawn.find("(none)"), std::string::npos) << "remote favourites alone are not none";
  EXPECT_NE(drawn.find("me@nas"), std::string::npos);
  std::vector<SidebarAction> met;
  for (const auto& r : rig.scan()) met.push_back(r.value);
  ASSERT_GE(met.size(), 2u);
  EXPECT_EQ(met[0], SidebarAction{SidebarAction::ConnectRemote{0}});
  EXPECT_EQ(met[1], SidebarAction{SidebarAction::ConnectRemote{1}});
}

TEST(Sidebar, TheMenuRemovesTheFavouriteByItsIndex) {
  ScopedLang english(1);
  SidebarRig rig;
  const auto runs = rig.scan();
  ASSERT_GE(runs.size(), 2u);
  const ImVec2 second(rig.size.x / 2, (runs[1].left + runs[1].right) / 2);
  rig.out.reset();
  rig.ui.click(second, rig.body(), 1);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
  ASSERT_NE(menu, nullptr);
  rig.ui.click(ImVec2(menu->Pos.x + menu->Size.x / 2, menu->Pos.y + menu->Size.y / 2), rig.body());
  EXPECT_EQ(rig.out, SidebarAction{SidebarAction::RemoveFavorite{1}});
  EXPECT_EQ(g.OpenPopupStack.Size, 0);
}

// ---- toolbar

namespace {

struct ToolbarRig {
  explicit ToolbarRig(float zoom = 1, float width = 1280) : ui{Theme::Dark, 15.0f, zoom}, size{width, pt(38)} {}
  ImguiHarness ui;
  ToolbarInput in{.commands = command_registry()};
  ToolbarRequest out;
  std::optional<CommandId> clicked;
  ImVec2 size;

  ImguiHarness::Body body() {
    return panel("toolbar", ImVec2(0, 0), size, ImVec2(10, 0), [this] {
      out = {};
      toolbar_panel(in, current_colors(), out);
      if (out.clicked) clicked = out.clicked;
    });
  }
};

}  // namespace

// A button whose command's enabled check fails is drawn greyed and gives no click; the palette
// box, which runs no command, stays.
TEST(Toolbar, AButtonOfADisabledCommandGivesNoClick) {
  using C = CommandId;
  ToolbarRig rig;
  rig.in.enabled = [](CommandId id) { return id != CommandId::ToggleHidden; };
  rig.ui.frame(rig.body());
  const float right = rig.size.x - pt(10);
  std::vector<C> met;
  for (const auto& r : click_scan(rig.ui, rig.body(), rig.clicked, rig.size.y / 2, right - 1, right - pt(700), 2))
    met.push_back(r.value);
  EXPECT_EQ(met, (std::vector<C>{C::ShowShortcuts, C::ToggleTheme, C::ToggleLanguage, C::ToggleSidebar,
                                 C::ViewLargeIcons, C::ViewIcons, C::ViewList, C::ToggleVerify, C::OpenPalette}));
}

TEST(Toolbar, ButtonsFromTheRightEdgeInTheirOrder) {
  using C = CommandId;
  ScopedLang english(1);
  ToolbarRig rig;
  rig.in.lang = Language::En;
  rig.ui.frame(rig.body());
  const float right = rig.size.x - pt(10);
  const auto runs = click_scan(rig.ui, rig.body(), rig.clicked, rig.size.y / 2, right - 1, right - pt(700), 2);
  std::vector<C> met;
  for (const auto& r : runs) met.push_back(r.value);
  EXPECT_EQ(met, (std::vector<C>{C::ShowShortcuts, C::ToggleTheme, C::ToggleLanguage, C::ToggleSidebar,
                                 C::ViewLargeIcons, C::ViewIcons, C::ViewList, C::ToggleHidden, C::ToggleVerify,
                                 C::OpenPalette}));
  ASSERT_EQ(runs.size(), 10u);
  EXPECT_NEAR(runs[0].right - runs[0].left, pt(24), 4);

  // The language button takes the room icon_label_button draws, no more and no less.
  float language_width = 0;
  rig.ui.frame_in_window([&] {
    icon_label_button(Rgba{}, Rgba{}, "languages", "EN###probe");
    language_width = ImguiHarness::last_item().max.x - ImguiHarness::last_item().min.x;
  });
  EXPECT_NEAR(runs[2].right - runs[2].left, language_width, 4);  // two steps of the scan
  EXPECT_NEAR(runs[2].left - runs[3].right, pt(2), 4);  // the gap to the sidebar button
  // Clicking anywhere on the search box opens the palette, its hints included.
  EXPECT_GE(runs[9].right - runs[9].left, pt(200 + 18) - 4);
}

// In the smallest window at every zoom each button stands whole and alone: the search box
// narrows between the compare button and the buttons on the right instead of covering them.
TEST(Toolbar, EveryButtonStandsAloneInTheSmallestWindowAtEveryZoom) {
  using C = CommandId;
  for (const float zoom : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << zoom);
    ToolbarRig rig{zoom, 760};
    rig.ui.frame(rig.body());
    EXPECT_LE(widest_overhang("toolbar").value_or(99), 1.5f);
    std::vector<C> met;
    for (const auto& r : click_scan(rig.ui, rig.body(), rig.clicked, rig.size.y / 2, rig.size.x - 1, 1, 2))
      met.push_back(r.value);
    EXPECT_EQ(met, (std::vector<C>{C::ShowShortcuts, C::ToggleTheme, C::ToggleLanguage, C::ToggleSidebar,
                                   C::ViewLargeIcons, C::ViewIcons, C::ViewList, C::ToggleHidden, C::ToggleVerify,
                                   C::OpenPalette, C::CompareSync}));
  }
}

// Each button's tooltip names its action and, where its command has one, the command's key.
TEST(Toolbar, TooltipsNameTheActionAndTheCommandsKey) {
  ScopedLang english(1);
  ToolbarRig rig;
  rig.in.lang = Language::En;
  rig.ui.frame(rig.body());
  const float right = rig.size.x - pt(10), middle = rig.size.y / 2;
  auto runs = click_scan(rig.ui, rig.body(), rig.clicked, middle, right - 1, right - pt(700), 2);
  const auto left = click_scan(rig.ui, rig.body(), rig.clicked, middle, pt(120), 1, 2);
  runs.insert(runs.end(), left.begin(), left.end());
  const char* expected[] = {
      "Help (F1)",
      "Switch theme",
      "Switch language (French/English)",
      "Show/hide the sidebar (F9)",
      "Large icons view (image preview)",
      "Icons view",
      "List view",
      "Show/hide hidden files (Ctrl+H)",
      "Verify after copy: re-reads the destination and compares its SHA-256 hash to the source (~40% more time)",
      "Command palette (Ctrl+K)",
      "Compare/sync the panes (Ctrl+Shift+S)",
  };
  ASSERT_EQ(runs.size(), std::size(expected));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::string shown;
    rig.ui.hover(ImVec2((runs[i].left + runs[i].right) / 2, middle),
                 [&] { shown = ImguiHarness::logged(rig.body()); });
    EXPECT_NE(shown.find(expected[i]), std::string::npos) << shown;
  }
}

TEST(Toolbar, TheLeftPartShowsTheIconASeparatorAndTheCompareButton) {
  ToolbarRig rig;
  rig.ui.frame(rig.body());
  // Neither the icon nor the separator reacts; the compare button follows them.
  const auto runs = click_scan(rig.ui, rig.body(), rig.clicked, rig.size.y / 2, pt(120), 1, 2);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].value, CommandId::CompareSync);
  EXPECT_NEAR(runs[0].left, pt(10 + 18 + 2 + 9 + 2), 3);
  EXPECT_NEAR(runs[0].right - runs[0].left, pt(24), 4);
  rig.clicked.reset();

  // The application icon is drawn with its texture when there is one.
  rig.in.app_icon = Texture{77, 32, 32};
  rig.ui.frame(rig.body());
  bool found = false;
  for (const ImDrawList* list : std::span(rig.ui.draw_data()->CmdLists, rig.ui.draw_data()->CmdListsCount))
    for (const ImDrawCmd& cmd : list->CmdBuffer) found |= cmd.TextureId == reinterpret_cast<ImTextureID>(77);
  EXPECT_TRUE(found);
}

TEST(Toolbar, AppIconIsThirtyTwoPixels) {
  const auto image = app_icon_image();
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->height, 32);
  EXPECT_EQ(image->pixels.size(), 32u * 32 * 4);
}

namespace {

// Whether the last frame painted `colour` somewhere between the heights `top` and `bottom`.
bool painted_between(ImDrawData* data, Rgba colour, float top, float bottom) {
  for (const ImDrawList* list : std::span(data->CmdLists, data->CmdListsCount))
    for (const ImDrawVert& v : list->VtxBuffer)
      if (v.col == colour.packed() && v.pos.y >= top && v.pos.y <= bottom) return true;
  return false;
}

}  // namespace

TEST(Sidebar, HighlightsTheShownFolderAndTheDriveHoldingIt) {
  SidebarRig rig;
  rig.active = "/home/me/";  // a trailing "/" makes no difference
  const auto runs = rig.scan();
  ASSERT_EQ(runs.size(), 4u);
  const Rgba fill = current_colors().accent_bg;
  const auto lit = [&] {
    rig.ui.hover(ImVec2(-100, -100), rig.body());
    std::vector<bool> out;
    for (const auto& r : runs) out.push_back(painted_between(rig.ui.draw_data(), fill, r.left, r.right));
    return out;
  };
  // "/" holds the folder too, but the drive holding it is the deepest one.
  EXPECT_EQ(lit(), (std::vector<bool>{true, false, false, true}));
  rig.active.reset();  // a remote or archive tab
  EXPECT_EQ(lit(), (std::vector<bool>{false, false, false, false}));
}

}  // namespace bl
