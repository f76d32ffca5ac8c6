// The feature table, gathered from the features' files in their names' order, stands in the
// windows' drawing order instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "app/features.h"

namespace bl {
namespace {

TEST(FeatureTable, StandsInTheWindowsDrawingOrder) {
  const std::span<const FeatureRow> rows = feature_table();
  const auto place = [&](std::string_view name) {
    const auto row = std::ranges::find(rows, name, &FeatureRow::name);
    EXPECT_NE(row, rows.end()) << name;
    return row - rows.begin();
  };
  // The viewers over the dialog, the editor over the preview it may be opened from.
  EXPECT_LT(place("dialog"), place("quick_preview"));
  EXPECT_LT(place("quick_preview"), place("editor"));
  EXPECT_EQ(rows.back().name, "palette");  // over everything
  EXPECT_EQ(std::ranges::adjacent_find(rows, std::ranges::greater_equal{}, &FeatureRow::layer), rows.end())
      << "two features share a layer: their order would be their files'";
}

}  // namespace
}  // namespace bl
