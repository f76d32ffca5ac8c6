// Owns: the ImGui-side state of a Look (private to src/view): both themes' styles and the
// fonts and icons the atlas holds; does not: draw.
#pragma once
#include <imgui.h>

#include <map>
#include <optional>
#include <utility>

#include "view/draw.h"
#include "view/view.h"

namespace bl {

// A font size in half points, so 11.5 and 12 are distinct keys and 11.4 joins 11.5.
using FontKey = std::pair<Face, int>;
// An icon by its index in the Lucide table and its side in half points.
using IconKey = std::pair<std::size_t, int>;

struct IconSlot {
  int rect = -1;  // custom rectangle of the atlas, -1 until built
  ImVec2 uv0{0, 0};
  ImVec2 uv1{0, 0};
};

struct LookState {
  ImGuiStyle styles[2];
  std::map<FontKey, ImFont*> fonts;  // null until built
  std::map<IconKey, IconSlot> icons;
  std::map<IconKey, RgbaImage> rasters;  // kept across atlas builds at the same zoom
  float built_zoom = 0.0f;               // 0: never built
  bool dirty = true;
  std::optional<Texture> atlas;
};

int half_points(float points);
int icon_pixels(int half_points, float zoom);

// The look attached to the current ImGui context by apply_style.
Look& current_look();

}  // namespace bl
