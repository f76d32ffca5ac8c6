// Test helper: finds the items a panel draws that react to the pointer, and what clicking each
// one asks for. ImGui 1.86 keeps no item registry outside its test engine, so the probe moves
// the pointer over a grid, one frame a point, and reads the hovered item's ID.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/imgui_harness.h"

namespace bl {

struct ProbedItem {
  unsigned id = 0;
  ImVec2 point;  // the centre of the grid points that hovered it
};

// Every hoverable item inside `area`, top to bottom then left to right.
std::vector<ProbedItem> probe_items(ImguiHarness& ui, const ImguiHarness::Body& body, Rect area, float step = 8);

// Clicks every item in turn; `effect` says (and forgets) what the panel asked for since the
// last call, empty for nothing. Returns each effect with the point that caused it.
std::map<std::string, ImVec2> click_effects(ImguiHarness& ui, const ImguiHarness::Body& body,
                                            const std::vector<ProbedItem>& items,
                                            const std::function<std::string()>& effect);

// The effects' names alone.
std::vector<std::string> effect_names(const std::map<std::string, ImVec2>& effects);

}  // namespace bl
