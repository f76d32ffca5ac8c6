#include "shell/damage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace bl {

namespace {

// Beyond this many rectangles the renderer spends more on repeating commands than it saves.
constexpr std::size_t MAX_RECTS = 8;
// Merging pairwise is quadratic: past this many the damage is their bounding box.
constexpr std::size_t MANY_RECTS = 64;
// Past this share of the display, one full repaint costs less than several partial ones.
constexpr float MOSTLY_FULL = 0.6f;
// A fill smaller than this hides too little to be worth looking up.
constexpr float MIN_FILL_AREA = 64 * 64;
// Parting the damage around fills stops at this many parts.
constexpr std::size_t MAX_PARTS = 32;

constexpr std::uint64_t K1 = 0x9E3779B185EBCA87ull, K2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h ^= word * K2;
  h = std::rotl(h, 31) * K1;
  return h;
}

std::uint64_t mix_floats(std::uint64_t h, const ImVec4& r) {
  for (float f : {r.x, r.y, r.z, r.w}) h = mix(h, std::bit_cast<std::uint32_t>(f));
  return h;
}

// What no point lies in: a union starts from it.
const DamageRect NOTHING{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};

bool empty(const DamageRect& r) { return r.z <= r.x || r.w <= r.y; }
float area(const DamageRect& r) { return empty(r) ? 0 : (r.z - r.x) * (r.w - r.y); }
DamageRect intersect(const DamageRect& a, const DamageRect& b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w)};
}
DamageRect unite(const DamageRect& a, const DamageRect& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
}
bool touch(const DamageRect& a, const DamageRect& b) {
  return a.x <= b.z && b.x <= a.z && a.y <= b.w && b.y <= a.w;
}

// Whole pixels, one more on each side for the antialiased fringe's rounding.
DamageRect pixels_around(const DamageRect& r) {
  return {std::floor(r.x) - 1, std::floor(r.y) - 1, std::ceil(r.z) + 1, std::ceil(r.w) + 1};
}

// Merges touching rectangles, then the pair that grows least, until few enough remain, none
// meeting another: a union may reach a third rectangle, which then joins it.
std::vector<DamageRect> merged(std::vector<DamageRect> rects) {
  if (rects.size() > MANY_RECTS) {
    DamageRect all = rects[0];
    for (const DamageRect& r : rects) all = unite(all, r);
    return {all};
  }
  for (;;) {
    for (bool again = true; again;) {
      again = false;
      for (std::size_t i = 0; i < rects.size() && !again; ++i)
        for (std::size_t j = i + 1; j < rects.size() && !again; ++j)
          if (touch(rects[i], rects[j])) {
            rects[i] = unite(rects[i], rects[j]);
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
            again = true;
          }
    }
    if (rects.size() <= MAX_RECTS) return rects;
    std::size_t best_i = 0, best_j = 1;
    float best = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < rects.size(); ++i)
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const float growth = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
        if (growth < best) best = growth, best_i = i, best_j = j;
      }
    rects[best_i] = unite(rects[best_i], rects[best_j]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best_j));
  }
}

// The scissor ImGui's OpenGL 3 renderer sets for `clip`, as x1, y1, x2, y2 from the top left,
// computed with its own truncations so a clipped command covers exactly what it covered whole.
DamageRect renderer_scissor(const ImVec4& clip, const ImDrawData& data) {
  const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
  const int fb_height = static_cast<int>(data.DisplaySize.y * scale.y);
  const ImVec2 min((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
  const ImVec2 max((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
  if (max.x <= min.x || max.y <= min.y) return {};
  const int x = static_cast<int>(min.x), bottom = static_cast<int>(static_cast<float>(fb_height) - max.y);
  const int w = static_cast<int>(max.x - min.x), h = static_cast<int>(max.y - min.y);
  return {float(x), float(fb_height - bottom - h), float(x + w), float(fb_height - bottom)};
}

// The rectangle ImGui's solid fills write at `indices`: four corners around it as two
// triangles sharing a diagonal, one colour, the solid texel. Fully opaque, it hides all
// drawn before it, to the pixel: a source alpha of one blends to the source alone.
std::optional<OpaqueFill> opaque_fill_at(const ImDrawVert* vertices, const ImDrawIdx* indices, const SolidTexel& solid,
                                         const DamageRect& scissor) {
  const unsigned a = indices[0];
  if (indices[1] != a + 1 || indices[2] != a + 2 || indices[3] != a || indices[4] != a + 2 || indices[5] != a + 3)
    return std::nullopt;
  const ImDrawVert* v = vertices + a;
  for (int i = 0; i < 4; ++i)
    if (v[i].col != v[0].col || v[i].uv.x != solid.uv.x || v[i].uv.y != solid.uv.y) return std::nullopt;
  if (((v[0].col >> IM_COL32_A_SHIFT) & 0xFF) != 0xFF) return std::nullopt;
  if (v[0].pos.x != v[3].pos.x || v[1].pos.x != v[2].pos.x || v[0].pos.y != v[1].pos.y || v[2].pos.y != v[3].pos.y)
    return std::nullopt;
  const float x1 = std::min(v[0].pos.x, v[1].pos.x), x2 = std::max(v[0].pos.x, v[1].pos.x);
  const float y1 = std::min(v[0].pos.y, v[3].pos.y), y2 = std::max(v[0].pos.y, v[3].pos.y);
  // The pixels whose centres lie inside, whatever the rasteriser does on an edge.
  const DamageRect covers = intersect({std::ceil(x1), std::ceil(y1), std::floor(x2), std::floor(y2)}, scissor);
  if (area(covers) < MIN_FILL_AREA) return std::nullopt;
  return OpaqueFill{.covers = covers, .after = 0, .colour = v[0].col};
}

// Where a part of the damage starts drawing: past this many elements of this command.
struct Start {
  int list = 0;
  int command = 0;
  unsigned skipped = 0;
};

struct Cover {
  const OpaqueFill* fill = nullptr;
  Start start;
};

// The last opaque fill covering at least half of `r`, and large: nothing before it shows there.
std::optional<Cover> last_cover(const ImDrawData& data, const DrawnFrame& frame, const DamageRect& r) {
  std::optional<Cover> last;
  for (int l = 0; l < data.CmdListsCount; ++l)
    for (int c = 0; c < data.CmdLists[l]->CmdBuffer.Size; ++c)
      for (const OpaqueFill& fill : frame.commands[static_cast<std::size_t>(l)][static_cast<std::size_t>(c)].fills)
        if (const float covered = area(intersect(fill.covers, r)); covered >= MIN_FILL_AREA && 2 * covered >= area(r))
          last = Cover{&fill, {l, c, data.CmdLists[l]->CmdBuffer[c].ElemCount - fill.after}};
  return last;
}

// The bounds of the triangles between the runs two frames of a group share at its start and
// at its end, before and now: every other pixel of the group is drawn by the same triangles in
// the same order.
void changed_runs(const DrawnFrame& before, const DrawnGroup& was, const DrawnFrame& now, const DrawnGroup& is,
                  std::vector<DamageRect>& rects) {
  const std::span<const DrawnTriangle> old_ones(before.triangles.data() + was.first, was.count);
  const std::span<const DrawnTriangle> new_ones(now.triangles.data() + is.first, is.count);
  const auto same = [](const DrawnTriangle& a, const DrawnTriangle& b) { return a.content == b.content; };
  const std::size_t shorter = std::min(old_ones.size(), new_ones.size());
  std::size_t head = 0, tail = 0;
  while (head < shorter && same(old_ones[head], new_ones[head])) ++head;
  while (tail < shorter - head && same(old_ones[old_ones.size() - 1 - tail], new_ones[new_ones.size() - 1 - tail])) ++tail;
  for (const std::span<const DrawnTriangle> triangles : {old_ones, new_ones}) {
    DamageRect run = NOTHING;
    for (const DrawnTriangle& t : triangles.subspan(head, triangles.size() - head - tail)) run = unite(run, t.bounds);
    if (!empty(run)) rects.push_back(pixels_around(run));
  }
}

// A command's triangles that cover pixels, as the frame records them.
struct CommandTriangles {
  std::size_t first = 0;  // in the frame's
  std::size_t count = 0;
  DamageRect covers = NOTHING;
  std::uint64_t content = 0;
};

// Each triangle of the command with its content (its vertices and texture) and what it
// covers: the pixels whose centres it holds, within the scissor the renderer sets.
CommandTriangles record_triangles(DrawnFrame& frame, const ImDrawCmd& cmd, const ImDrawVert* vertices,
                                  const ImDrawIdx* indices, std::uint64_t texture, const DamageRect& scissor) {
  CommandTriangles out{.first = frame.triangles.size()};
  for (unsigned i = 0; i + 3 <= cmd.ElemCount; i += 3) {
    DamageRect triangle = NOTHING;
    std::uint64_t drawn = texture;
    for (unsigned k = i; k < i + 3; ++k) {
      const ImDrawVert& v = vertices[indices[k]];
      triangle = unite(triangle, {v.pos.x, v.pos.y, v.pos.x, v.pos.y});
      std::uint32_t words[5];
      static_assert(sizeof(ImDrawVert) == sizeof words);
      std::memcpy(words, &v, sizeof words);
      for (std::uint32_t word : words) drawn = mix(drawn, word);
    }
    if (const DamageRect shown = intersect(triangle, scissor); !empty(shown)) {
      frame.triangles.push_back({drawn, shown});
      out.covers = unite(out.covers, shown);
      out.content = mix(out.content, drawn);
    }
  }
  out.count = frame.triangles.size() - out.first;
  return out;
}

// The large opaque fills among a solid-texel command's rectangles, in drawing order.
void record_fills(DrawnCommand& drawn, const ImDrawCmd& cmd, const ImDrawVert* vertices, const ImDrawIdx* indices,
                  const SolidTexel& solid, const DamageRect& scissor) {
  for (unsigned i = 0; i + 6 <= cmd.ElemCount;) {
    std::optional<OpaqueFill> fill = opaque_fill_at(vertices, indices + i, solid, scissor);
    if (!fill) {
      i += 3;
      continue;
    }
    i += 6;
    fill->after = cmd.ElemCount - i;
    drawn.fills.push_back(*fill);
  }
}

// One draw list's grouping as its commands are recorded: commands in a row under one clip
// rectangle make one group, keyed by the list's window, the rectangle and its place among that
// window's groups under it.
struct ListGroups {
  std::uint64_t owner_key = 0;
  std::vector<std::pair<std::uint64_t, int>> seen_clips = {};  // a clip rectangle's groups so far
  const ImDrawCmd* previous = nullptr;                         // none after a callback or an empty command
};

ListGroups groups_of(const ImDrawList& list, int index) {
  const std::string_view owner = list._OwnerName ? list._OwnerName : "";
  const auto unnamed = static_cast<std::uint64_t>(owner.empty() ? index : 0);
  return {.owner_key = mix(std::hash<std::string_view>{}(owner), unnamed)};
}

void add_to_group(DrawnFrame& frame, ListGroups& groups, const ImDrawCmd& cmd, const DrawnCommand& drawn,
                  const CommandTriangles& triangles) {
  const bool same_group = groups.previous && !frame.groups.empty() &&
                          std::memcmp(&groups.previous->ClipRect, &cmd.ClipRect, sizeof(ImVec4)) == 0;
  groups.previous = &cmd;
  if (same_group) {
    DrawnGroup& group = frame.groups.back();
    group.content = mix(group.content, triangles.content);
    group.bounds = unite(group.bounds, drawn.bounds);
    group.count += triangles.count;
    return;
  }
  const std::uint64_t clip_key = mix_floats(groups.owner_key, cmd.ClipRect);
  auto seen = std::find_if(groups.seen_clips.begin(), groups.seen_clips.end(),
                           [&](const auto& s) { return s.first == clip_key; });
  if (seen == groups.seen_clips.end()) seen = groups.seen_clips.insert(groups.seen_clips.end(), {clip_key, 0});
  frame.groups.push_back({.key = mix(clip_key, static_cast<std::uint64_t>(seen->second++)),
                          .content = triangles.content,
                          .bounds = drawn.bounds,
                          .first = triangles.first,
                          .count = triangles.count});
}

// One draw list's commands: their triangles, fills and groups.
void record_list(DrawnFrame& frame, const ImDrawData& data, int index, const TextureSerial& serial,
                 const SolidTexel& solid) {
  const ImDrawList& list = *data.CmdLists[index];
  std::vector<DrawnCommand>& commands = frame.commands.emplace_back(static_cast<std::size_t>(list.CmdBuffer.Size));
  ListGroups groups = groups_of(list, index);
  for (int c = 0; c < list.CmdBuffer.Size; ++c) {
    const ImDrawCmd& cmd = list.CmdBuffer[c];
    if (cmd.UserCallback) {
      if (cmd.UserCallback != ImDrawCallback_ResetRenderState) frame.callbacks = true;
      groups.previous = nullptr;
      continue;
    }
    const std::uint64_t texture = mix(reinterpret_cast<std::uintptr_t>(cmd.TextureId), serial(cmd.TextureId));
    const ImDrawVert* vertices = list.VtxBuffer.Data + cmd.VtxOffset;
    const ImDrawIdx* indices = list.IdxBuffer.Data + cmd.IdxOffset;
    const DamageRect scissor = renderer_scissor(cmd.ClipRect, data);
    const CommandTriangles triangles = record_triangles(frame, cmd, vertices, indices, texture, scissor);
    if (triangles.count == 0) {
      groups.previous = nullptr;
      continue;
    }
    DrawnCommand& drawn = commands[static_cast<std::size_t>(c)];
    drawn.bounds = pixels_around(triangles.covers);
    if (cmd.TextureId == solid.texture) record_fills(drawn, cmd, vertices, indices, solid, scissor);
    add_to_group(frame, groups, cmd, drawn, triangles);
  }
}

}  // namespace

DrawnFrame record_frame(const ImDrawData& data, const TextureSerial& serial, const SolidTexel& solid) {
  DrawnFrame frame;
  frame.display_pos = data.DisplayPos;
  frame.display_size = data.DisplaySize;
  frame.framebuffer_scale = data.FramebufferScale;
  frame.triangles.reserve(static_cast<std::size_t>(data.TotalIdxCount) / 3);
  for (int l = 0; l < data.CmdListsCount; ++l) record_list(frame, data, l, serial, solid);
  return frame;
}

Damage damage_between(const DrawnFrame& before, const DrawnFrame& now) {
  const auto same = [](ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; };
  // The scissor arithmetic below assumes one framebuffer pixel per display unit at the origin.
  if (!same(before.display_size, now.display_size) || !same(before.display_pos, now.display_pos) ||
      !same(now.display_pos, ImVec2(0, 0)) || !same(now.framebuffer_scale, ImVec2(1, 1)) || before.callbacks ||
      now.callbacks)
    return {.full = true, .rects = {}};
  std::unordered_map<std::uint64_t, std::size_t> earlier;
  earlier.reserve(before.groups.size());
  for (std::size_t i = 0; i < before.groups.size(); ++i) earlier.emplace(before.groups[i].key, i);
  std::vector<bool> kept(before.groups.size(), false);
  std::vector<DamageRect> rects;
  std::size_t last_kept = 0;
  bool any_kept = false;
  for (const DrawnGroup& group : now.groups) {
    const auto found = earlier.find(group.key);
    if (found == earlier.end()) {
      rects.push_back(group.bounds);
      continue;
    }
    const std::size_t i = found->second;
    // Drawn in another order, what overlaps shows differently although no group changed.
    if (any_kept && i < last_kept) return {.full = true, .rects = {}};
    any_kept = true;
    last_kept = i;
    kept[i] = true;
    if (before.groups[i].content != group.content) changed_runs(before, before.groups[i], now, group, rects);
  }
  for (std::size_t i = 0; i < before.groups.size(); ++i)
    if (!kept[i]) rects.push_back(before.groups[i].bounds);

  const DamageRect display{0, 0, now.display_size.x, now.display_size.y};
  std::vector<DamageRect> visible;
  for (const DamageRect& r : rects)
    if (const DamageRect clipped = intersect(r, display); !empty(clipped)) visible.push_back(clipped);
  if (visible.empty()) return {};
  Damage damage{.full = false, .rects = merged(std::move(visible))};
  float covered = 0;
  for (const DamageRect& r : damage.rects) covered += area(r);
  if (covered >= MOSTLY_FULL * area(display)) return {.full = true, .rects = {}};
  return damage;
}

ClippedCommands clip_to_damage(ImDrawData& data, const DrawnFrame& frame, const std::vector<DamageRect>& rects) {
  ClippedCommands out{.originals = std::vector<ImVector<ImDrawCmd>>(static_cast<std::size_t>(data.CmdListsCount)),
                      .rects = {},
                      .backgrounds = {}};
  std::vector<Start> starts;
  // A rectangle mostly under an opaque fill is parted into what the fill covers, drawn from
  // past the fill on its colour, and the strips around it, which are looked at again.
  std::vector<DamageRect> left = rects;
  while (!left.empty()) {
    const DamageRect r = left.back();
    left.pop_back();
    const std::optional<Cover> cover = out.rects.size() + left.size() < MAX_PARTS ? last_cover(data, frame, r) : std::nullopt;
    if (!cover) {
      out.rects.push_back(r);
      out.backgrounds.emplace_back();
      starts.emplace_back();
      continue;
    }
    const DamageRect inner = intersect(cover->fill->covers, r);
    out.rects.push_back(inner);
    out.backgrounds.emplace_back(cover->fill->colour);
    starts.push_back(cover->start);
    for (const DamageRect& strip : {DamageRect{r.x, r.y, r.z, inner.y}, DamageRect{r.x, inner.w, r.z, r.w},
                                    DamageRect{r.x, inner.y, inner.x, inner.w}, DamageRect{inner.z, inner.y, r.z, inner.w}})
      if (!empty(strip)) left.push_back(strip);
  }
  for (int l = 0; l < data.CmdListsCount; ++l) {
    ImDrawList& list = *data.CmdLists[l];
    const std::vector<DrawnCommand>& commands = frame.commands[static_cast<std::size_t>(l)];
    ImVector<ImDrawCmd> clipped;
    for (int c = 0; c < list.CmdBuffer.Size; ++c) {
      const ImDrawCmd& cmd = list.CmdBuffer[c];
      if (cmd.UserCallback) {
        clipped.push_back(cmd);
        continue;
      }
      const DamageRect& covers = commands[static_cast<std::size_t>(c)].bounds;
      if (empty(covers)) continue;
      const DamageRect scissor = renderer_scissor(cmd.ClipRect, data);
      for (std::size_t k = 0; k < out.rects.size(); ++k) {
        const Start& start = starts[k];
        if (l < start.list || (l == start.list && c < start.command)) continue;  // hidden by the fill
        const unsigned skipped = l == start.list && c == start.command ? start.skipped : 0;
        if (skipped >= cmd.ElemCount || empty(intersect(covers, out.rects[k]))) continue;
        const DamageRect part = intersect(scissor, out.rects[k]);
        if (empty(part)) continue;
        ImDrawCmd piece = cmd;
        piece.ClipRect = part;  // whole pixels: the renderer's truncations leave it as it is
        piece.IdxOffset += skipped;
        piece.ElemCount -= skipped;
        clipped.push_back(piece);
      }
    }
    list.CmdBuffer.swap(clipped);
    out.originals[static_cast<std::size_t>(l)].swap(clipped);
  }
  return out;
}

void restore_commands(ImDrawData& data, std::vector<ImVector<ImDrawCmd>>& originals) {
  for (int l = 0; l < data.CmdListsCount && static_cast<std::size_t>(l) < originals.size(); ++l)
    data.CmdLists[l]->CmdBuffer.swap(originals[static_cast<std::size_t>(l)]);
}

}  // namespace bl
