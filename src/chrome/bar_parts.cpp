// Layout pieces shared by the toolbar, the sidebar and the bottom bar.
#include "chrome/bar_parts.h"

#include <algorithm>
#include <string>

namespace bl {

// Converts the window's content region to screen coordinates, then hands out places from both ends
// of that row, narrowing the free span with each item.
BarRow content_row() {
  const ImVec2 window = ImGui::GetWindowPos();
  const ImVec2 min = ImGui::GetWindowContentRegionMin(), max = ImGui::GetWindowContentRegionMax();
  return BarRow{window.y + min.y, max.y - min.y, window.x + min.x, window.x + max.x};
}

void BarRow::from_left(ImVec2 size, float gap) {
  ImGui::SetCursorScreenPos(ImVec2(left, top + std::max(0.0f, (height - size.y) / 2)));
  left += size.x + gap;
}

void BarRow::from_right(ImVec2 size, float gap) {
  right -= size.x;
  ImGui::SetCursorScreenPos(ImVec2(right, top + std::max(0.0f, (height - size.y) / 2)));
  // The gap comes off after the cursor is placed: with `right` at 800, a 20 wide item and a gap of
  // 8 start at 780 and leave 772.
  right -= gap;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace bl
