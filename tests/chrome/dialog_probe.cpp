#include "dialog_probe.h"

#include <imgui_internal.h>

#include <string>

namespace bl {

namespace {

ImGuiWindow* find(const char* id) {
  ImGuiWindow* window = ImGui::FindWindowByName((std::string("###") + id).c_str());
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

}  // namespace bl
