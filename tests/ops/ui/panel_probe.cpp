/*
 * Sweeps the pointer over a rectangle to list the items ImGui reports as hovered, then clicks them
 * to learn what each one does. The points from probe_items feed click_effects, so the body must
 * keep its layout between the two.
 */
#include "panel_probe.h"

#include <imgui_internal.h>

#include <algorithm>

namespace bl {

std::vector<ProbedItem> probe_items(ImguiHarness& ui, const ImguiHarness::Body& body, Rect area, float step) {
  struct Hits {
    ImVec2 sum{0, 0};
    int count = 0;
    std::size_t order = 0;
  };
  std::map<ImGuiID, Hits> hits;
  ui.frames(3, body);  // let every line settle
  // Samples cell centres: 0 to 16 with step 8 gives 4 and 12. An item lying between the points is
  // missed.
  for (float y = area.min.y + step / 2; y < area.max.y; y += step) {
    for (float x = area.min.x + step / 2; x < area.max.x; x += step) {
      ui.hover(ImVec2(x, y), body);
      const ImGuiID id = ImGui::GetHoveredID();
      if (id == 0) continue;
      auto& h = hits[id];
      // hits[id] has already inserted the entry, so the first item gets 1. This keeps the scan
      // order, which the map sorted by ID loses.
      if (h.count == 0) h.order = hits.size();
      h.sum = ImVec2(h.sum.x + x, h.sum.y + y);
      ++h.count;
    }
  }
  std::vector<std::pair<std::size_t, ProbedItem>> ordered;
  for (const auto& [id, h] : hits)
    ordered.push_back({h.order, {id, ImVec2(h.sum.x / float(h.count), h.sum.y / float(h.count))}});
  std::ranges::sort(ordered, {}, &std::pair<std::size_t, ProbedItem>::first);
  std::vector<ProbedItem> out;
  for (auto& [order, item] : ordered) out.push_back(item);
  return out;
}

std::map<std::string, ImVec2> click_effects(ImguiHarness& ui, const ImguiHarness::Body& body,
                                            const std::vector<ProbedItem>& items,
                                            const std::function<std::string()>& effect) {
  std::map<std::string, ImVec2> out;
  // Discards anything pending before the first click.
  effect();
  for (const auto& item : items) {
    ui.click(item.point, body);
    ui.click(ImVec2(-100, -100), body);  // a click outside ends any text edit before the next one
    // emplace keeps the first point when two items give the same effect.
    if (auto name = effect(); !name.empty()) out.emplace(std::move(name), item.point);
  }
  return out;
}

std::vector<std::string> effect_names(const std::map<std::string, ImVec2>& effects) {
  std::vector<std::string> out;
  for (const auto& [name, point] : effects) out.push_back(name);
  return out;
}

}  // namespace bl
