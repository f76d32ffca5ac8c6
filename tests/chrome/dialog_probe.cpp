/*
 * Runs the dialog step under ImGui's text log, then answers questions about the window which that
 * frame left behind. The helpers build on one another: a lookup by ID gives the rectangle, and
 * button points are offsets from its corners, so frames must be drawn first.
 */
#include "dialog_probe.h"

#include <imgui_internal.h>

#include <string>

namespace bl {

namespace {

ImGuiWindow* find(const char* id) {
  // ImGui hashes a name from ### on, so a translated title in front does not change which window
  // is found.
  ImGuiWindow* window = ImGui::FindWindowByName((std::string("###") + id).c_str());
  // ImGui keeps windows it no longer draws; Active rules those out.
  return window && window->Active ? window : nullptr;
}

}  // namespace

ImguiHarness::Body DialogUi::body() {
  return [this] {
    // Ending a top-level window ends the log and hands its text to the clipboard.
    ImGui::SetClipboardText("");
    ImGui::LogToClipboard();
    if (auto request = show_open_dialog(dialog, bodies)) {
      requests.push_back(*request);
      if (apply) apply(*request);
    }
    // An empty log leaves the clipboard alone, so a frame without text yields the empty string set
    // above.
    ImGui::LogFinish();
    drawn = ImGui::GetClipboardText();
  };
}

Rect DialogUi::window(const char* id) const {
  ImGuiWindow* w = find(id);
  if (!w) return {};
  return {w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
}

ImVec2 DialogUi::close_button(const char* id) const {
  const Rect r = window(id);
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  return ImVec2(r.max.x - padding.x - pt(10), r.min.y + padding.y + pt(10));
}

ImVec2 DialogUi::footer(const char* id, float from_right) const {
  const Rect r = window(id);
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  return ImVec2(r.max.x - padding.x - from_right, r.max.y - padding.y - pt(13));
}

Rect DialogUi::footer_box(const char* id, float from_right, float width) const {
  const ImVec2 right = footer(id, from_right);
  return {ImVec2(right.x - width - 2, right.y - pt(13) - 2), ImVec2(right.x + 2, right.y + pt(13) + 2)};
}

std::vector<ImDrawVert> DialogUi::vertices(const char* id, Rect box) const {
  std::vector<ImDrawVert> out;
  if (ImGuiWindow* w = find(id))
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
      if (box.contains(v.pos)) out.push_back(v);
  return out;
}

}  // namespace bl
