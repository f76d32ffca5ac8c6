// Owns: the squarified treemap layout of a disk usage tree.
// Does not: draw, or keep anything between frames (the window lays out again every frame).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/disk_usage.h"

namespace bl {

struct TreemapRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  bool operator==(const TreemapRect&) const = default;
};

struct TreemapTile {
  std::vector<std::size_t> path;  // child indices from the scanned tree's root (usable as nav)
  const DiskUsageNode* node = nullptr;  // borrowed from the tree for one frame
  TreemapRect rect;
  std::uint32_t depth = 0;  // path.size()
};

// Appends the tile of `node` (reached by `path`) and, in pre-order, the tiles of its subtree.
void layout_treemap(const DiskUsageNode& node, const std::vector<std::size_t>& path, TreemapRect rect,
                    std::vector<TreemapTile>& tiles);

// Divides `rect` among the children `indices` (largest first) by `areas`; writes only
// `rects[i]` for those indices.
void squarify(const std::vector<std::size_t>& indices, const std::vector<double>& areas, TreemapRect rect,
              std::vector<TreemapRect>& rects);

}  // namespace bl
