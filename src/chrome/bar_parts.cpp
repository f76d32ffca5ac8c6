// Layout pieces shared by the toolbar, the sidebar and the bottom bar.
#include "chrome/bar_parts.h"

#include <algorithm>
#include <cfloat>
#include <string>

namespace bl {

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
  right -= gap;
}

void hover_text(std::string_view text) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

ImVec2 text_extent(ImFont* font, std::string_view text) {
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void face_label(ImFont* font, Rgba colour, std::string_view text) {
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace bl
