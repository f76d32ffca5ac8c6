#include "support/hover_probe.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace bl {

std::vector<HoverSpan> sweep(ImVec2 from, ImVec2 to, float step, const std::function<void()>& frame) {
  std::vector<HoverSpan> spans;
  const float length = std::hypot(to.x - from.x, to.y - from.y);
  const int steps = std::max(1, int(length / step));
  ImGuiIO& io = ImGui::GetIO();
  ImGuiID previous = 0;  // hovered at the step before
  for (int i = 0; i <= steps; ++i) {
    const float t = float(i) / float(steps);
    const ImVec2 at(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
    io.MousePos = at;
    frame();
    const ImGuiID id = GImGui->HoveredId;
    if (id != 0 && id == previous) spans.back().last = at;
    else if (id != 0) spans.push_back({id, at, at});
    previous = id;
  }
  return spans;
}

std::optional<ScreenBox> open_popup_box() {
  const ImGuiContext& g = *GImGui;
  if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return std::nullopt;
  const ImGuiWindow* w = g.OpenPopupStack.back().Window;
  return ScreenBox{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
}

std::optional<ScreenBox> window_box(const char* id) {
  const ImGuiWindow* w = ImGui::FindWindowByName((std::string("###") + id).c_str());
  if (!w || !w->Active) return std::nullopt;
  return ScreenBox{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
}

std::optional<WindowReach> window_reach(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  if (!w || !w->Active) return std::nullopt;
  return WindowReach{{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)}, w->DC.CursorMaxPos};
}

std::optional<float> widest_overhang(const char* name) {
  const ImGuiWindow* root = ImGui::FindWindowByName(name);
  if (!root || !root->Active) return std::nullopt;
  // Fills take the atlas's white pixel and anti-aliased lines its baked lines, which lie in one
  // band of the atlas; glyphs and icons take anything else.
  const ImFontAtlas& atlas = *GImGui->IO.Fonts;
  ImVec4 lines = atlas.TexUvLines[0];
  for (const ImVec4& line : atlas.TexUvLines)
    lines = ImVec4(std::min(lines.x, line.x), std::min(lines.y, line.y), std::max(lines.z, line.z), std::max(lines.w, line.w));
  const auto shape = [&](ImVec2 uv) {
    return (uv.x == atlas.TexUvWhitePixel.x && uv.y == atlas.TexUvWhitePixel.y) ||
           (uv.x >= lines.x && uv.x <= lines.z && uv.y >= lines.y && uv.y <= lines.w);
  };
  float widest = 0;
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (!w->Active || w->RootWindow != root) continue;
    const ImDrawList& list = *w->DrawList;
    for (const ImDrawCmd& cmd : list.CmdBuffer)
      for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
        const ImDrawVert& v = list.VtxBuffer[int(cmd.VtxOffset + list.IdxBuffer[int(i)])];
        // Glyphs and icons count at their clip; fills and lines, which a window may draw from
        // edge to edge (a header's rule), only past the window itself.
        const bool fill = cmd.TextureId == atlas.TexID && shape(v.uv);
        const float left = fill ? w->Pos.x : cmd.ClipRect.x, right = fill ? w->Pos.x + w->Size.x : cmd.ClipRect.z;
        widest = std::max({widest, left - v.pos.x, v.pos.x - right});
      }
  }
  return widest;
}

}  // namespace bl
