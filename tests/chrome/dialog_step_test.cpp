/*
 * Drives the dialog through whole frames and checks how one frame's outcome changes the open
 * dialog and the requests returned. Most tests put a payload in DialogUi, settle it so the window
 * has a size, send a key or click, then look at the dialog, the requests and the drawn text. One
 * calls settle_dialog directly to pin down how its flags combine.
 */
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "dialog_probe.h"

namespace bl {

namespace {

TEST(DialogStep, WithNoDialogNothingIsDrawnOrReturned) {
  DialogUi d;
  d.settle();
  EXPECT_EQ(d.ui.draw_data()->CmdListsCount, 0);
  EXPECT_TRUE(d.requests.empty());
  EXPECT_FALSE(d.dialog);
}

TEST(DialogStep, TheDialogIsClosedBeforeItsRequestIsCarriedOut) {
  DialogUi d;
  // Starts as true so that the check below also fails if apply is never called.
  bool was_open_when_applied = true;
  // A failing operation reports itself as a message box.
  d.apply = [&](const FileOpRequest&) {
    was_open_when_applied = d.dialog.has_value();
    d.dialog = Dialog{Dialog::Message{"Cannot create folder", "File exists (os error 17)"}};
  };
  d.dialog = Dialog{Dialog::NewFolder{"New folder", Side::Left}};
  d.settle();
  d.key(GLFW_KEY_ENTER);
  EXPECT_FALSE(was_open_when_applied);
  ASSERT_TRUE(d.dialog);
  ASSERT_TRUE(std::holds_alternative<Dialog::Message>(d.dialog->value));
  d.settle();
  EXPECT_NE(d.drawn.find("Cannot create folder"), std::string::npos);
  EXPECT_NE(d.drawn.find("File exists (os error 17)"), std::string::npos);
  // Still one: the message box that replaced the dialog was drawn for several frames without
  // returning a request.
  EXPECT_EQ(d.requests.size(), 1u);
}

TEST(DialogStep, SettlingOrdersTheAboutSwitchCloseAndRequest) {
  std::optional<Dialog> dialog = Dialog{Dialog::KeyboardShortcuts{}};
  // With both flags set, the switch to About wins: close ends the shortcuts dialog but does not
  // take About with it.
  EXPECT_FALSE(settle_dialog(dialog, {.close = true, .open_about = true, .request = std::nullopt}));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(std::holds_alternative<Dialog::About>(dialog->value));

  // A request is handed on even when its body left the dialog open.
  const FileOpRequest request{FileOpRequest::SaveSession{"Work", 3, true}};
  EXPECT_EQ(settle_dialog(dialog, {.request = request}), request);
  EXPECT_TRUE(dialog);
  EXPECT_FALSE(settle_dialog(dialog, {}));
  EXPECT_TRUE(dialog);
}

TEST(DialogStep, TheAboutFlagOfABodyReplacesTheDialogInTheSameFrame) {
  DialogUi d;
  d.bodies.keyboard_shortcuts = [](DialogOutcome& out) { out.open_about = true; };
  d.dialog = Dialog{Dialog::KeyboardShortcuts{}};
  // A single frame, because the switch has to be complete when the step that raised the flag
  // returns.
  d.ui.frame(d.body());
  ASSERT_TRUE(d.dialog);
  EXPECT_TRUE(std::holds_alternative<Dialog::About>(d.dialog->value));
}

TEST(DialogStep, ABodyNotWrittenYetStillShowsItsTitleAndCloses) {
  DialogUi d;
  d.dialog = Dialog{Dialog::SessionName{"Work", 2, false}};
  d.settle();
  // The French title is expected because this test sets no language and relies on the current one
  // being 0.
  EXPECT_NE(d.drawn.find("Renommer la session"), std::string::npos);
  d.click(d.close_button("dialog_session_name"));
  EXPECT_FALSE(d.dialog);
}

TEST(DialogStep, TheWindowStaysCentredAndCannotBeDragged) {
  DialogUi d;
  d.dialog = Dialog{Dialog::Message{"Title", "Text"}};
  d.settle();
  const auto centre_of = [&] { return d.window("dialog_message").centre(); };
  EXPECT_NEAR(centre_of().x, 640, 1);
  EXPECT_NEAR(centre_of().y, 400, 1);

  // Press on the window's edge, move, release.
  ImGuiIO& io = ImGui::GetIO();
  const Rect w = d.window("dialog_message");
  // The pointer rests for one frame before the press, and the press gets a frame of its own, so
  // ImGui sees a drag that starts on the window and covers 196 by 146 pixels.
  io.MousePos = ImVec2(w.min.x + 4, w.min.y + 4);
  d.ui.frame(d.body());
  io.MouseDown[0] = true;
  d.ui.frame(d.body());
  io.MousePos = ImVec2(w.min.x + 200, w.min.y + 150);
  d.ui.frames(2, d.body());
  io.MouseDown[0] = false;
  d.ui.frame(d.body());
  EXPECT_NEAR(centre_of().x, 640, 1);

  // Resizing the display shows that the centre is worked out again while the dialog is open: half
  // of 1000 by 600 is 500 by 300.
  io.DisplaySize = ImVec2(1000, 600);
  d.settle();
  EXPECT_NEAR(centre_of().x, 500, 1);
  EXPECT_NEAR(centre_of().y, 300, 1);
}

TEST(DialogStep, TitlesFollowTheLanguageWhileWindowIdsDoNot) {
  DialogUi d;
  d.dialog = Dialog{Dialog::DeleteConfirm{{"/a"}, Side::Left, true}};
  Rect english;
  {
    ScopedLang lang(1);
    d.settle();
    EXPECT_NE(d.drawn.find("Permanent deletion"), std::string::npos);
    english = d.window("dialog_delete");
  }
  ScopedLang lang(0);
  d.settle();
  EXPECT_NE(d.drawn.find("Suppression definitive"), std::string::npos);
  EXPECT_GT(d.window("dialog_delete").max.x, english.min.x);  // the same window, still shown
}

}  // namespace

}  // namespace bl
