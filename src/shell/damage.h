// Owns: which parts of the window a frame's draw commands changed since the frame before, and
// restricting a frame's commands to those parts, so a software renderer fills only the pixels
// that change. Does not: touch OpenGL (the framework keeps the last frame and draws).
#pragma once
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace bl {

// x1, y1, x2, y2 in ImGui's display coordinates.
using DamageRect = ImVec4;

// One triangle a group draws within its clip rectangle.
struct DrawnTriangle {
  std::uint64_t content = 0;  // its vertices and texture
  DamageRect bounds{};        // what it covers within the scissor the renderer sets
};

// One draw list's run of commands under one clip rectangle, as drawn in one frame.
struct DrawnGroup {
  std::uint64_t key = 0;      // its window, its clip rectangle and its place among that window's
  std::uint64_t content = 0;  // its triangles in drawing order
  DamageRect bounds{};        // what it covers, within its clip rectangle
  std::size_t first = 0;      // its triangles in the frame's
  std::size_t count = 0;
};

// A solid rectangle of one opaque colour in a command: nothing drawn before it shows there.
struct OpaqueFill {
  DamageRect covers{};  // the whole pixels it certainly fills, within its command's scissor
  unsigned after = 0;   // the command's elements drawn after it
  ImU32 colour = 0;
};

// What one command draws.
struct DrawnCommand {
  DamageRect bounds{};             // what it covers (empty: nothing)
  std::vector<OpaqueFill> fills;   // its large ones, in drawing order
};

// The texel solid fills sample (ImGui's white pixel): one fully opaque.
struct SolidTexel {
  ImTextureID texture{};
  ImVec2 uv{};
};

struct DrawnFrame {
  ImVec2 display_pos{};
  ImVec2 display_size{};
  ImVec2 framebuffer_scale{1, 1};
  bool callbacks = false;  // a command the renderer hands to code of its own: it may draw anything
  std::vector<DrawnGroup> groups;                      // in drawing order, only those covering pixels
  std::vector<DrawnTriangle> triangles;                // the groups' that cover pixels, group by group
  std::vector<std::vector<DrawnCommand>> commands;     // per draw list and command
};

// What must be drawn again: nothing, everything, or these rectangles, apart from each other (a
// pixel in two would be blended twice).
struct Damage {
  bool full = false;
  std::vector<DamageRect> rects;
  bool none() const { return !full && rects.empty(); }
};

// A texture's upload count, so a name the driver reuses for a new picture reads as changed.
using TextureSerial = std::function<std::uint64_t(ImTextureID)>;

DrawnFrame record_frame(const ImDrawData& data, const TextureSerial& serial, const SolidTexel& solid);

// A group that came or went is drawn again where it lies, one that changed where its changed
// run of triangles lies, before and now (a moved scrollbar grab is not its whole window); windows
// drawn in another order, a new display size or a callback draw everything. Many small
// rectangles are merged, and past most of the display the whole of it is drawn.
Damage damage_between(const DrawnFrame& before, const DrawnFrame& now);

// `data`'s commands once clipped to the damage, with the original ones for `restore_commands`.
struct ClippedCommands {
  std::vector<ImVector<ImDrawCmd>> originals;
  // The damage parted, together covering what it covered, apart from each other; each part
  // cleared with its background (none: the clear colour) before the commands are drawn.
  std::vector<DamageRect> rects;
  std::vector<std::optional<ImU32>> backgrounds;
};

// The damage parted where opaque fills cover much of it, so that in a fill's part only what is
// drawn after it is drawn, on its colour; then each command of `data` split into one per part
// it meets, clipped to it, and dropped where it meets none. `frame` is `data`'s record.
ClippedCommands clip_to_damage(ImDrawData& data, const DrawnFrame& frame, const std::vector<DamageRect>& rects);
void restore_commands(ImDrawData& data, std::vector<ImVector<ImDrawCmd>>& originals);

}  // namespace bl
