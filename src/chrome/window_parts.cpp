#include "chrome/window_parts.h"

namespace bl {

void text_at(ImDrawList* list, ImFont* font, ImVec2 at, Rgba colour, std::string_view text) {
  list->AddText(font, font->FontSize, at, ImGui::GetColorU32(colour.packed()), text.data(), text.data() + text.size());
  // Into ImGui's text log as well, as labels laid out by ImGui go.
  ImGui::LogText("%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace bl
