/*
 * Checks the rules that sort files by extension, size thumbnails and key them, working on strings
 * and numbers alone. The first two tests pin the extension lookup and the lists behind it, the
 * third the scaling arithmetic, and the last which paths share a key. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include "viewer/viewer.h"

namespace bl {
namespace {

TEST(FileKinds, KindByExtensionInOrderIgnoringAsciiCase) {
  const std::pair<const char*, ThumbKind> cases[] = {
      {"JPG", ThumbKind::Image},   {"TIF", ThumbKind::Image}, {"tiff", ThumbKind::Image}, {"webp", ThumbKind::Image},
      {"ico", ThumbKind::Image},   {"Pdf", ThumbKind::Pdf},   {"CR2", ThumbKind::Raw},    {"raw", ThumbKind::Raw},
      {"dng", ThumbKind::Raw},     {"MKV", ThumbKind::Video}, {"ts", ThumbKind::Video},   {"mts", ThumbKind::Video},
      {"m2ts", ThumbKind::Video},  {"DOCX", ThumbKind::Office}, {"odp", ThumbKind::Office}, {"", ThumbKind::None},
      {"gz", ThumbKind::None},     {"txt", ThumbKind::None},  {"exr", ThumbKind::None},   {"jp", ThumbKind::None},
      {"jpgx", ThumbKind::None},   {"\xc3\x89", ThumbKind::None}};
  for (const auto& [ext, kind] : cases) {
    EXPECT_EQ(thumb_kind(ext), kind) << ext;
    // No column of its own: media means exactly that the lookup gives a kind other than None.
    EXPECT_EQ(is_media_extension(ext), kind != ThumbKind::None) << ext;
  }
  EXPECT_TRUE(is_image_extension("PNG"));
  EXPECT_FALSE(is_image_extension("pdf"));
  EXPECT_TRUE(is_office_extension("Xlsx"));
  EXPECT_FALSE(is_office_extension("mp4"));
}

TEST(FileKinds, ListsAreDisjoint) {
  std::vector<std::string_view> all;
  all.insert(all.end(), IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end());
  all.insert(all.end(), RAW_EXTENSIONS.begin(), RAW_EXTENSIONS.end());
  all.insert(all.end(), VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end());
  all.insert(all.end(), OFFICE_EXTENSIONS.begin(), OFFICE_EXTENSIONS.end());
  all.push_back("pdf");
  std::sort(all.begin(), all.end());
  // Sorting puts equal strings side by side, so this finds a repeat inside one list as well as
  // across two. A repeat would make an extension's kind depend on lookup order.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(FitBox, AspectKeptNeverEnlargedRoundedHalfAway) {
  struct Case {
    int w, h, d;
    PixelSize out;
  };
  // The longer side is brought to the box and the other scaled with it: 2000 x 3000 in 112 gives
  // 2000 * 112 / 3000 = 74.67, so 75, and 97 x 96 in 96 gives 95.01, so 95.
  const Case cases[] = {
      {3000, 2000, 96, {96, 64}},  // shrunk
      {100, 50, 256, {100, 50}},   // never enlarged
      {5000, 2, 96, {96, 1}},      // a height rounding to 0 is raised to 1
      {96, 96, 96, {96, 96}},      // exactly the box
      {97, 96, 96, {96, 95}},
      {3, 2, 2, {2, 1}},           // 1.333 rounds down
      {4, 1, 2, {2, 1}},           // 0.5 rounds away from zero
      {640, 480, 0, {1, 1}},       // sizes below 1 use a 1 x 1 box
      {640, 480, -5, {1, 1}},
      {2000, 3000, 112, {75, 112}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_box(c.w, c.h, c.d), c.out) << c.w << "x" << c.h << " in " << c.d;
}

TEST(ThumbKeys, PathsCompareByComponentsAndCase) {
  EXPECT_EQ(thumb_key("/a//b/./c.png", 96), thumb_key("/a/b/c.png", 96));
  EXPECT_FALSE(thumb_key("/a/B.png", 96) == thumb_key("/a/b.png", 96));
  // The size is part of the key, so one file can have thumbnails of several sizes.
  EXPECT_FALSE(thumb_key("/a/b.png", 96) == thumb_key("/a/b.png", 420));
}

}  // namespace
}  // namespace bl
