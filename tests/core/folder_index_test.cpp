// Which of many folders hold a path, looked up rather than compared one by one.
#include "core/folder_index.h"

#include "core/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bl {

// Every folder against every path, however spelt: the index finds exactly what path_within
// finds, the outermost first, and of folders equal by components the first added.
TEST(FolderIndex, HoldsWhatPathWithinSays) {
  const std::vector<std::string> folders{"/", "/a", "/a/b/", "//a//b", "/a/./b/c", "/ab", "a", "a/b",
                                         ".", "/a/../x", "/a/b/c/d"};
  const std::vector<std::string> paths{"/", "/a", "/a/", "/a/b", "/a/b/c", "/a/b/c/d/e", "/ab/c", "/abc",
                                       "a", "a/b/c", "./a/b", "ab", "/a/../x/y", "/x", ""};
  FolderIndex index;
  for (std::size_t i = 0; i < folders.size(); ++i) index.add(folders[i], i);
  for (const std::string& path : paths) {
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const bool same_as_earlier = std::ranges::any_of(
          folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(i),
          [&](const std::string& earlier) { return same_path(earlier, folders[i]); });
      if (path_within(path, folders[i]) && !same_as_earlier) expected.push_back(i);
    }
    std::ranges::sort(expected, {}, [&](std::size_t i) { return path_components(folders[i]).size(); });
    EXPECT_EQ(index.holding(path), expected) << path;
  }
}

}  // namespace bl
