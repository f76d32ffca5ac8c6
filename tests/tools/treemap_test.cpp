/*
 * Checks layout_treemap, which appends a tile for the given node and then tiles for its
 * descendants to a caller-supplied vector. The tests build small DiskUsageNode trees in memory,
 * lay them out in a given rectangle, and compare the resulting rectangles, depths, index paths and
 * node pointers. Tiles point into the tree rather than copying it, so each tree has to outlive its
 * tile vector.
 */
#include <gtest/gtest.h>

#include "tools/treemap.h"

namespace bl {
namespace {

// Builds a one-level folder whose size is the sum of its children, so a child's share of the area
// is its size over node.size. An empty list gives a childless folder of size 0.
DiskUsageNode folder(std::vector<std::uint64_t> sizes) {
  DiskUsageNode node;
  node.is_dir = true;
  for (std::uint64_t size : sizes) {
    DiskUsageNode child;
    child.size = size;
    node.size += size;
    node.children.push_back(child);
  }
  return node;
}

struct LayoutCase {
  const char* what;
  std::vector<std::uint64_t> sizes;
  std::vector<std::size_t> path;  // the folder's own index path (its depth)
  TreemapRect rect;
  std::vector<TreemapRect> child_tiles;  // in tile order
};

TEST(Treemap, LaysOutChildrenAsSquarifiedRows) {
  // In the first case 50 of 100 takes the full width to y = 50, then 30 and 20 split the lower
  // half 60 to 40. One level down, the 1.5 inset leaves 97x97, so the splits fall at 1.5 + 48.5 =
  // 50 and 1.5 + 58.2 = 59.7. In the sliver case, 5 of 1005 would be about 0.4975 high.
  const std::vector<LayoutCase> cases = {
      {"root 100x100, 50/30/20", {50, 30, 20}, {}, {0, 0, 100, 100},
       {{0, 0, 100, 50}, {0, 50, 60, 100}, {60, 50, 100, 100}}},
      {"the same folder one level down is inset by 1.5", {50, 30, 20}, {0}, {0, 0, 100, 100},
       {{1.5f, 1.5f, 98.5f, 50}, {1.5f, 50, 59.7f, 98.5f}, {59.7f, 50, 98.5f, 98.5f}}},
      {"a single child fills the inner rectangle", {7}, {2}, {10, 20, 110, 70}, {{11.5f, 21.5f, 108.5f, 68.5f}}},
      {"7x7 is below 50 square points", {5, 5}, {}, {0, 0, 7, 7}, {}},
      {"5x10 is not", {5, 5}, {}, {0, 0, 5, 10}, {{0, 0, 5, 5}, {0, 5, 5, 10}}},
      {"children of size 0 get no tile", {0, 0}, {}, {0, 0, 100, 100}, {}},
      {"a size 0 child among others gets none", {60, 0, 40}, {}, {0, 0, 100, 100},
       {{0, 0, 100, 60}, {0, 60, 100, 100}}},
      {"a sliver under one point gets none", {1000, 5}, {}, {0, 0, 100, 100}, {{0, 0, 100, 99.5025f}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DiskUsageNode node = folder(c.sizes);
    std::vector<TreemapTile> tiles;
    layout_treemap(node, c.path, c.rect, tiles);
    // The extra tile is the folder itself, always first. A wrong count must stop here, since the
    // loop below indexes tiles by k + 1.
    ASSERT_EQ(tiles.size(), c.child_tiles.size() + 1);
    EXPECT_EQ(tiles[0].node, &node);
    EXPECT_EQ(tiles[0].rect, c.rect);
    EXPECT_EQ(tiles[0].depth, c.path.size());
    for (std::size_t k = 0; k < c.child_tiles.size(); ++k) {
      const TreemapTile& tile = tiles[k + 1];
      const TreemapRect& want = c.child_tiles[k];
      EXPECT_NEAR(tile.rect.min_x, want.min_x, 1e-3) << k;
      EXPECT_NEAR(tile.rect.min_y, want.min_y, 1e-3) << k;
      EXPECT_NEAR(tile.rect.max_x, want.max_x, 1e-3) << k;
      EXPECT_NEAR(tile.rect.max_y, want.max_y, 1e-3) << k;
      EXPECT_EQ(tile.depth, c.path.size() + 1);
      ASSERT_EQ(tile.path.size(), c.path.size() + 1);
      // The last path element indexes children, not tiles: with sizes 60, 0, 40 the second child
      // tile ends in 2.
      EXPECT_EQ(&node.children[tile.path.back()], tile.node);
    }
  }
}

TEST(Treemap, ExampleRectanglesAreExact) {
  const DiskUsageNode node = folder({50, 30, 20});
  std::vector<TreemapTile> tiles;
  layout_treemap(node, {}, {0, 0, 100, 100}, tiles);
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles[1].rect, (TreemapRect{0, 0, 100, 50}));
  EXPECT_EQ(tiles[2].rect, (TreemapRect{0, 50, 60, 100}));
  EXPECT_EQ(tiles[3].rect, (TreemapRect{60, 50, 100, 100}));
  EXPECT_EQ(tiles[1].path, (std::vector<std::size_t>{0}));
  EXPECT_EQ(tiles[3].path, (std::vector<std::size_t>{2}));
}

TEST(Treemap, TilesComeInPreOrderWithFullPaths) {
  DiskUsageNode root = folder({});
  root.children.push_back(folder({30, 10}));  // size 40
  root.children.push_back(folder({}));
  root.children.back().size = 0;
  root.children.push_back(folder({20}));
  // Set by hand, because folder({}) summed nothing before the children were added: 40 + 0 + 20.
  root.size = 60;
  std::vector<TreemapTile> tiles;
  layout_treemap(root, {}, {0, 0, 300, 200}, tiles);
  std::vector<std::vector<std::size_t>> paths;
  for (const TreemapTile& tile : tiles) paths.push_back(tile.path);
  // The empty folder at index 1 has no tile, yet its later sibling keeps index 2.
  const std::vector<std::vector<std::size_t>> want = {{}, {0}, {0, 0}, {0, 1}, {2}, {2, 0}};
  EXPECT_EQ(paths, want);
  // Children stay inside their folder's inset rectangle.
  const TreemapRect outer = tiles[1].rect;
  for (std::size_t k : {2u, 3u}) {
    EXPECT_GE(tiles[k].rect.min_x, outer.min_x + 1.5f - 1e-3f);
    EXPECT_LE(tiles[k].rect.max_y, outer.max_y - 1.5f + 1e-3f);
  }
}

TEST(Treemap, AFileNeverDescends) {
  DiskUsageNode file;
  file.size = 10;
  std::vector<TreemapTile> tiles;
  // Depth comes from the length of the path passed in, here two.
  layout_treemap(file, {4, 1}, {0, 0, 100, 100}, tiles);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].depth, 2u);
}

}  // namespace
}  // namespace bl
