/*
 * Lays out a tree of sizes as nested rectangles whose areas follow the sizes. layout_treemap adds
 * a node's tile, scales its children's sizes to the area inside it, lets squarify place them, and
 * recurses into each child that got enough room. squarify fills the rectangle row by row, and
 * works on a copy of it that shrinks after each row.
 */
#include "tools/treemap.h"

#include <algorithm>
#include <cmath>

namespace bl {

namespace {

constexpr double MIN_LAYOUT_AREA = 50.0;  // square points; smaller folders keep only their tile
constexpr float FOLDER_INSET = 1.5f;      // room for a folder's outline around its children

// The worst aspect ratio of a row of items laid along `side`.
double worst_ratio(double side, double largest, double smallest, double sum) {
  const double side2 = side * side;
  const double sum2 = sum * sum;
  // For side 10 and areas 20 and 5, the row is 2.5 thick and its items 8 and 2 long. The ratios
  // are 3.2 and 1.25, so the result is 3.2.
  return std::max(side2 * largest / sum2, sum2 / (side2 * smallest));
}

}  // namespace

void squarify(const std::vector<std::size_t>& indices, const std::vector<double>& areas, TreemapRect rect,
              std::vector<TreemapRect>& rects) {
  std::size_t placed = 0;
  // Each round lays one row and goes on in what is left of the rectangle.
  while (placed < indices.size() && rect.width() > 0 && rect.height() > 0) {
    const double width = rect.width();
    const double height = rect.height();
    const double side = std::min(width, height);
    std::size_t end = placed + 1;
    double sum = areas[indices[placed]];
    double largest = sum;
    double smallest = sum;
    for (; end < indices.size(); ++end) {
      const double area = areas[indices[end]];
      const double current = worst_ratio(side, largest, smallest, sum);
      const double extended = worst_ratio(side, std::max(largest, area), std::min(smallest, area), sum + area);
      // The row ends when one more item would worsen its worst ratio; a tie still extends it. In a
      // 4 by 2 rectangle with areas 4, 2, 2, the first item stands alone (1 against 4.5) as a 2 by
      // 2 tile, and the other two share the rest as 1 by 2 tiles.
      if (current < extended || std::isnan(current) || std::isnan(extended)) break;
      sum += area;
      largest = std::max(largest, area);
      smallest = std::min(smallest, area);
    }
    const auto thickness = static_cast<float>(sum / side);
    if (rect.height() < rect.width()) {
      // The clamp keeps rounding from pushing a row past the rectangle.
      const float right = rect.min_x + std::clamp(thickness, 0.0f, rect.width());
      float top = rect.min_y;
      for (std::size_t k = placed; k < end; ++k) {
        const float h = static_cast<float>(areas[indices[k]] / sum) * rect.height();
        rects[indices[k]] = {rect.min_x, top, right, top + h};
        top += h;
      }
      rect.min_x = right;
    } else {
      const float bottom = rect.min_y + std::clamp(thickness, 0.0f, rect.height());
      float left = rect.min_x;
      for (std::size_t k = placed; k < end; ++k) {
        const float w = static_cast<float>(areas[indices[k]] / sum) * rect.width();
        rects[indices[k]] = {left, rect.min_y, left + w, bottom};
        left += w;
      }
      rect.min_y = bottom;
    }
    placed = end;
  }
}

void layout_treemap(const DiskUsageNode& node, const std::vector<std::size_t>& path, TreemapRect rect,
                    std::vector<TreemapTile>& tiles) {
  const auto depth = static_cast<std::uint32_t>(path.size());
  tiles.push_back({path, &node, rect, depth});
  if (!node.is_dir || node.children.empty()) return;
  if (static_cast<double>(rect.width()) * rect.height() < MIN_LAYOUT_AREA) return;
  TreemapRect inner = rect;
  if (depth > 0) inner = {rect.min_x + FOLDER_INSET, rect.min_y + FOLDER_INSET, rect.max_x - FOLDER_INSET,
                          rect.max_y - FOLDER_INSET};
  const std::size_t count = node.children.size();
  // Children that get no place keep this empty rectangle, which the width test below skips.
  std::vector<TreemapRect> rects(count, TreemapRect{inner.min_x, inner.min_y, inner.min_x, inner.min_y});
  double total = 0;
  for (const DiskUsageNode& child : node.children) total += static_cast<double>(child.size);
  if (inner.width() > 0 && inner.height() > 0 && total > 0) {
    // Square points per unit of size: 300 by 200 points for a total of 1200 gives 50, so a child
    // of 300 gets 15000.
    const double scale = static_cast<double>(inner.height()) * inner.width() / total;
    std::vector<double> areas(count);
    std::vector<std::size_t> indices;
    for (std::size_t j = 0; j < count; ++j) {
      areas[j] = static_cast<double>(node.children[j].size) * scale;
      // Zero areas stay out, as worst_ratio divides by the smallest area.
      if (areas[j] > 0) indices.push_back(j);
    }
    squarify(indices, areas, inner, rects);
  }
  std::vector<std::size_t> child_path = path;
  child_path.push_back(0);
  for (std::size_t j = 0; j < count; ++j) {
    // A child under one point in either direction is left out with its whole subtree.
    if (rects[j].width() < 1 || rects[j].height() < 1) continue;
    child_path.back() = j;
    layout_treemap(node.children[j], child_path, rects[j], tiles);
  }
}

}  // namespace bl
