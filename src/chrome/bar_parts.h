// Owns: the layout pieces the bars share (private to this folder): a content row filled from
// both ends; does not: decide what a bar shows.
#pragma once
#include <imgui.h>

#include <string_view>

#include "view/draw.h"

namespace bl {

// The current window's content row. Items go from its left end rightwards and from its right
// end leftwards, each centred vertically. ImGui 1.86 has no right-to-left layout, so each item's
// size is known before it is drawn.
struct BarRow {
  float top = 0, height = 0;  // screen pixels
  float left = 0, right = 0;  // the next free x at each end
  // Puts the ImGui cursor where an item of `size` goes, then moves past it and `gap`.
  void from_left(ImVec2 size, float gap);
  void from_right(ImVec2 size, float gap);
};
BarRow content_row();

// `text` with ASCII letters upper-cased (section headers).
std::string upper_ascii(std::string_view text);

}  // namespace bl
