// The text store against a plain string: every edit, read and window gives the same bytes,
// wherever the gap stands and however often it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "editor/editor.h"

namespace bl {
namespace {

TEST(TextBuffer, EditsAndWindowsMatchAPlainString) {
  std::mt19937 random(7);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % (n + 1)); };
  // From empty, and from a loaded text with room to spare, as a load makes it.
  std::string loaded = "first\nsecond\nthird";
  loaded.reserve(64);
  for (std::string model : {std::string(), loaded}) {
    TextBuffer buffer(model);
    for (int i = 0; i < 500; ++i) {
      const std::size_t at = below(model.size()), length = below(std::min<std::size_t>(5, model.size() - at));
      const std::string inserted(below(i % 100 == 0 ? 5000 : 4), static_cast<char>('a' + i % 26));
      buffer.replace(at, length, inserted);
      model.replace(at, length, inserted);
      ASSERT_EQ(buffer.size(), model.size()) << i;
      const std::size_t from = below(model.size()), to = from + below(model.size() - from);
      const std::string_view window = buffer.window(from, to);
      ASSERT_EQ(window.size(), model.size()) << i;
      ASSERT_EQ(window.substr(from, to - from), std::string_view(model).substr(from, to - from)) << i;
      ASSERT_EQ(buffer.substr(from, to - from), model.substr(from, to - from)) << i;
      ASSERT_EQ(buffer.count('a', from, to), static_cast<std::size_t>(std::count(
                                                 model.begin() + static_cast<std::ptrdiff_t>(from),
                                                 model.begin() + static_cast<std::ptrdiff_t>(to), 'a')))
          << i;
      if (!model.empty()) {
        ASSERT_EQ(buffer[from % model.size()], model[from % model.size()]) << i;
      }
      if (i % 50 == 0) {
        ASSERT_TRUE(buffer == model) << i;
      }
    }
    EXPECT_EQ(buffer.str(), model);
    EXPECT_EQ(buffer.whole(), model);
    EXPECT_FALSE(buffer == model + "x");
  }
}

}  // namespace
}  // namespace bl
