// Drawing pieces the tool windows share.
#include <imgui.h>

#include "tools/ui/tools_ui.h"

namespace bl {

// An open arc of 4.5 radians, about 258 degrees, turned by ImGui's clock at 6 radians a second,
// nearly one turn. No state is kept between frames.
void tool_spinner(Rgba colour) {
  const float size = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const float radius = size * 0.3f;
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(centre, radius, start, start + 4.5f, 24);
  list->PathStroke(colour.packed(), 0, pt(2));
}

}  // namespace bl
