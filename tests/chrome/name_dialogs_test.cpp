#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "dialog_probe.h"

namespace bl {

namespace {

struct NameCase {
  const char* window;
  Dialog dialog;
  FileOpRequest expected;  // after typing "Photos"
};

std::vector<NameCase> name_cases() {
  return {
      {"dialog_new_folder", {Dialog::NewFolder{"New folder", Side::Right}}, {FileOpRequest::NewFolder{"Photos", Side::Right}}},
      {"dialog_new_file", {Dialog::NewFile{"new_file.txt", Side::Left, true}}, {FileOpRequest::NewFile{"Photos", Side::Left, true}}},
      {"dialog_rename",
       {Dialog::Rename{"/data/a.txt", "a.txt", Side::Right}},
       {FileOpRequest::Rename{"/data/a.txt", "Photos", Side::Right}}},
  };
}

// The field has the focus with its text selected, as when the dialog opens.
void open_and_type(DialogUi& d, const NameCase& c) {
  d.dialog = c.dialog;
  d.settle();
  d.type("Photos");
}

TEST(NameDialogs, EnterAndTheConfirmButtonGiveTheSameRequestAndClose) {
  for (const NameCase& c : name_cases()) {
    SCOPED_TRACE(c.window);
    DialogUi by_enter;
    open_and_type(by_enter, c);
    by_enter.key(GLFW_KEY_ENTER);
    ASSERT_EQ(by_enter.requests.size(), 1u);
    EXPECT_EQ(by_enter.requests[0], c.expected);
    EXPECT_FALSE(by_enter.dialog);

    DialogUi by_button;
    open_and_type(by_button, c);
    by_button.click(by_button.footer(c.window, 4));  // the rightmost button
    ASSERT_EQ(by_button.requests.size(), 1u);
    EXPECT_EQ(by_button.requests[0], c.expected);
    EXPECT_FALSE(by_button.dialog);
  }
}

TEST(NameDialogs, EscapeKeepsTheDialogTheTextAndTheFocus) {
  DialogUi d;
  const NameCase c = name_cases()[0];
  open_and_type(d, c);
  d.key(GLFW_KEY_ESCAPE);
  d.settle();
  EXPECT_TRUE(d.requests.empty());
  ASSERT_TRUE(d.dialog);
  EXPECT_EQ(std::get<Dialog::NewFolder>(d.dialog->value).name, "Photos");
  // The field took the focus back with the cursor after the text: typing goes on.
  d.type(" 2024");
  EXPECT_EQ(std::get<Dialog::NewFolder>(d.dialog->value).name, "Photos 2024");
  d.key(GLFW_KEY_ENTER);
  ASSERT_EQ(d.requests.size(), 1u);
  EXPECT_EQ(d.requests[0], (FileOpRequest{FileOpRequest::NewFolder{"Photos 2024", Side::Right}}));
}

TEST(NameDialogs, AClickElsewhereInTheWindowGivesTheFocusBackAtOnce) {
  DialogUi d;
  open_and_type(d, name_cases()[0]);
  const Rect w = d.window("dialog_new_folder");
  d.click(ImVec2(w.min.x + 3, (w.min.y + w.max.y) / 2));
  d.ui.frame(d.body());
  d.type("!");
  EXPECT_EQ(std::get<Dialog::NewFolder>(d.dialog->value).name, "Photos!");
}

// Tab pressed in another window with nothing active (into the connection form's first field),
// that window closed: every name dialog opened later still takes the keyboard at once.
TEST(NameDialogs, AFieldTabbedIntoInAClosedWindowNeverKeepsTheFocus) {
  for (const NameCase& c : name_cases()) {
    SCOPED_TRACE(c.window);
    DialogUi d;
    std::string host;
    const auto form = [&] {
      ImGui::Begin("form###form");
      ImGui::InputText("Host", &host);
      ImGui::End();
    };
    d.ui.frames(2, form);
    d.ui.press_key(GLFW_KEY_TAB, {}, form);
    d.ui.frames(2, form);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the form's field never took the Tab";
    open_and_type(d, c);
    d.key(GLFW_KEY_ENTER);
    ASSERT_EQ(d.requests.size(), 1u);
    EXPECT_EQ(d.requests[0], c.expected);
  }
}

TEST(NameDialogs, CancelAndTheCloseButtonCloseWithoutARequest) {
  for (bool use_cancel : {true, false}) {
    DialogUi d;
    open_and_type(d, name_cases()[2]);
    const float confirm_width = icon_text_button_width(std::nullopt, "Renommer");
    d.click(use_cancel ? d.footer("dialog_rename", confirm_width + ImGui::GetStyle().ItemSpacing.x + 4)
                       : d.close_button("dialog_rename"));
    EXPECT_FALSE(d.dialog) << use_cancel;
    EXPECT_TRUE(d.requests.empty()) << use_cancel;
  }
}

TEST(NameDialogs, ADialogOpenedInPlaceOfAnotherStartsFromItsOwnText) {
  DialogUi d;
  d.dialog = Dialog{Dialog::NewFolder{"Old", Side::Left}};
  d.settle();
  d.type("Typed");
  d.dialog = Dialog{Dialog::NewFolder{"Fresh", Side::Right}};
  d.settle();
  EXPECT_EQ(std::get<Dialog::NewFolder>(d.dialog->value).name, "Fresh");
  d.type("X");  // the new field has the focus, its text selected
  d.key(GLFW_KEY_ENTER);
  ASSERT_EQ(d.requests.size(), 1u);
  EXPECT_EQ(d.requests[0], (FileOpRequest{FileOpRequest::NewFolder{"X", Side::Right}}));
}

// F7, "alpha", Enter, then F7 again: the second field starts from its own text, all selected.
TEST(NameDialogs, ADialogOpenedASecondTimeStartsFresh) {
  DialogUi d;
  for (const char* typed : {"alpha", "beta"}) {
    d.dialog = Dialog{Dialog::NewFolder{"New folder", Side::Left}};
    d.settle();
    d.type(typed);
    d.key(GLFW_KEY_ENTER);
    d.settle();
  }
  ASSERT_EQ(d.requests.size(), 2u);
  EXPECT_EQ(d.requests[1], (FileOpRequest{FileOpRequest::NewFolder{"beta", Side::Left}}));
}

// A name with characters above U+FFFF (an emoji, a Gothic letter) edits like any other: the
// field holds them whole, and what was typed joins them.
TEST(NameDialogs, ANameBeyondTheBasicPlaneEditsWhole) {
  DialogUi d;
  d.dialog = Dialog{Dialog::Rename{"/data/a\U0001F600b.txt", "a\U0001F600b.txt", Side::Left}};
  d.settle();
  d.key(GLFW_KEY_END);
  d.key(GLFW_KEY_LEFT);
  d.key(GLFW_KEY_LEFT);
  d.key(GLFW_KEY_LEFT);
  d.key(GLFW_KEY_LEFT);
  d.type("X\U00010348");
  d.key(GLFW_KEY_ENTER);
  ASSERT_EQ(d.requests.size(), 1u);
  EXPECT_EQ(d.requests[0],
            (FileOpRequest{FileOpRequest::Rename{"/data/a\U0001F600b.txt", "a\U0001F600bX\U00010348.txt", Side::Left}}));
}

TEST(NameDialogs, ABlankOrUnchangedNameIsHandedOnAsTyped) {
  DialogUi d;
  d.dialog = Dialog{Dialog::Rename{"/data/a.txt", "a.txt", Side::Left}};
  d.settle();
  d.key(GLFW_KEY_ENTER);
  ASSERT_EQ(d.requests.size(), 1u);
  EXPECT_EQ(d.requests[0], (FileOpRequest{FileOpRequest::Rename{"/data/a.txt", "a.txt", Side::Left}}));

  d.dialog = Dialog{Dialog::NewFolder{"Nouveau dossier", Side::Left}};
  d.settle();
  d.type("   ");
  d.key(GLFW_KEY_KP_ENTER);
  ASSERT_EQ(d.requests.size(), 2u);
  EXPECT_EQ(d.requests[1], (FileOpRequest{FileOpRequest::NewFolder{"   ", Side::Left}}));
}

}  // namespace

}  // namespace bl
