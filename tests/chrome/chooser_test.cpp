#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <gtest/gtest.h>


#include "dialog_probe.h"
#include "support/growth.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

using Purpose = Dialog::Chooser::Purpose;

struct ChooserUi : ::testing::Test {
  ChooserUi() {
    dir.mkdir("b");
    dir.mkdir("a");
    dir.write("plain.txt", "x");
  }
  Dialog::Chooser& chooser() { return std::get<Dialog::Chooser>(ui.dialog->value); }
  // What the frame logic asks of a worker, read here at once.
  void list() {
    if (std::optional<std::string> folder = chooser_folder_to_list(chooser()))
      install_chooser_folders(chooser(), list_chooser_folder(*folder));
    EXPECT_FALSE(chooser_loading(chooser()));
    ui.settle();
  }
  TempDir dir;
  DialogUi ui;
};

TEST_F(ChooserUi, ListsOnlyTheFieldsFoldersAndEntersThem) {
  ui.dialog = Dialog{Dialog::Chooser{.purpose = Purpose::Compress, .path = dir.str() + "/new.zip", .sources = {"/x"}}};
  // Drawing reads nothing: until the worker's names arrive the list says it is loading.
  ui.settle();
  EXPECT_TRUE(chooser().folders.empty());
  EXPECT_NE(ui.drawn.find(tr(LOADING)), std::string::npos);
  list();
  EXPECT_EQ(chooser().folders, (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(ui.drawn.find(".."), std::string::npos);
  EXPECT_EQ(ui.drawn.find(tr(LOADING)), std::string::npos);
  EXPECT_EQ(ui.drawn.find("plain.txt"), std::string::npos);
  // Entering a folder keeps the proposed file name; a folder choice takes the folder itself.
  chooser_enter(chooser(), dir.str() + "/a");
  EXPECT_EQ(chooser().path, dir.str() + "/a/new.zip");
  list();
  EXPECT_TRUE(chooser().folders.empty());
  EXPECT_EQ(chooser().listed, dir.str() + "/a");
  Dialog::Chooser folder{.purpose = Purpose::ExtractTo, .path = dir.str()};
  chooser_enter(folder, dir.str() + "/b");
  EXPECT_EQ(folder.path, dir.str() + "/b");
}

TEST_F(ChooserUi, EnterConfirmsOnlyAnAbsolutePath) {
  ui.dialog = Dialog{Dialog::Chooser{.purpose = Purpose::ExtractTo, .path = "relative", .sources = {"/z.zip"}}};
  ui.settle();
  ui.key(GLFW_KEY_ENTER);
  EXPECT_TRUE(ui.requests.empty());
  ASSERT_TRUE(ui.dialog.has_value());
  chooser().path = dir.str() + "/b";
  ui.settle();  // the field starts over on the new text
  ui.key(GLFW_KEY_ENTER);
  ASSERT_EQ(ui.requests.size(), 1u);
  EXPECT_EQ(ui.requests[0], (FileOpRequest{FileOpRequest::ExtractArchive{"/z.zip", dir.str() + "/b"}}));
  EXPECT_FALSE(ui.dialog.has_value());
}

// A folder of many folders: a frame of the chooser draws the names in view, not all of them.
TEST(Chooser, AFrameCostsTheSameWhateverTheFoldersCount) {
  const double growth = growth_from_1000_to_10000([](std::size_t count) -> std::function<void()> {
    auto ui = std::make_shared<ImguiHarness>();
    Dialog::Chooser chooser{.purpose = Purpose::ExtractTo, .path = "/many", .listed = "/many"};
    for (std::size_t i = 0; i < count; ++i) chooser.folders.push_back(fmt::format("folder{:05}", i));
    auto dialog = std::make_shared<std::optional<Dialog>>(Dialog{std::move(chooser)});
    // Without DialogUi's log of the texts drawn: ImGui draws every row of a list while it logs.
    const ImguiHarness::Body body = [dialog] { show_open_dialog(*dialog, {}); };
    ui->frames(3, body);
    return [ui, body] { ui->frame(body); };
  });
  EXPECT_LT(growth, CONSTANT_GROWTH_BOUND);
}

}  // namespace
}  // namespace bl
