/*
 * Checks the way an icon goes from SVG text to pixels on screen. The documents in lucide_icons()
 * are drawn by rasterize_svg or found already drawn by drawn_ahead, and the pixel helpers turn
 * premultiplied BGRA into straight RGBA and pad images to power-of-two sides. At the far end
 * icon_svg hands out a place in the ImGui atlas together with a tint. Icons stay white along the
 * whole path, because the tint is multiplied in only when they are drawn. The atlas tests need
 * more than one frame: an icon asked for the first time can be drawn only once the atlas has been
 * built again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/imgui_harness.h"
#include "view/keys.h"
#include "view/view.h"

namespace bl {

namespace {

// The order counts as much as the names: entry i is compared with lucide_icons()[i] and with the
// index lucide_index returns. The list is sorted by byte value, so "key-round" comes before
// "keyboard", and a new icon goes in at its sorted place.
const char* const NAMES[] = {
    "app-window", "archive", "archive-restore", "arrow-down", "arrow-left", "arrow-right", "arrow-right-left",
    "arrow-up", "check", "chevron-down", "chevron-left", "chevron-right", "chevron-up", "circle-check",
    "circle-help", "clock", "copy", "corner-down-right", "corner-left-up", "download", "ellipsis", "eye",
    "eye-off", "file-archive", "file-code", "file-cog", "file-down", "file-lock", "file-pen-line", "file-plus",
    "file-text", "film", "filter", "fingerprint", "folder", "folder-git-2", "folder-open", "folder-plus",
    "git-compare-arrows", "globe", "grid-2x2", "hard-drive", "history", "house", "image", "info", "key-round",
    "keyboard", "languages", "layout-grid", "list", "list-ordered", "loader-circle", "lock", "moon", "music",
    "panel-left", "panel-left-open", "panel-right", "pause", "pencil", "pencil-ruler", "pin", "play", "plug",
    "plus", "replace", "rotate-cw", "save", "scissors", "search", "settings", "shield-alert", "shield-check",
    "shield-x", "star", "sun", "sun-moon", "terminal", "trash-2", "triangle-alert", "type", "undo-2", "unlock",
    "unplug", "x", "zoom-in", "zoom-out",
};

}  // namespace

TEST(Lucide, TheEightyEightIconsWhiteWithTheirLicenceLine) {
  const auto icons = lucide_icons();
  // Fatal on purpose: the loop below indexes NAMES by the icon count, and a longer icon list would
  // read past the end of the array.
  ASSERT_EQ(icons.size(), std::size(NAMES));
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const LucideIcon& icon = icons[i];
    EXPECT_EQ(icon.name, NAMES[i]);
    EXPECT_EQ(lucide_index(icon.name), i);
    // These three icons carry the newer package's licence line, the others the older one's. An
    // icon taken from another package version needs its name here.
    const bool newer = icon.name == "undo-2" || icon.name == "shield-x" || icon.name == "history";
    const std::string licence =
        newer ? "<!-- @license lucide-static v1.41.0 - ISC -->" : "<!-- @license lucide-static v0.451.0 - ISC -->";
    EXPECT_TRUE(icon.svg.starts_with(licence)) << icon.name;
    EXPECT_NE(icon.svg.find("stroke=\"#FFFFFF\""), std::string_view::npos) << icon.name;
    // A leftover currentColor would take its colour from the renderer instead of the document, and
    // the icon would no longer be sure to come out white.
    EXPECT_EQ(icon.svg.find("currentColor"), std::string_view::npos) << icon.name;
  }
}

TEST(Lucide, EveryIconRasterisesToAVisibleWhiteImage) {
  for (const LucideIcon& icon : lucide_icons()) {
    auto image = rasterize_svg({reinterpret_cast<const unsigned char*>(icon.svg.data()), icon.svg.size()}, 16, 16);
    ASSERT_TRUE(image.has_value()) << icon.name << ": " << image.error();
    // Four bytes a pixel, 1024 in all. The loop below reads p + 3, so it relies on this size.
    ASSERT_EQ(image->pixels.size(), 16u * 16 * 4);
    int opaque = 0;
    for (std::size_t p = 0; p < image->pixels.size(); p += 4) {
      // A fully transparent pixel has no colour to check. The pixels that remain are counted, so a
      // blank image fails after the loop although no colour check ran.
      if (image->pixels[p + 3] == 0) continue;
      ++opaque;
      // White stays white once the premultiplication is undone (up to its rounding at faint edges).
      EXPECT_GE(image->pixels[p], image->pixels[p + 3] >= 128 ? 250 : 200) << icon.name;
      EXPECT_EQ(image->pixels[p], image->pixels[p + 2]) << icon.name;
    }
    EXPECT_GT(opaque, 8) << icon.name;
  }
}

TEST(Lucide, RasteriseRejectsBadInput) {
  const std::string garbage = "not an svg";
  EXPECT_FALSE(rasterize_svg({reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size()}, 8, 8));
  // The document is a good one here, so the zero width alone has to cause the refusal.
  const LucideIcon& icon = lucide_icons()[0];
  EXPECT_FALSE(rasterize_svg({reinterpret_cast<const unsigned char*>(icon.svg.data()), icon.svg.size()}, 0, 8));
}

namespace {

// The span only borrows the text: the string behind it must outlive each use of the span.
std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Binary mode keeps the bytes exactly as stored, which matters because drawn_ahead tells documents
// apart by a single added space. A file that can't be opened gives an empty string and no error
// here.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// A start at 100 % draws its icons and pictures from what the build drew: the same pixels
// librsvg draws now, so that a build step left stale or a lookup that misses shows.
TEST(DrawnAhead, TheStartsSizesAreTheImagesLibrsvgDraws) {
  // Each entry is a document with its width and height. With 88 icons at seven sides and two
  // application pictures, that makes 618 images to compare.
  std::vector<std::pair<std::string, std::pair<int, int>>> wanted;
  for (const LucideIcon& icon : lucide_icons())
    for (int side : {11, 12, 13, 14, 15, 16, 22}) wanted.push_back({std::string(icon.svg), {side, side}});
  // The two pictures are read from the source tree while the test runs, so the tree must still be
  // where BL_SOURCE_DIR says.
  const std::string app = std::string(BL_SOURCE_DIR) + "/vendor/icons/app/";
  wanted.push_back({read_whole(app + "brisklane.svg"), {32, 32}});
  wanted.push_back({read_whole(app + "lapledger.svg"), {600, 132}});
  for (const auto& [svg, size] : wanted) {
    const auto [width, height] = size;
    // An empty optional means that nothing was drawn ahead for this document at this size. The
    // assertion stops there, before drawn is dereferenced.
    const std::optional<RgbaImage> drawn = drawn_ahead(bytes_of(svg), width, height);
    ASSERT_TRUE(drawn) << svg.substr(0, 80) << " at " << width << "x" << height;
    const Result<RgbaImage> now = render_svg(bytes_of(svg), width, height);
    ASSERT_TRUE(now) << now.error();
    EXPECT_EQ(drawn->pixels, now->pixels) << svg.substr(0, 80) << " at " << width;
  }
  // Another size, or another document, is drawn when asked for.
  const std::string_view folder = lucide_icons()[lucide_index("folder")].svg;
  EXPECT_FALSE(drawn_ahead(bytes_of(folder), 17, 17));
  // A size missing from the drawn images still gives a picture through rasterize_svg, with the
  // pixels render_svg produces.
  const Result<RgbaImage> at_17 = rasterize_svg(bytes_of(folder), 17, 17);
  ASSERT_TRUE(at_17);
  EXPECT_EQ(at_17->pixels, render_svg(bytes_of(folder), 17, 17)->pixels);
  std::string edited(folder);
  // A space after the tag name changes the bytes but not the drawing. The lookup must miss all the
  // same, since it goes by the document's text and not by its look.
  edited.insert(edited.find("<svg") + 4, " ");
  EXPECT_FALSE(drawn_ahead(bytes_of(edited), 16, 16));
}

TEST(LucideDeathTest, UnknownNameStopsTheProgram) {
  // The wrong name starts with the known name "folder", so a lookup satisfied with a prefix would
  // fail here. The statement runs in a child process, whose error output must match the message.
  EXPECT_DEATH(lucide_index("folder-x"), "icone Lucide inconnue: folder-x");
  EXPECT_DEATH(lucide_index("Folder"), "icone Lucide inconnue: Folder");  // names are case-sensitive
}

TEST(Pixels, PremultipliedBgraBecomesStraightRgba) {
  // Two rows of two pixels, with 4 bytes of padding after each row (cairo's stride).
  const unsigned char bgra[] = {
      255, 255, 255, 255,  0, 0, 128, 128,  0, 0, 0, 0,  // white; half-transparent pure red; padding
      0, 0, 0, 0,          10, 20, 30, 0,   0, 0, 0, 0,  // transparent; alpha 0 with junk colour
  };
  // The stride is 12: two pixels of 4 bytes and the padding. Dividing by alpha turns the red of
  // 128 at alpha 128 into 128 * 255 / 128 = 255, and the bytes change from BGRA to RGBA order. At
  // alpha 0 there is nothing to divide by, and the junk colour becomes zero.
  const RgbaImage image = rgba_from_premultiplied_bgra(bgra, 2, 2, 12);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 2);
  const std::vector<unsigned char> expected = {
      255, 255, 255, 255,  255, 0, 0, 128,
      0, 0, 0, 0,          0, 0, 0, 0,
  };
  EXPECT_EQ(image.pixels, expected);
  // A premultiplied quarter-bright green at alpha 64: 16 * 255 / 64 rounds to 64.
  const unsigned char green[] = {0, 16, 0, 64};
  // The exact quotient is 63.75, so cutting off the fraction would give 63 and fail.
  EXPECT_EQ(rgba_from_premultiplied_bgra(green, 1, 1, 4).pixels, (std::vector<unsigned char>{0, 64, 0, 64}));
}

// Each pixel is its own grey (its index + 1, opaque), so a copy from the wrong place shows.
RgbaImage numbered(int width, int height) {
  // The greys differ only up to 255 pixels, since i + 1 wraps to 0 at the 256th. A zero side
  // leaves the pixels empty.
  RgbaImage image{width, height, {}};
  for (int i = 0; i < width * height; ++i)
    image.pixels.insert(image.pixels.end(), {(unsigned char)(i + 1), (unsigned char)(i + 1), (unsigned char)(i + 1), 255});
  return image;
}

TEST(Pixels, PaddedToPowerOfTwoRepeatsTheLastColumnAndRow) {
  // 3 x 3 becomes 4 x 4: each row ends with its last pixel again, the last row comes once more.
  const RgbaImage padded = padded_to_power_of_two(numbered(3, 3));
  ASSERT_EQ(padded.width, 4);
  ASSERT_EQ(padded.height, 4);
  std::vector<int> greys;
  // One byte a pixel is enough, as red, green and blue are equal in these images.
  for (std::size_t i = 0; i < padded.pixels.size(); i += 4) greys.push_back(padded.pixels[i]);
  EXPECT_EQ(greys, (std::vector<int>{1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 7, 8, 9, 9}));
  // Sides already powers of two (1 among them) and an empty image stay as they are.
  for (const auto& [w, h] : {std::pair{4, 2}, std::pair{1, 1}, std::pair{0, 0}}) {
    const RgbaImage image = numbered(w, h);
    const RgbaImage same = padded_to_power_of_two(image);
    EXPECT_EQ(same.width, w);
    EXPECT_EQ(same.height, h);
    EXPECT_EQ(same.pixels, image.pixels);
  }
  // Each side on its own: 5 x 1 becomes 8 x 1.
  const RgbaImage wide = padded_to_power_of_two(numbered(5, 1));
  EXPECT_EQ(wide.width, 8);
  EXPECT_EQ(wide.height, 1);
  // Pixel 7 is the last of the three added columns and repeats the grey of the fifth, the last
  // real one.
  EXPECT_EQ(wide.pixels[7 * 4], 5);
}

// The checks have a rank: the parent row wins over everything, then a folder wins over its
// extension, so a folder with the extension "zip" is still a folder. Extensions match whole and in
// lower case only: "EXE" falls through to "file-text", as unknown ones do.
TEST(FileKind, Table) {
  struct Case {
    bool dir, parent;
    const char* ext;
    const char* icon;
  } cases[] = {
      {true, true, "", "corner-left-up"},     {false, true, "zip", "corner-left-up"},
      {true, false, "zip", "folder"},         {false, false, "zip", "file-archive"},
      {false, false, "7z", "file-archive"},   {false, false, "xz", "file-archive"},
      {false, false, "tgz", "file-text"},     {false, false, "exe", "file-cog"},
      {false, false, "EXE", "file-text"},     {false, false, "msi", "file-cog"},
      {false, false, "ps1", "terminal"},      {false, false, "sh", "terminal"},
      {false, false, "jpeg", "image"},        {false, false, "tiff", "image"},
      {false, false, "webp", "image"},        {false, false, "svg", "image"},
      {false, false, "flac", "music"},        {false, false, "m4a", "music"},
      {false, false, "webm", "film"},         {false, false, "mkv", "film"},
      {false, false, "dll", "file-lock"},     {false, false, "lnk", "file-lock"},
      {false, false, "docx", "file-text"},    {false, false, "pdf", "file-text"},
      {false, false, "", "file-text"},        {false, false, "ar", "file-text"},  // not a prefix match
      {false, false, "zip rar", "file-text"},
  };
  for (const Case& c : cases) {
    // Compared as C strings, since EXPECT_EQ would compare the two pointers.
    EXPECT_STREQ(file_kind_icon(c.dir, c.parent, c.ext), c.icon) << c.ext << " dir=" << c.dir;
  }
  EXPECT_EQ(FILE_KIND_TINT, (Rgba{138, 144, 158, 255}));
}

TEST(IconSvg, NewSizeIsBuiltIntoTheAtlasWhiteAndTinted) {
  ImguiHarness ui;
  IconImage first;
  bool asked = false;
  ui.frame([&] {
    first = icon_svg("folder", 16, FILE_KIND_TINT);
    // Read inside the frame and after icon_svg, whose request is what leaves the frame unsettled.
    asked = frame_left_unsettled();
  });
  EXPECT_TRUE(atlas_outdated(ui.look()));
  EXPECT_EQ(first.u0, first.u1);  // nothing to draw yet
  EXPECT_TRUE(asked) << "an icon waiting for the atlas asks for the frame that draws it";

  IconImage icon;
  // The same request in the next frame finds the atlas rebuilt and gets a real place in it.
  ui.frame([&] { icon = icon_svg("folder", 16, FILE_KIND_TINT); });
  EXPECT_FALSE(atlas_outdated(ui.look()));
  EXPECT_FLOAT_EQ(icon.size, 16);
  EXPECT_EQ(icon.tint, FILE_KIND_TINT);
  EXPECT_EQ(icon.texture, ui.textures().created.back().texture.id);
  EXPECT_LT(icon.u0, icon.u1);
  EXPECT_LT(icon.v0, icon.v1);

  // The atlas holds the icon white, so drawing multiplies in exactly the tint.
  const auto& atlas = ui.textures().created.back();
  // Texture coordinates are fractions of the atlas, so multiplying by its size gives pixels back.
  // Adding 0.5 before the cut to int rounds: a product of 36.9999 must give 37, not 36.
  const int x0 = int(icon.u0 * atlas.texture.width + 0.5f), y0 = int(icon.v0 * atlas.texture.height + 0.5f);
  int visible = 0;
  for (int y = y0; y < y0 + 16; ++y) {
    for (int x = x0; x < x0 + 16; ++x) {
      const unsigned char* p = &atlas.rgba[(std::size_t(y) * atlas.texture.width + x) * 4];
      if (p[3] == 0) continue;
      ++visible;
      EXPECT_GE(p[0], 250);
    }
  }
  EXPECT_GT(visible, 20);

  // The same icon at a zoom of 2 is rasterised again at 32 pixels, not scaled.
  apply_style(ui.look(), Theme::Dark, 15, 2.0f);
  // One frame is enough this time: the atlas built for the new zoom must already hold the icon at
  // 16 * 2 = 32 pixels, as one still waiting would have no width.
  ui.frame([&] { icon = icon_svg("folder", 16, FILE_KIND_TINT); });
  EXPECT_FLOAT_EQ(icon.size, 32);
  const auto& zoomed = ui.textures().created.back();
  EXPECT_NEAR((icon.u1 - icon.u0) * zoomed.texture.width, 32, 0.01);
}

TEST(IconSvg, ShownIconIsOneItemOfItsSize) {
  ImguiHarness ui(Theme::Light, 15, 1.5f);
  Rect rect;
  // The first frame only requests the icon. rect is overwritten in the second, so the size
  // measured is that of the icon once it is in the atlas: 10 * 1.5 = 15.
  ui.frames(2, ImguiHarness::in_window([&] {
    show_icon(icon_svg("star", 10, current_colors().accent));
    rect = ImguiHarness::last_item();
  }));
  EXPECT_FLOAT_EQ(rect.max.x - rect.min.x, 15);
  EXPECT_FLOAT_EQ(rect.max.y - rect.min.y, 15);
}

}  // namespace bl
