// Owns: the drawing pieces the three panels share (lines of vertically centred items with a
// right-aligned end, texts in a face, pills, text buttons, progress bars, answer rows); does
// not: decide what a panel shows.
#pragma once
#include <imgui.h>

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "ops/ui/ops_ui.h"
#include "view/draw.h"

namespace bl {

// One line of items, each centred vertically on the line's height, with an optional group that
// ends at the line's right edge. Item heights and the right group's width are those of the
// previous frame, so a line settles in its second frame, as ImGui's own auto-fit does; a line
// whose sizes changed asks for that frame itself.
class PanelLine {
 public:
  // `min_height` in points; `right_edge` in screen pixels, by default the content region's.
  explicit PanelLine(const char* id, float min_height = 0, std::optional<float> right_edge = std::nullopt);
  PanelLine(const PanelLine&) = delete;
  PanelLine& operator=(const PanelLine&) = delete;

  // Adds what `draw` draws (one ImGui item) as the next item of the line; returns its result.
  template <class Draw>
  decltype(auto) item(Draw&& draw) {
    before();
    if constexpr (std::is_void_v<std::invoke_result_t<Draw>>) {
      draw();
      after();
    } else {
      decltype(auto) result = draw();
      after();
      return result;
    }
  }
  // The items added after this form the right-aligned group.
  void right();
  // Where the right group starts (its width as last drawn): the left part may end there.
  float right_group_x() const;
  // Moves the cursor below the line.
  void end();

 private:
  void before();
  void after();

  ImGuiStorage* storage_;
  ImGuiID id_;
  float left_;
  float top_;
  float right_edge_;
  float height_;
  float tallest_ = 0;
  int count_ = 0;
  bool in_right_ = false;
  bool right_started_ = false;
  float right_min_ = 0;
  float right_max_ = 0;
  bool moved_ = false;  // an item's height differs from the previous frame's
};

// Opens the ID scope of one queue or journal entry (PopID closes it).
void push_entry_id(std::uint64_t id);
// One block per entry (queue or journal), a separator between two, each in its entry's ID scope.
template <class Entries, class Draw>
void separated_blocks(Entries&& entries, Draw&& draw) {
  bool first = true;
  for (auto& entry : entries) {
    if (!first) ImGui::Separator();
    first = false;
    push_entry_id(entry.id);
    draw(entry);
    ImGui::PopID();
  }
}
// The content region's right edge in screen pixels, `inset` points further in.
float content_right(float inset);

ImFont* mono_font(float points);  // GeistMono-Medium
void text_item(ImFont* face, Rgba colour, std::string_view text);
void icon_item(std::string_view icon, float points, Rgba tint);
// "waiting", "Paused": the caption in text_muted on a transparent pill.
void pill(const ThemeColors& colors, std::string_view text);
// A transparent text button; `label` may carry a "###id".
bool text_button(const ThemeColors& colors, std::string_view label);
// A label with an ID that does not change with the language.
std::string stable_label(Text text);

// How a panel asks an entry's open question: the warning icon's size, whether the new-name
// field has a label, and the answer rows.
struct QuestionStyle {
  float icon_points = 14;
  bool name_label = false;
  std::span<const ConflictButton> conflict;
  std::span<const TrashButton> trash;
};
// Draws the entry's open question (conflict first) and its answers; false when none is open.
bool question_block(QueuedOperation& op, const ThemeColors& colors, const QuestionStyle& style,
                    QueueRequests& requests);

}  // namespace bl
