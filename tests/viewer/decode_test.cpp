/*
 * Checks the image, raw and PDF decoders by writing small files into a temporary directory and
 * decoding them again. The test picture holds x in red, y in green and a constant blue, so one
 * pixel shows whether position and channel order survived. Output sizes follow from the box that
 * was asked for. Broken, oversized or non-regular input has to come back as an empty result or an
 * error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "fixtures.h"
#include "support/temp_dir.h"
#include "viewer/viewer.h"

namespace bl {
namespace {

// The default limits. Tests of a single limit build their own DecodeLimits with just that field
// changed.
const DecodeLimits LIMITS;

TEST(Decoders, EachFormatByItsExtensionFittedIntoTheBox) {
  TempDir dir;
  const RgbaImage picture = gradient(300, 200);
  const std::string base = dir.str() + "/p.";
  write_png(base + "png", picture);
  write_jpeg(base + "jpg", picture);
  write_jpeg(base + "jpeg", picture);
  write_bmp(base + "bmp", picture);
  write_webp(base + "webp", picture);
  write_tiff(base + "tif", picture);
  for (const char* ext : {"png", "jpg", "jpeg", "bmp", "webp", "tif"}) {
    // 300 x 200 in a box of 96 is scaled by 96 / 300 = 0.32, which gives 96 x 64.
    const std::optional<RgbaImage> small = image_thumbnail(base + ext, ext, 96, LIMITS);
    ASSERT_TRUE(small) << ext;
    EXPECT_EQ(PixelSize(small->width, small->height), PixelSize(96, 64)) << ext;
    EXPECT_EQ(small->pixels.size(), 96u * 64 * 4) << ext;
    // Large enough: the decoded picture comes back at its own size.
    const Result<RgbaImage> full = decode_image(base + ext, ext, 1000, LIMITS);
    ASSERT_TRUE(full) << ext << ": " << full.error();
    EXPECT_EQ(PixelSize(full->width, full->height), PixelSize(300, 200)) << ext;
    // The pixel at x = 200, y = 10 should hold 200, 10, 128. The tolerance of 6 leaves room for
    // the loss in JPEG, and x is below 256, where red would wrap around.
    const unsigned char* p = &full->pixels[(10 * 300 + 200) * 4];
    EXPECT_NEAR(p[0], 200, 6) << ext;
    EXPECT_NEAR(p[1], 10, 6) << ext;
    EXPECT_NEAR(p[2], 128, 6) << ext;
  }
}

TEST(Decoders, JpegDecodesAtAReducedScaleWhenTheBoxIsSmall) {
  TempDir dir;
  write_jpeg(dir.str() + "/big.jpg", gradient(1600, 1200));
  // decode_image may return more than the box asks for: 1600 x 1200 comes back as 200 x 150, not
  // 100 x 75. A caller that needs the exact fit still has to resize.
  const Result<RgbaImage> scaled = decode_image(dir.str() + "/big.jpg", "jpg", 100, LIMITS);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(PixelSize(scaled->width, scaled->height), PixelSize(200, 150));  // 1/8: the smallest covering 100 x 75
}

TEST(Decoders, TiffAlphaComesBackStraight) {
  TempDir dir;
  write_tiff(dir.str() + "/a.tiff", gradient(8, 8, 128));
  const Result<RgbaImage> image = decode_image(dir.str() + "/a.tiff", "tiff", 96, LIMITS);
  ASSERT_TRUE(image);
  // The pixel at x = 6, y = 2. With colours multiplied by the alpha of 128, red would read about 3
  // and blue about 64, so a tolerance of 1 tells the two forms apart.
  const unsigned char* p = &image->pixels[(2 * 8 + 6) * 4];
  EXPECT_EQ(p[3], 128);
  EXPECT_NEAR(p[0], 6, 1);
  EXPECT_NEAR(p[2], 128, 1);
}

TEST(Decoders, IconTakesItsLargestEntry) {
  TempDir dir;
  write_png(dir.str() + "/inner.png", gradient(48, 48));
  const std::string png = read_file(dir.path() / "inner.png");
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  std::string ico("\0\0\1\0\1\0", 6);
  ico += std::string("\x30\x30\0\0\1\0\x20\0", 8);
  // Two little-endian 32-bit values: the size of the PNG and the offset where it starts. The
  // offset is 22 because 6 + 8 bytes come before these two values, which take 8 more.
  for (const std::uint32_t v : {static_cast<std::uint32_t>(png.size()), 22u})
    for (int i = 0; i < 4; ++i) ico += static_cast<char>((v >> (8 * i)) & 0xff);
  dir.write("a.ico", ico + png);
  const Result<RgbaImage> image = decode_image(dir.str() + "/a.ico", "ico", 96, LIMITS);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(PixelSize(image->width, image->height), PixelSize(48, 48));
}

TEST(Decoders, TheExtensionChoosesTheDecoderAndLimitsComeFirst) {
  TempDir dir;
  write_jpeg(dir.str() + "/jpeg.jpg", gradient(40, 30));
  std::filesystem::copy_file(dir.path() / "jpeg.jpg", dir.path() / "a.png");
  EXPECT_FALSE(decode_image(dir.str() + "/a.png", "png", 96, LIMITS));  // JPEG bytes, PNG decoder
  // The same bytes decode under their own extension, so the refusal above comes from the choice of
  // decoder and not from the file.
  EXPECT_TRUE(decode_image(dir.str() + "/jpeg.jpg", "jpg", 96, LIMITS));

  // The header's 65000 x 65000 (16 GiB of pixels) is refused before anything is allocated.
  dir.write("bomb.png", png_header_only(65000, 65000));
  const auto start = std::chrono::steady_clock::now();
  const Result<RgbaImage> bomb = decode_image(dir.str() + "/bomb.png", "png", 96, LIMITS);
  ASSERT_FALSE(bomb);
  // The pixel data of this file is incomplete and would fail to decode as well. Only the message
  // shows that the size limit was the reason.
  EXPECT_NE(bomb.error().find("65000 x 65000 exceeds the size limit"), std::string::npos) << bomb.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // Above the renderer's largest texture, and above the pixel count.
  write_png(dir.str() + "/wide.png", gradient(300, 2));
  // 300 is above the side limit of 256. The two lines below show that the pixel limit is
  // inclusive: 300 x 2 = 600 passes at 600 and fails at 599.
  EXPECT_FALSE(decode_image(dir.str() + "/wide.png", "png", 96, DecodeLimits{.max_side = 256}));
  EXPECT_FALSE(decode_image(dir.str() + "/wide.png", "png", 96, DecodeLimits{.max_pixels = 599}));
  EXPECT_TRUE(decode_image(dir.str() + "/wide.png", "png", 96, DecodeLimits{.max_pixels = 600}));

  for (const char* broken : {"empty.png", "empty.jpg", "empty.webp", "empty.tif", "empty.gif", "empty.ico"}) {
    dir.write(broken, "");
    const std::string name = broken;
    // substr(6) skips "empty." and leaves the extension.
    EXPECT_FALSE(decode_image(dir.str() + "/" + name, name.substr(6), 96, LIMITS)) << name;
  }
  EXPECT_FALSE(decode_image(dir.str() + "/missing.png", "png", 96, LIMITS));
  EXPECT_FALSE(decode_image(dir.str() + "/jpeg.jpg", "exr", 96, LIMITS));
}

TEST(Decoders, OnlyRegularFilesAreRead) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.str() + "/pipe.png").c_str(), 0600), 0);
  dir.mkdir("folder.png");
  // Opening a pipe for reading normally blocks until a writer comes, and /dev/zero never ends. A
  // decoder that simply opened and read these paths would hang, so they must be refused by their
  // file type.
  for (const std::string& path : {dir.str() + "/pipe.png", dir.str() + "/folder.png", std::string("/dev/zero")}) {
    const Result<RgbaImage> image = decode_image(path, "png", 96, LIMITS);
    ASSERT_FALSE(image) << path;
    EXPECT_NE(image.error().find("not a regular file"), std::string::npos) << image.error();
  }
  EXPECT_FALSE(render_pdf_page(dir.str() + "/pipe.png", 96, LIMITS));
}

TEST(RawDecode, LinearDngFitsTheBox) {
  TempDir dir;
  write_dng(dir.str() + "/IMG.DNG", 640, 480);
  const std::optional<RgbaImage> image = run_raw_decode_thread(dir.str() + "/IMG.DNG", 96, 96, LIMITS);
  ASSERT_TRUE(image);
  EXPECT_LE(image->width, 96);
  EXPECT_LE(image->height, 96);
  // The longer side must fill the box exactly, while the shorter one only has to stay inside it.
  EXPECT_EQ(std::max(image->width, image->height), 96);
  EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 4);
  dir.write("bad.cr2", "not a raw file at all");
  EXPECT_FALSE(run_raw_decode_thread(dir.str() + "/bad.cr2", 96, 96, LIMITS));
}

TEST(RawDecode, RgbBecomesOpaqueRgbaUnlessEmptyOrShort) {
  // Six pixels of three bytes make 18 bytes, which become 24 with an alpha of 255 at every fourth
  // place.
  const RgbImage three_by_two{3, 2, std::vector<unsigned char>(18, 7)};
  const std::optional<RgbaImage> image = rgba_from_rgb(three_by_two);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->pixels.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(image->pixels[i], i % 4 == 3 ? 255 : 7);
  EXPECT_FALSE(rgba_from_rgb({0, 0, {}}));
  // One byte short of the 18 that 3 x 2 needs. The next line has enough bytes but no width, and is
  // refused too.
  EXPECT_FALSE(rgba_from_rgb({3, 2, std::vector<unsigned char>(17)}));
  EXPECT_FALSE(rgba_from_rgb({0, 2, std::vector<unsigned char>(18)}));
}

TEST(PdfPage, FirstPageFittedToTheWidthRotatedToo) {
  TempDir dir;
  struct Case {
    int w, h, rotate, size;
    PixelSize out;
  };
  // The width becomes size and the height follows the page's shape, rounded: 1000 * 792 / 612 =
  // 1294.1 gives 1294. A quarter turn swaps the sides first, so 1000 * 612 / 792 = 772.7 gives
  // 773. In the last case 100 * 10 / 2000 = 0.5 still yields one row.
  const Case cases[] = {
      {612, 792, 0, 1000, {1000, 1294}},
      {612, 792, 90, 1000, {1000, 773}},
      {612, 792, 270, 112, {112, 87}},
      {2000, 10, 0, 100, {100, 1}},
  };
  for (const Case& c : cases) {
    dir.write("doc.pdf", one_page_pdf(c.w, c.h, c.rotate));
    const std::optional<RgbaImage> page = render_pdf_page(dir.str() + "/doc.pdf", c.size, LIMITS);
    ASSERT_TRUE(page) << c.rotate;
    EXPECT_EQ(PixelSize(page->width, page->height), c.out) << c.w << "x" << c.h << " rotated " << c.rotate;
    for (std::size_t i = 3; i < page->pixels.size(); i += 4) ASSERT_EQ(page->pixels[i], 255);
  }
  // The white paper under a blue square at the bottom left of an unrotated page.
  dir.write("doc.pdf", one_page_pdf(612, 792, 0));
  // The size equals the page width, so one pixel is one PDF point and the positions below can be
  // read as page coordinates.
  const std::optional<RgbaImage> page = render_pdf_page(dir.str() + "/doc.pdf", 612, LIMITS);
  ASSERT_TRUE(page);
  const auto at = [&](int x, int y) { return &page->pixels[(std::size_t(y) * page->width + x) * 4]; };
  EXPECT_EQ(at(300, 300)[0], 255);
  // PDF counts y from the bottom and the image from the top, so 30 points above the lower edge is
  // row 792 - 30.
  EXPECT_EQ(at(30, 792 - 30)[2], 255);
  EXPECT_EQ(at(30, 792 - 30)[0], 0);

  dir.write("text.pdf", "just some text\n");
  dir.write("empty.pdf", "");
  EXPECT_FALSE(render_pdf_page(dir.str() + "/text.pdf", 100, LIMITS));
  EXPECT_FALSE(render_pdf_page(dir.str() + "/empty.pdf", 100, LIMITS));
  // A canvas above the renderer's largest texture is refused.
  dir.write("tall.pdf", one_page_pdf(10, 14400, 0));
  EXPECT_FALSE(render_pdf_page(dir.str() + "/tall.pdf", 112, LIMITS));
}

}  // namespace
}  // namespace bl
