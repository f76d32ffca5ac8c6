// Every tool window, opened in a small main window and in a large one, lies inside it with its
// contents whole: the footer's buttons and the status rows are never past its edge.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>

#include "core/text.h"
#include "editor/ui/editor_ui.h"
#include "support/hover_probe.h"
#include "support/imgui_harness.h"
#include "support/temp_dir.h"
#include "tools/ui/tools_ui.h"
#include "viewer/ui/viewer_ui.h"

namespace bl {
namespace {

// Each call of open makes a body with a state of its own, so what one size or language did to a
// window does not reach the next.
struct ToolWindow {
  const char* name;  // as given to Begin
  std::function<ImguiHarness::Body()> open;  // the body of its frames, its state made anew
};

CompareState compare_state() {
  CompareState state;
  state.left_root = "/data/left";
  state.right_root = "/data/right";
  state.scanning = false;
  // Sixty rows are more than a small main window can show, so the list has to scroll while the
  // footer stays in reach.
  for (int i = 0; i < 60; ++i) {
    CompareEntry e;
    e.rel_path = "file" + std::to_string(i) + ".txt";
    e.left = FileStamp{10, 133'000'000'000'000'000};
    e.status = CompareStatus::LeftOnly;
    // Taken from the status, as the entries are written by hand and no scan sets their actions.
    e.action = default_action(e.status);
    state.entries.push_back(e);
  }
  return state;
}

// A scan still under way: no tree yet, only the running counts. Nothing is sent on the channel, so
// the state stays as it is through the frames.
DiskUsageState disk_usage_state() {
  auto [sender, receiver] = channel<DiskUsageEvent>();
  return DiskUsageState{std::move(receiver), std::make_shared<std::atomic<bool>>(false), "/r", {}, std::nullopt, 12, 1536, true, {}};
}

// A scan ended by the user: its longest totals line and the Rescan button beside it.
DiskUsageState scanned_state() {
  DiskUsageState state = disk_usage_state();
  state.scanning = false;
  state.cancelled = true;
  DiskUsageNode tree{"r", {}, 0, true};
  // Each file is twice the size of the one before, from 1536 bytes to 1536 * 2048 = 3145728, which
  // gives rows of very different shares.
  for (int i = 0; i < 12; ++i) tree.children.push_back({"file" + std::to_string(i) + ".bin", {}, 1536ull << i, false});
  // The folder's size is summed by hand, here 1536 * 4095 = 6289920, as no scan fills it in.
  for (const DiskUsageNode& child : tree.children) tree.size += child.size;
  state.tree = std::move(tree);
  return state;
}

EditorState editor_state() {
  EditorState state;
  state.title = "notes.txt";
  state.subtitle = "/home/u";
  std::string notes;
  for (int i = 0; i < 200; ++i) notes += "a line of the notes\n";
  state.buffer = TextBuffer(std::move(notes));
  state.document = TextDocument{};
  state.find_shown = state.replace_shown = true;  // the replace buttons' row too
  return state;
}

TEST(ToolWindows, OpenInsideTheMainWindowWithTheirContentsWhole) {
  TempDir dir;
  const std::vector<ToolWindow> windows{
      {"###Comparer / Synchroniser",
       [] {
         // The state is held by a shared_ptr because the body is a std::function, which can be
         // copied: each copy then draws the same state, and it lives from frame to frame. A plain
         // captured value would also be const inside the lambda.
         return [state = std::make_shared<CompareState>(compare_state())] {
           CompareRequests out;
           compare_window(*state, out);
         };
       }},
      {"Disk usage - /r###disk_usage_window",
       [] {
         return [state = std::make_shared<DiskUsageState>(disk_usage_state())] {
           DiskUsageRequests out;
           disk_usage_window(*state, out);
         };
       }},
      {"Disk usage - /r###disk_usage_window",
       [] {
         return [state = std::make_shared<DiskUsageState>(scanned_state())] {
           DiskUsageRequests out;
           disk_usage_window(*state, out);
         };
       }},
      {"###Rechercher",
       [&] {
         return [state = std::make_shared<SearchState>(new_search_state(dir.str()))] {
           SearchRequests out;
           search_window(*state, out, true);
         };
       }},
      {"notes.txt###brisklane_editor",
       [] {
         return [state = std::make_shared<EditorState>(editor_state())] {
           EditorRequests out;
           show_editor_window(*state, out);
         };
       }},
      {"notes.txt##quick_preview",
       [] {
         // The preview is built again in each frame, so unlike the other windows it needs no
         // shared state.
         return [] {
           QuickPreview preview;
           preview.kind = PreviewKind::Text;
           preview.path = "/d/notes.txt";
           preview.text = "some text\n";
           PreviewRequests out;
           quick_preview_window(preview, EditorAvailability::Available, "F4", out);
         };
       }},
  };
  for (const auto& [display, zoom] : MAIN_WINDOW_SIZES)
  for (const int lang : {0, 1}) {
    UI_LANG = lang;
    for (const ToolWindow& window : windows) {
      SCOPED_TRACE(testing::Message() << window.name << " in " << display.x << "x" << display.y << " at " << zoom
                                      << (lang ? " in English" : " in French"));
      ImguiHarness ui{Theme::Dark, 15.0f, zoom, display};
      ui.frames(4, window.open());
      // Looked up by the name given to Begin; an empty answer fails here, before the sizes are
      // read.
      const std::optional<WindowReach> reach = window_reach(window.name);
      ASSERT_TRUE(reach);
      EXPECT_GE(reach->window.min.x, 0);
      EXPECT_GE(reach->window.min.y, 0);
      EXPECT_LE(reach->window.max.x, display.x);
      EXPECT_LE(reach->window.max.y, display.y);
      // What does not fit scrolls into view.
      const ImGuiWindow* shown = ImGui::FindWindowByName(window.name);
      ASSERT_TRUE(shown);
      // Scrolled to its end, the window moves its contents up by ScrollMax. With contents ending
      // at 700, a window ending at 480 and a ScrollMax of 220, the last row lands on 480 and
      // passes; a ScrollMax of 210 would leave it at 490, out of reach.
      EXPECT_LE(reach->contents.y - shown->ScrollMax.y, reach->window.max.y) << "the last row is out of reach below the window's edge";
      if (shown->ScrollMax.y > 0) {
        EXPECT_FALSE(shown->Flags & ImGuiWindowFlags_NoScrollbar) << "it cannot be scrolled";
      }
      // No scroll is taken off here: the width has to fit as it stands.
      EXPECT_LE(reach->contents.x, reach->window.max.x) << "the last button is past the window's edge";
      // When nothing could be measured, 99 stands in and fails the check, so a missing measurement
      // cannot pass for a good one.
      EXPECT_LE(widest_overhang(window.name).value_or(99), 1.5f) << "a row is cut at an edge";
    }
  }
}

// A file on both sides offers all three actions, and the longest status stands whole in its
// column: in a small main window neither is cut at its column's edge.
TEST(ToolWindows, TheCompareGridShowsEveryActionWhole) {
  UI_LANG = 1;
  for (const ImVec2 display : {ImVec2(760, 480), ImVec2(1920, 1080)}) {
    SCOPED_TRACE(testing::Message() << display.x << "x" << display.y);
    ImguiHarness ui{Theme::Dark, 15.0f, 1.0f, display};
    CompareState state = compare_state();
    state.entries.front().right = FileStamp{20, 133'000'000'000'000'000};
    state.entries.front().status = CompareStatus::Different;
    // Same size and time but two digests that differ: under the Sha256 criterion this row shows
    // the longest status text, which the status column must hold.
    CompareEntry& hashed = state.entries[1];
    hashed.right = hashed.left;
    hashed.status = CompareStatus::Same;
    hashed.left_digest = Sha256Digest{};
    hashed.right_digest = Sha256Digest{};
    hashed.right_digest->fill(1);
    state.criterion = CompareCriterion::Sha256;
    ui.frames(4, [&] {
      CompareRequests out;
      compare_window(state, out);
    });
    const ImGuiWindow* window = ImGui::FindWindowByName("###Comparer / Synchroniser");
    ASSERT_TRUE(window);
    // Tables are found by id, not by name: the id is the hash of the table's name seeded with the
    // id of its window, as ImGui computes it when the table is begun there.
    const ImGuiTable* grid = ImGui::TableFindByID(ImHashStr("compare_grid", 0, window->ID));
    ASSERT_TRUE(grid);
    const ImGuiTableColumn& action = grid->Columns[grid->ColumnsCount - 1];
    // ContentMaxXUnfrozen is how far the cells' contents reached and ClipRect is where drawing is
    // cut, so a larger first value means that part of a cell was lost.
    EXPECT_LE(action.ContentMaxXUnfrozen, action.ClipRect.Max.x) << "the last action is cut";
    const ImGuiTableColumn& status = grid->Columns[1];
    EXPECT_LE(status.ContentMaxXUnfrozen, status.ClipRect.Max.x) << "\"same size, different content\" is cut";
    // The column could hold its contents and still lie past the window's edge, so its place is
    // checked too.
    EXPECT_LE(action.ClipRect.Max.x, window->Pos.x + window->Size.x);
  }
}

// Escape closes the compare window while it has the keyboard.
TEST(ToolWindows, EscapeClosesTheCompareWindow) {
  UI_LANG = 1;
  ImguiHarness ui;
  CompareState state = compare_state();
  bool close = false;
  const ImguiHarness::Body body = [&] {
    CompareRequests out;
    compare_window(state, out);
    // Gathered over the frames, as each one starts with fresh requests and the key press may be
    // seen in any of them.
    close |= out.close;
  };
  ui.frames(2, body);
  // Shows that the window does not ask to close by itself, so the request after the key press
  // comes from Escape.
  ASSERT_FALSE(close);
  ui.press_key(Key::Escape, {}, body);
  EXPECT_TRUE(close);
}

}  // namespace
}  // namespace bl
