// The plan's entries and the full paths made from their names.
#include "briskops/copy_plan.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bl {

namespace {
namespace fs = std::filesystem;

using PathPairs = std::vector<std::pair<std::string, std::string>>;

// Both paths of every entry, asked for in `order` and given back in plan order.
PathPairs paths_in(const CopyMovePlan& plan, const std::vector<std::uint32_t>& order) {
  PlanPaths from(plan, PlanSide::Source), to(plan, PlanSide::Target);
  PathPairs out(plan.entries.size());
  for (const std::uint32_t i : order) out[i] = {from.path(i), to.path(i)};
  return out;
}

}  // namespace

// Folders after deeper folders, a second source, and separators at the ends of the names given:
// every order of asking gives each entry its own two paths.
TEST(CopyPlan, EveryEntryGetsItsOwnPathsInAnyOrderAsked) {
  TempDir dir;
  for (const char* file : {"src/a/b/c/deep", "src/a/b/x", "src/a/y", "src/a/z/w", "src/one"}) dir.write(file, "f");
  dir.mkdir("src/a/e");
  const std::string root = dir.path().string();
  const CopyMovePlan plan = plan_copy_move({root + "/src/a/", root + "/src/one"}, root + "/dst/");

  std::vector<std::uint32_t> in_order(plan.entries.size());
  for (std::uint32_t i = 0; i < in_order.size(); ++i) in_order[i] = i;
  const PathPairs planned = paths_in(plan, in_order);
  std::map<std::string, std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(root + "/src/a")) {
    const std::string rel = entry.path().lexically_relative(root + "/src/a").string();
    expected[root + "/src/a/" + rel] = root + "/dst/a/" + rel;
  }
  expected[root + "/src/a/"] = root + "/dst/a";
  expected[root + "/src/one"] = root + "/dst/one";
  EXPECT_EQ((std::map<std::string, std::string>(planned.begin(), planned.end())), expected);
  ASSERT_EQ(planned.size(), expected.size());

  for (std::uint32_t i = 0; i < plan.entries.size(); ++i) {
    const std::uint32_t parent = plan.entries[i].parent;
    if (parent == NO_PARENT) continue;
    EXPECT_LT(parent, i);
    EXPECT_TRUE(plan.entries[parent].is_dir);
  }

  const std::vector<std::uint32_t> reversed(in_order.rbegin(), in_order.rend());
  std::vector<std::uint32_t> shuffled = in_order;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  EXPECT_EQ(paths_in(plan, reversed), planned);
  EXPECT_EQ(paths_in(plan, shuffled), planned);
}

// Enough entries to fill many blocks and move names to new chunks, with names of every length
// and byte (longer than 255 bytes too, which some file systems allow) and sizes around 4 GiB:
// each entry comes back as it went in.
TEST(CopyPlan, PackedEntriesGiveBackWhatWasPut) {
  std::mt19937 rng(11);
  const std::vector<std::uint64_t> sizes{0, 1, 0xFFFFFFFEull, 0xFFFFFFFFull, 0x100000000ull, INT64_MAX};
  std::vector<std::string> names;
  PlannedEntries entries;
  std::vector<PlannedEntry> put;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    const std::size_t length = i % 97 == 0 ? 256 + rng() % 800 : rng() % 256;
    std::string name(length, '\0');
    for (char& c : name) c = static_cast<char>(rng());
    names.push_back(std::move(name));
  }
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const PlannedEntry entry{names[i], sizes[rng() % sizes.size()], i == 0 ? NO_PARENT : static_cast<std::uint32_t>(rng() % i),
                             static_cast<SourceKind>(i % 4), i % 3 == 0};
    entries.push_back(entry);
    put.push_back(entry);
  }
  ASSERT_EQ(entries.size(), put.size());
  for (std::uint32_t i = 0; i < put.size(); ++i) {
    const PlannedEntry got = entries[i];
    ASSERT_EQ(got.name, put[i].name) << i;
    ASSERT_EQ(got.size, put[i].size) << i;
    ASSERT_EQ(got.parent, put[i].parent) << i;
    ASSERT_EQ(got.kind, put[i].kind) << i;
    ASSERT_EQ(got.is_dir, put[i].is_dir) << i;
  }
}

}  // namespace bl
