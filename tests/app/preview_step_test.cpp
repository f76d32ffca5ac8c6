// The previews seen from the application: F3, the palette row, Escape, Edit, and a FIFO under
// the pointer and under F3, on a real App over real folders in real ImGui frames.
#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "app/features/palette.h"
#include "app/pane_keys.h"
#include "app/features/preview.h"
#include "app/shown_rows.h"
#include "app/command_actions.h"
#include "chrome/palette.h"
#include "core/paths.h"
#include "viewer/fixtures.h"
// Renames Rect for the two harness headers only; the #undef after them must stay, or later headers
// would be changed too.
#define Rect HarnessRect
#include "support/hover_probe.h"
#include "support/imgui_harness.h"
#undef Rect
#include "support/temp_dir.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {
namespace {

// ui comes first because app holds a pointer to its textures and must be destroyed before it.
// edit_item captures this, so the Rig has to stay in place.
struct Rig {
  ImguiHarness ui;
  TempDir dir;
  App app;
  std::string left;
  std::vector<std::pair<Side, std::string>> edited;
  EditItem edit_item = [this](App&, Side side, const std::string& path) { edited.emplace_back(side, path); };

  Rig() {
    UI_LANG = 1;
    left = dir.mkdir("left").string();
    dir.write("left/a.txt", "alpha\n");
    dir.write("left/b.txt", "b");
    dir.mkdir("left/sub");
    dir.mkdir("right");
    app.panes = {new_pane(left), new_pane(dir.str() + "/right")};
    app.context.textures = &ui.textures();
    await_shown_rows(app);
  }
  TabState& tab() { return active_tab_mut(pane(app, Side::Left)); }
  // Lists the folder again first, because the tests write files after the Rig has been built and
  // focus_entry needs their rows.
  void cursor_on(const std::string& name) {
    list_again(tab());
    await_shown_rows(app);
    focus_entry(tab(), left + "/" + name);
    tab().selection.clear();
  }
  // One frame of the application: the dispatcher first, then the preview, so a key that opens it
  // shows in that same frame. edit_item is read when the frame runs, which lets a test swap it
  // between frames.
  ImguiHarness::Body body() {
    return [this] {
      handle_pane_action(app);
      quick_preview_step(app, edit_item);
    };
  }
  void press(int key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    ui.frame(body());
    io.KeysDown[key] = false;
    ui.frame(body());
  }
  // Frames until the worker's content is in.
  bool settle() {
    // A preview that has closed also ends the wait, so a true result does not prove that one is
    // open; the tests check the state again before they read it.
    return step_until([&] { return !app.features.preview->state || !app.features.preview->state->loading; },
                      [&] { ui.frame(body()); });
  }
};

TEST(PreviewStep, F3ShowsTheOneFileTargetAndEscapeCloses) {
  Rig rig;
  rig.cursor_on("a.txt");
  rig.press(GLFW_KEY_F3);
  ASSERT_TRUE(rig.app.features.preview->state);
  ASSERT_TRUE(rig.settle());
  ASSERT_TRUE(rig.app.features.preview->state);
  EXPECT_EQ(rig.app.features.preview->state->kind, PreviewKind::Text);
  EXPECT_EQ(rig.app.features.preview->state->text, "alpha\n");
  EXPECT_EQ(rig.app.features.preview->state->size, 6u);

  rig.cursor_on("b.txt");
  // The cursor is on b.txt by now, so a dispatcher that still took F3 would show that path instead
  // of a.txt.
  rig.press(GLFW_KEY_F3);  // the pane keys rest while the preview is open
  EXPECT_EQ(rig.app.features.preview->state->path, rig.left + "/a.txt");
  rig.press(GLFW_KEY_ESCAPE);
  EXPECT_FALSE(rig.app.features.preview->state);
  EXPECT_TRUE(rig.tab().filter.empty());

  rig.cursor_on("sub");
  rig.press(GLFW_KEY_F3);
  EXPECT_FALSE(rig.app.features.preview->state) << "a folder";
  rig.cursor_on("a.txt");
  select_all(rig.tab());
  rig.press(GLFW_KEY_F3);
  EXPECT_FALSE(rig.app.features.preview->state) << "several targets";
  rig.app.active_side = Side::Right;
  rig.press(GLFW_KEY_F3);
  EXPECT_FALSE(rig.app.features.preview->state) << "an empty folder: only the parent row";
}

// The palette row runs the same action; a second request replaces the preview and releases the
// texture of the first, as Escape does.
TEST(PreviewStep, PaletteRowReplacesAndEscapeReleasesTheTexture) {
  Rig rig;
  const std::vector<PaletteRow> rows = build_palette_rows(PaletteSources{command_registry()});
  // The row is found by its command, not by its place or label, so the label and key can be
  // checked separately.
  const auto row = std::ranges::find(rows, CommandId::QuickPreview,
                                     [](const PaletteRow& r) { return r.command.kind; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(row->label, "Quick preview");
  EXPECT_EQ(row->detail, "F3");

  rig.dir.write("left/page.pdf", one_page_pdf(200, 100, 0));
  rig.cursor_on("page.pdf");
  run_palette_command(rig.app, row->command);
  ASSERT_TRUE(rig.settle());
  ASSERT_TRUE(rig.app.features.preview->state && rig.app.features.preview->state->texture);
  // The page is 200 by 100, but the texture has the preview's fixed width, whatever the size of
  // the page.
  EXPECT_EQ(rig.app.features.preview->state->texture->width, PREVIEW_PDF_WIDTH);
  // The id is kept by value, since the next request replaces the state it is read from.
  const std::uintptr_t first = rig.app.features.preview->state->texture->id;

  // No frame runs between this request and the count below, so the first texture must be released
  // by the request itself. A count of exactly 1 rules out both a leak and a second release.
  run_palette_command(rig.app, row->command);
  auto& destroyed = rig.ui.textures().destroyed;
  EXPECT_EQ(std::ranges::count(destroyed, first), 1);
  ASSERT_TRUE(rig.settle());
  ASSERT_TRUE(rig.app.features.preview->state && rig.app.features.preview->state->texture);
  const std::uintptr_t second = rig.app.features.preview->state->texture->id;
  EXPECT_NE(second, first);
  rig.press(GLFW_KEY_ESCAPE);
  EXPECT_FALSE(rig.app.features.preview->state);
  EXPECT_EQ(std::ranges::count(destroyed, second), 1);
}

// Edit, shown for a text preview once the editor exists, hands the path over and closes.
TEST(PreviewStep, EditHandsThePathToTheEditor) {
  Rig rig;
  rig.app.active_side = Side::Left;
  rig.cursor_on("a.txt");
  quick_preview_action(rig.app);
  ASSERT_TRUE(rig.settle());
  // One more frame draws the window with the loaded content, so its position and size are settled
  // before they are read.
  rig.ui.frame(rig.body());
  // ImGui finds a window by its full name: the title shown, then "##" and the part that is never
  // displayed.
  const ImGuiWindow* w = ImGui::FindWindowByName("a.txt##quick_preview");
  ASSERT_TRUE(w);
  // A height inside the row of buttons: the window's top, its padding, then a little further down.
  // The sweep crosses the window along this line in steps of 2, drawing a frame at each point to
  // see what is hovered.
  const float y = w->Pos.y + ImGui::GetStyle().WindowPadding.y + pt(12);
  const auto buttons = [&] {
    return sweep(ImVec2(w->Pos.x + 1, y), ImVec2(w->Pos.x + w->Size.x - 1, y), 2, [&] { rig.ui.frame(rig.body()); });
  };
  rig.edit_item = nullptr;
  EXPECT_EQ(buttons().size(), 1u) << "no editor: no Edit";
  rig.edit_item = [&rig](App&, Side side, const std::string& path) { rig.edited.emplace_back(side, path); };
  const std::vector<HoverSpan> spans = buttons();
  ASSERT_EQ(spans.size(), 2u);
  // The spans run from left to right and the sweep without an editor found one fewer, so the first
  // of the two is Edit.
  rig.ui.click(spans[0].centre(), rig.body());
  EXPECT_FALSE(rig.app.features.preview->state);
  EXPECT_EQ(rig.edited, (std::vector<std::pair<Side, std::string>>{{Side::Left, rig.left + "/a.txt"}}));
}

// Nobody ever writes to the FIFO: a blocking open or read would hold the frame for good.
TEST(PreviewStep, AFifoUnderThePointerAndUnderF3KeepsTheFramesGoing) {
  Rig rig;
  const std::string fifo = rig.left + "/pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  rig.cursor_on("pipe.txt");
  // A copy, so it stays valid if the tab's rows are replaced while the frames run.
  const PaneEntry entry = *std::ranges::find(rig.tab().entries, fifo, entry_path);
  const HoverTooltip tooltip = hover_tooltip_for(rig.app, Side::Left);
  std::string drawn;
  const auto frame = [&] {
    rig.ui.frame([&] {
      rig.body()();
      // LogFinish leaves the clipboard alone when nothing was logged, so it is emptied first;
      // otherwise the text of an earlier frame could pass for this one's.
      ImGui::SetClipboardText("");
      ImGui::LogToClipboard();
      ImGui::BeginTooltip();
      tooltip(entry);
      ImGui::EndTooltip();
      ImGui::LogFinish();
      drawn = ImGui::GetClipboardText();
    });
  };
  // The frames run on another thread so that this one can give up waiting. ImGui must not be used
  // here until that thread has finished.
  auto done = std::async(std::launch::async, [&] {
    quick_preview_action(rig.app);
    step_until(
        [&] {
          return drawn.find("No preview available.") != std::string::npos &&
                 (!rig.app.features.preview->state || !rig.app.features.preview->state->loading);
        },
        frame);
  });
  // Opening the other end for writing wakes a reader stuck in open, and closing it ends a stuck
  // read. This is needed before FAIL returns, because the destructor of a std::async future waits
  // for its thread and would hang with it.
  if (done.wait_for(WAIT_LIMIT) != std::future_status::ready) {
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    FAIL() << "a FIFO held a frame";
  }
  // Passes on any exception thrown in the thread, and makes it certain that the thread is done
  // before drawn is read.
  done.get();
  EXPECT_NE(drawn.find("No preview available."), std::string::npos);
  ASSERT_TRUE(rig.app.features.preview->state);
  EXPECT_EQ(rig.app.features.preview->state->kind, PreviewKind::Unavailable);
}

}  // namespace
}  // namespace bl
