// Tool windows sized from what they hold, inside the main window.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "chrome/chrome.h"
#include "view/keys.h"
#include "view/look.h"

namespace bl {

namespace {

constexpr float MARGIN = 8;        // points kept free around a fitted window
constexpr int SETTLING_FRAMES = 3;  // tables fit their columns over the first frames

// Per window, in its own state storage.
struct Keys {
  ImGuiID lack, given, set_w, set_h, resized, frames;
};
Keys keys() {
  return {ImGui::GetID("##fit_lack"), ImGui::GetID("##fit_given"), ImGui::GetID("##fit_set_w"),
          ImGui::GetID("##fit_set_h"), ImGui::GetID("##fit_resized"), ImGui::GetID("##fit_frames")};
}

// Moves the current window, `size` big, up or left when it would reach past the main window's edge.
void keep_inside_main(ImVec2 size) {
  const ImGuiViewport* main = ImGui::GetMainViewport();
  const float margin = pt(MARGIN);
  const ImVec2 room = room_inside_main();
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 first(main->WorkPos.x + margin, main->WorkPos.y + margin);
  const ImVec2 last(first.x + room.x - size.x, first.y + room.y - size.y);
  const ImVec2 placed(std::clamp(pos.x, first.x, std::max(last.x, first.x)),
                      std::clamp(pos.y, first.y, std::max(last.y, first.y)));
  if (placed.x != pos.x || placed.y != pos.y) ImGui::SetWindowPos(placed);
}

}  // namespace

ImVec2 room_inside_main() {
  const ImGuiViewport* main = ImGui::GetMainViewport();
  const float margin = pt(MARGIN);
  return ImVec2(std::max(main->WorkSize.x - 2 * margin, 1.0f), std::max(main->WorkSize.y - 2 * margin, 1.0f));
}

bool begin_tool_window(const char* name, ToolWindowSize size, ToolPlacement placement, int flags) {
  const ImVec2 room = room_inside_main();
  const ImVec2 wanted(std::min(pt(size.width), room.x), std::min(pt(size.height), room.y));
  const ImVec2 least(std::min(pt(size.min_width), room.x), std::min(pt(size.min_height), room.y));
  const bool centred = placement == ToolPlacement::Centred;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), centred ? ImGuiCond_Always : ImGuiCond_FirstUseEver,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(wanted, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(least, room);
  const bool shown = ImGui::Begin(name, nullptr, flags | (centred ? ImGuiWindowFlags_NoMove : 0));
  if (!centred) keep_inside_main(ImGui::GetWindowSize());
  return shown;
}

float giving_height(float natural, float least) {
  ImGuiStorage* state = ImGui::GetStateStorage();
  const Keys k = keys();
  const float height = std::max(std::min(least, natural), natural - state->GetFloat(k.lack, 0));
  state->SetFloat(k.given, state->GetFloat(k.given, 0) + (natural - height));
  return height;
}

void giving_region(const char* id, float least, const std::function<void()>& body) {
  ImGuiStorage* state = ImGui::GetStateStorage();
  const ImGuiID natural_key = ImGui::GetID(id);
  const float natural = state->GetFloat(natural_key, 0);
  // Before its first measure the region takes the least, and the window is asked to settle.
  ImGui::BeginChild(id, ImVec2(0, natural > 0 ? giving_height(natural, least) : least), false);
  body();
  const float measured = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
  ImGui::EndChild();
  if (std::fabs(measured - natural) > 0.5f) ask_for_settling_frame();
  state->SetFloat(natural_key, measured);
}

void fit_window_to_contents() {
  ImGuiStorage* state = ImGui::GetStateStorage();
  const Keys k = keys();
  if (ImGui::IsWindowAppearing()) {
    // Each opening starts from the contents again, whatever the last one was resized to.
    state->SetBool(k.resized, false);
    state->SetInt(k.frames, 0);
    state->SetFloat(k.set_w, 0);
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 room = room_inside_main();

  // The contents' height with every giving part at its natural height.
  const float natural = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y + state->GetFloat(k.given, 0);
  state->SetFloat(k.given, 0);
  const float lack = std::max(0.0f, natural - room.y);
  const bool lack_changed = std::fabs(lack - state->GetFloat(k.lack, 0)) > 0.5f;
  state->SetFloat(k.lack, lack);

  const ImVec2 size = ImGui::GetWindowSize();
  const ImVec2 set(state->GetFloat(k.set_w, 0), state->GetFloat(k.set_h, 0));
  const auto differs = [](ImVec2 a, ImVec2 b) { return std::fabs(a.x - b.x) > 0.5f || std::fabs(a.y - b.y) > 0.5f; };
  // A size other than the one set, while the button is held: the user's from now on. (Other
  // differences come from the window's own size limits.)
  if (set.x > 0 && differs(size, set) && ImGui::IsMouseDown(ImGuiMouseButton_Left)) state->SetBool(k.resized, true);
  const int frames = state->GetInt(k.frames, 0);
  state->SetInt(k.frames, frames + 1);
  if (state->GetBool(k.resized)) return;

  const ImVec2 wanted(std::min(size.x, room.x), std::min(natural, room.y));
  if (differs(wanted, size)) ImGui::SetWindowSize(wanted);
  const bool changed = differs(wanted, set);
  state->SetFloat(k.set_w, wanted.x);
  state->SetFloat(k.set_h, wanted.y);
  keep_inside_main(wanted);
  if (changed || lack_changed || frames < SETTLING_FRAMES) ask_for_settling_frame();
}

}  // namespace bl
