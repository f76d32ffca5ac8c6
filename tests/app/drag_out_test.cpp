// Dragging a pane's entries out of the window: what is dragged, how the selection follows, and
// what the end of the drag changes. The window system's drag is a scripted host here; the real
// one is tested in tests/shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "actions_fixture.h"
#include "app/drag_out.h"
#include "core/host.h"
#include "support/fake_remote_fs.h"
#include "support/select_rows.h"

namespace bl {

namespace {

struct DragHost final : FrameHost {
  void repaint_now() override {}
  void repaint_after(std::chrono::milliseconds) override {}
  WindowInfo window_info() const override { return {}; }
  void set_inner_size(float, float) override {}
  void set_outer_position(float, float) override {}
  Result<FileDragOutcome> drag_files(std::uintptr_t window, const std::vector<std::string>& paths) override {
    dragged.push_back(paths);
    EXPECT_EQ(window, 7u);
    return drag(paths);
  }
  std::vector<std::vector<std::string>> dragged;
  std::function<Result<FileDragOutcome>(const std::vector<std::string>&)> drag;
};

// A drop ending at window point (x, y) of a window whose client area starts at (100, 50).
FileDragOutcome ended_at(int x, int y, std::optional<DropAction> performed = std::nullopt) {
  return {performed, x + 100, y + 50, std::pair(100, 50), 1};
}

// A base of its own, before the fixture's: the host outlives the application whose workers
// still ask it for frames.
struct DragHostFirst {
  DragHost host;
};

struct DragOut : DragHostFirst, ActionsFixture {
  using DragHostFirst::host;
  DragOut() {
    UI_LANG = 1;
    dir.write("left/a.txt", "a");
    dir.write("left/b.txt", "b");
    dir.write("left/c.txt", "c");
    dir.mkdir("left/sub");
    relist(Side::Left);
    app.context.host = &host;
    app.window.handle = 7;
    app.context.store.folders.runtime = dir.mkdir("run").string();
    app.active_side = Side::Right;
    host.drag = [](const std::vector<std::string>&) { return ended_at(900, 900); };
  }
  std::size_t index_of(const std::string& name) {
    const auto& entries = tab(Side::Left).entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) return i;
    ADD_FAILURE() << name;
    return 0;
  }
  std::string path(const std::string& name) const { return left + "/" + name; }
  // The folder row "sub" laid out at (10, 40)-(300, 60), ".." above it.
  std::vector<DropTarget> targets() const { return {{dir.path().string(), 10, 20, 300, 39}, {path("sub"), 10, 40, 300, 60}}; }
  std::string log() const {
    std::ifstream in(*app.context.store.folders.runtime + "/brisklane/brisklane_dnd_debug.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace

TEST(DropTargetAt, FirstRectangleHoldingThePointThatIsNotADraggedItem) {
  const std::vector<DropTarget> targets{{"/w/a", 0, 0, 100, 20}, {"/w/b", 0, 20, 100, 40}, {"/w/c", 0, 10, 100, 50}};
  struct Case {
    float x, y;
    std::vector<std::string> items;
    std::optional<std::string> dest;
  } cases[] = {
      {50, 10, {"/w/x"}, "/w/a"},
      {100, 20, {"/w/x"}, "/w/a"},   // edges belong to the rectangle; the first one wins
      {50, 30, {"/w/b/"}, "/w/c"},   // the dragged folder itself is skipped
      {50, 45, {"/w/c"}, std::nullopt},
      {101, 10, {"/w/x"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(drop_target_at(c.x, c.y, targets, c.items), c.dest) << c.x << "," << c.y;
}

TEST_F(DragOut, AnUnselectedEntryIsDraggedAloneAndBecomesTheSelection) {
  select_paths(tab(Side::Left), {path("a.txt"), path("b.txt")});
  drag_out(app, Side::Left, index_of("c.txt"), {});
  ASSERT_EQ(host.dragged.size(), 1u);
  EXPECT_EQ(host.dragged[0], std::vector<std::string>{path("c.txt")});
  EXPECT_EQ(selected_paths(tab(Side::Left)), std::vector<std::string>{path("c.txt")});
  EXPECT_EQ(tab(Side::Left).cursor, index_of("c.txt"));
  EXPECT_EQ(app.active_side, Side::Left);
  EXPECT_TRUE(app.ops.queue.empty());
  EXPECT_NE(log().find("dest_dir=none"), std::string::npos);  // a line for every drag
}

TEST_F(DragOut, ASelectedEntryDragsTheWholeSelectionInListingOrder) {
  tab(Side::Left).selection.clear();
  select_paths(tab(Side::Left), {path("c.txt"), path("a.txt")});
  const std::size_t cursor = tab(Side::Left).cursor;
  drag_out(app, Side::Left, index_of("c.txt"), {});
  ASSERT_EQ(host.dragged.size(), 1u);
  EXPECT_EQ(host.dragged[0], (std::vector<std::string>{path("a.txt"), path("c.txt")}));
  EXPECT_EQ(tab(Side::Left).selection.size(), 2u);
  EXPECT_EQ(tab(Side::Left).cursor, cursor);
}

TEST_F(DragOut, RemoteArchiveAndParentRowsAreNotDragged) {
  const std::size_t parent = 0;
  ASSERT_TRUE(tab(Side::Left).entries[parent].is_parent);
  drag_out(app, Side::Left, parent, {});
  drag_out(app, Side::Left, tab(Side::Left).entries.size(), {});
  tab(Side::Left).location = RemoteLocation{RemoteParams{}, "/REMOTE/sftp/nas_22", std::make_shared<FakeRemoteFs>()};
  drag_out(app, Side::Left, index_of("a.txt"), {});
  tab(Side::Left).location = ArchiveView{};
  drag_out(app, Side::Left, index_of("a.txt"), {});
  EXPECT_TRUE(host.dragged.empty());
  EXPECT_TRUE(tab(Side::Left).selection.empty());
  EXPECT_EQ(app.active_side, Side::Right);
}

TEST_F(DragOut, WithoutAWindowHandleOnlyTheSelectionChanges) {
  app.window.handle.reset();
  drag_out(app, Side::Left, index_of("a.txt"), targets());
  EXPECT_TRUE(host.dragged.empty());
  EXPECT_EQ(selected_paths(tab(Side::Left)), std::vector<std::string>{path("a.txt")});
  EXPECT_EQ(app.active_side, Side::Left);
}

// Only the final position counts for the pane's own folders: a drag no program took that ends
// over "sub" moves into it; over the dragged folder itself nothing moves.
TEST_F(DragOut, EndingOverAFolderOfThePaneQueuesAMoveIntoIt) {
  host.drag = [](const std::vector<std::string>&) { return ended_at(40, 50); };
  drag_out(app, Side::Left, index_of("a.txt"), targets());
  ASSERT_EQ(app.ops.queue.size(), 1u);
  EXPECT_EQ(app.ops.queue[0].kind, OperationKind::Move);
  EXPECT_NE(log().find("dest_dir=" + path("sub")), std::string::npos);

  drag_out(app, Side::Left, index_of("sub"), targets());
  EXPECT_EQ(app.ops.queue.size(), 1u);

  host.drag = [](const std::vector<std::string>&) { return ended_at(40, 30); };  // over ".."
  drag_out(app, Side::Left, index_of("b.txt"), targets());
  ASSERT_EQ(app.ops.queue.size(), 2u);
  EXPECT_NE(app.ops.queue[1].label.find(dir.path().string()), std::string::npos) << app.ops.queue[1].label;
}

// Escape ended the drag: wherever the pointer was let go, nothing moves.
TEST_F(DragOut, ACancelledDragMovesNothing) {
  host.drag = [](const std::vector<std::string>&) {
    FileDragOutcome outcome = ended_at(40, 50);
    outcome.cancelled = true;
    return outcome;
  };
  drag_out(app, Side::Left, index_of("a.txt"), targets());
  EXPECT_TRUE(app.ops.queue.empty());
  EXPECT_EQ(log().find("dest_dir=" + path("sub")), std::string::npos) << log();
}

// The receiver moved the file away: the source tab shows it gone, and the pane moves nothing.
TEST_F(DragOut, AMoveByTheReceiverReloadsTheSourceTab) {
  const std::string elsewhere = dir.mkdir("elsewhere").string();
  host.drag = [&](const std::vector<std::string>& paths) {
    std::filesystem::rename(paths[0], elsewhere + "/a.txt");
    return ended_at(40, 50, DropAction::Move);
  };
  drag_out(app, Side::Left, index_of("a.txt"), targets());
  EXPECT_TRUE(tab(Side::Left).listing_asked) << "listed again on a worker";
  await_shown_rows(app);
  for (const PaneEntry& e : tab(Side::Left).entries) EXPECT_NE(e.name, "a.txt");
  EXPECT_TRUE(app.ops.queue.empty());
}

TEST_F(DragOut, FailuresAndFaultsShowAMessageAndMoveNothing) {
  host.drag = [](const std::vector<std::string>&) -> Result<FileDragOutcome> { return fail("failed to start drag"); };
  drag_out(app, Side::Left, index_of("a.txt"), targets());
  EXPECT_EQ(message_title(), "Cannot drag and drop");
  EXPECT_EQ(message_text(), "failed to start drag");

  app.dialog.reset();
  host.drag = [](const std::vector<std::string>&) -> Result<FileDragOutcome> { throw std::runtime_error("x"); };
  drag_out(app, Side::Left, index_of("a.txt"), targets());
  EXPECT_EQ(message_title(), "Cannot drag and drop");
  EXPECT_NE(message_text().find("Nothing was moved."), std::string::npos);
  EXPECT_TRUE(app.ops.queue.empty());
  EXPECT_EQ(selected_paths(tab(Side::Left)), std::vector<std::string>{path("a.txt")});
}

}  // namespace bl
