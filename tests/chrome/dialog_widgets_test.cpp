/*
 * Tests the chip row and the dialog footer by clicking at computed positions in a plain window.
 * Each test draws a frame first so the widgets exist, then clicks and reads what the widget
 * reported through captured variables.
 */
#include <gtest/gtest.h>

#include "chrome/chrome.h"
#include "support/imgui_harness.h"

namespace bl {

namespace {

TEST(ChoiceRow, OnlyAnotherChipChangesTheValue) {
  ImguiHarness ui;
  const std::vector<Choice> choices = {{0, "Size"}, {1, "SHA-256"}, {2, "Date"}};
  std::uint8_t selected = 1;
  int changes = 0;
  Rect chips[3];
  auto body = ImguiHarness::in_window([&] {
    // A true result adds 1, so the sum counts the frames that reported a change.
    changes += choice_row(choices, selected, current_colors());
  });
  // Chip rectangles: laid out in one row, so measure them from a twin row drawn alone.
  ui.frame_in_window([&] {
    // Font, gap and height must match the real row, or the click points drift off its chips.
    for (std::size_t i = 0; i < 3; ++i) {
      if (i) ImGui::SameLine(0, pt(2));
      ImGui::PushFont(font(Face::MonoMedium, 12.5f));
      ImGui::Button(choices[i].label.c_str(), ImVec2(0, pt(26)));
      ImGui::PopFont();
      chips[i] = ImguiHarness::last_item();
    }
  });
  ui.frame(body);
  ui.click(chips[1].centre(), body);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(selected, 1);
  ui.click(chips[2].centre(), body);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(selected, 2);
  ui.click(chips[0].centre(), body);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(selected, 0);
}

TEST(DialogFooter, TheFirstButtonIsRightmostAndTheNoteSitsLeft) {
  ImguiHarness ui;
  std::optional<std::size_t> clicked;
  auto body = ImguiHarness::in_window([&] {
    if (auto c = dialog_footer(current_colors(), {{ButtonStyle::Primary, "Apply###apply"},
                                                 {ButtonStyle::Danger, "Delete###delete"}},
                               FooterNote{current_colors().warning, "2 conflicts"}))
      clicked = c;
  });
  ui.frame(body);
  const float right = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().WindowPadding.x;
  // Middle of the button row: the padding, gaps and spacings above it, then pt(13), half a button.
  const float y = ImGui::GetStyle().WindowPadding.y + pt(4) + pt(6) + pt(6) + 2 * ImGui::GetStyle().ItemSpacing.y + pt(13);
  ui.click(ImVec2(right - 4, y), body);
  EXPECT_EQ(clicked, 0u);
  // The body only writes on a click, so an old index would otherwise pass for a new one.
  clicked.reset();
  const float apply_width = icon_text_button_width(std::nullopt, "Apply");
  // Steps left over the first button and one spacing, then 4 pixels into the second.
  ui.click(ImVec2(right - apply_width - ImGui::GetStyle().ItemSpacing.x - 4, y), body);
  EXPECT_EQ(clicked, 1u);
  clicked.reset();
  ui.click(ImVec2(ImGui::GetStyle().WindowPadding.x + 4, y), body);  // on the note
  EXPECT_FALSE(clicked);
}

}  // namespace

}  // namespace bl
