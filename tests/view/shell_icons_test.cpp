/*
 * Checks the path of a system file icon from a ShellIconSource, through the ShellIconCache, to an
 * uploaded texture. Most tests put FakeSource in the cache, drive shell_file_icon through
 * looked_up until the worker has answered, then compare the questions recorded with the textures
 * created and the entries kept. The record is filled on the worker's thread without a lock, so it
 * is read only after looked_up has returned. The last test leaves the cache out and questions the
 * real system source.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/imgui_harness.h"
#include "view/view.h"
#include "support/wait.h"

namespace bl {

namespace {

// Answers from a fixed table and records every question.
struct FakeSource : ShellIconSource {
  struct Ask {
    bool is_dir;
    std::string name;
    bool large;
  };
  // Mutable because icon() is const. Both lists grow together: index n in each is the same call.
  mutable std::vector<Ask> asked;
  mutable std::vector<std::thread::id> asked_on;
  // The question is recorded before the name is looked at, so a refused type counts as asked.
  // Three names are special: no icon, alpha zero everywhere, and alpha zero in the first pixel
  // only.
  std::optional<RgbaImage> icon(bool is_dir, const std::string& name, bool large) const override {
    asked.push_back({is_dir, name, large});
    asked_on.push_back(std::this_thread::get_id());
    if (name == "fichier.none") return std::nullopt;
    const int side = large ? 32 : 16;
    RgbaImage image{side, side, std::vector<unsigned char>(std::size_t(side) * side * 4, 200)};
    if (name == "fichier.flat") {
      // Alpha is the fourth byte of each RGBA pixel: 3, 7, 11 and so on.
      for (std::size_t p = 3; p < image.pixels.size(); p += 4) image.pixels[p] = 0;
    }
    if (name == "fichier.corner") image.pixels[3] = 0;
    return image;
  }
};

// Asks frame after frame until the worker's answer for the type has been uploaded.
std::optional<Texture> looked_up(ShellIconCache& cache, TextureFactory& textures, bool dir, std::string_view ext,
                                 bool large) {
  // An empty result can mean "not yet" or "no icon"; an entry under this key tells them apart, so
  // the wait also ends for a type that has none.
  const std::string key = shell_icon_key(dir, ext, large);
  wait_until([&] { return cache.entries.contains(key) || shell_file_icon(cache, textures, dir, ext, large); });
  return shell_file_icon(cache, textures, dir, ext, large);
}

}  // namespace

// The key folds case, accented letters included, and keeps an invalid byte; the name keeps the
// case given. Folders ignore the extension in both.
TEST(ShellIcons, KeysAndPseudoNames) {
  struct Case {
    bool dir;
    const char* ext;
    bool large;
    const char* key;
    const char* name;
  } cases[] = {
      {true, "", false, "folder", "dossier"},           {true, "zip", true, "folder@large", "dossier"},
      {false, "pdf", false, "file.pdf", "fichier.pdf"}, {false, "PDF", true, "file.pdf@large", "fichier.PDF"},
      {false, "", false, "file", "fichier"},            {false, "", true, "file@large", "fichier"},
      {false, "ÉTÉ", false, "file.été", "fichier.ÉTÉ"},   {false, "A\xff", false, "file.a\xff", "fichier.A\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_icon_key(c.dir, c.ext, c.large), c.key);
    EXPECT_EQ(shell_pseudo_name(c.dir, c.ext), c.name);
  }
}

TEST(ShellIcons, EachKeyIsAskedOnceAndNoneIsCachedToo) {
  FakeSource source;
  FakeTextureFactory textures;
  ShellIconCache cache;
  cache.source = &source;

  // The frame asking first draws the file-kind icon: the theme is read on a worker.
  EXPECT_FALSE(shell_file_icon(cache, textures, false, "PDF", false));
  const auto pdf = looked_up(cache, textures, false, "PDF", false);
  ASSERT_TRUE(pdf.has_value());
  EXPECT_NE(source.asked_on.at(0), std::this_thread::get_id());
  EXPECT_EQ(pdf->width, 16);
  EXPECT_EQ(shell_file_icon(cache, textures, false, "pdf", false), pdf);  // one entry for both cases
  ASSERT_EQ(source.asked.size(), 1u);
  EXPECT_EQ(source.asked[0].name, "fichier.PDF");  // the system sees the case as given
  EXPECT_FALSE(source.asked[0].large);

  const auto large = looked_up(cache, textures, false, "pdf", true);
  ASSERT_TRUE(large.has_value());
  EXPECT_NE(large->id, pdf->id);
  EXPECT_EQ(large->width, 32);

  EXPECT_FALSE(looked_up(cache, textures, false, "none", false));
  EXPECT_FALSE(shell_file_icon(cache, textures, false, "none", false));
  // Different extensions, yet both calls share the key "folder", so the second asks nothing.
  const auto folder = looked_up(cache, textures, true, "a", false);
  EXPECT_EQ(shell_file_icon(cache, textures, true, "b", false), folder);
  // Small pdf, large pdf, none and folder: the repeats added no question. The refused type has an
  // entry but no texture, hence four entries and three textures below.
  EXPECT_EQ(source.asked.size(), 4u);
  EXPECT_TRUE(source.asked[3].is_dir);
  EXPECT_EQ(textures.created.size(), 3u);  // pdf, pdf@large, folder: the image is uploaded once
  EXPECT_EQ(textures.created[0].rgba.size(), 16u * 16 * 4);
  EXPECT_EQ(cache.entries.size(), 4u);
}

TEST(ShellIcons, AlphaIsKeptUnlessThereIsNone) {
  FakeSource source;
  FakeTextureFactory textures;
  ShellIconCache cache;
  cache.source = &source;
  ASSERT_TRUE(looked_up(cache, textures, false, "corner", false));
  ASSERT_TRUE(looked_up(cache, textures, false, "flat", false));
  // Each lookup waits for its upload, so the textures are in the order asked.
  const auto& corner = textures.created[0].rgba;
  const auto& flat = textures.created[1].rgba;
  EXPECT_EQ(corner[3], 0);  // a transparent corner stays transparent
  // Byte 7 is the second pixel's alpha, untouched by the clear corner.
  EXPECT_EQ(corner[7], 200);
  EXPECT_EQ(flat[3], 255);  // no alpha at all: drawn opaque
  EXPECT_EQ(flat[flat.size() - 1], 255);
  EXPECT_EQ(flat[0], 200);
}

// The installed icon theme (Debian's adwaita-icon-theme) through GIO's content types.
TEST(ShellIcons, SystemThemeGivesFolderAndDocumentIcons) {
  const ShellIconSource& system = system_shell_icons();
  // The forms shell_pseudo_name builds: a folder, two extensions and a file without one.
  for (auto [dir, name] : {std::pair{true, "dossier"}, {false, "fichier.txt"}, {false, "fichier.pdf"}, {false, "fichier"}}) {
    for (bool large : {false, true}) {
      const auto image = system.icon(dir, name, large);
      ASSERT_TRUE(image.has_value()) << name << " large=" << large;
      // The exact side is left open; only the buffer must match the reported size.
      EXPECT_GT(image->width, 0);
      EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 4);
      // Counts pixels with some alpha, so a fully transparent image fails.
      int visible = 0;
      for (std::size_t p = 3; p < image->pixels.size(); p += 4) visible += image->pixels[p] != 0;
      EXPECT_GT(visible, 0) << name;
    }
  }
}

}  // namespace bl
