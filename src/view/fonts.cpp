// The embedded faces and the font atlas: every font and icon size asked for, at the zoom.
#include <imgui.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "embedded_fonts.h"
#include "view/keys.h"
#include "view/look.h"

namespace bl {

namespace {

std::span<const unsigned char> face_data(Face face) {
  switch (face) {
    case Face::SansRegular: return embedded_fonts::Geist_Regular_ttf();
    case Face::SansMedium: return embedded_fonts::Geist_Medium_ttf();
    case Face::SansSemiBold: return embedded_fonts::Geist_SemiBold_ttf();
    case Face::MonoRegular: return embedded_fonts::GeistMono_Regular_ttf();
    case Face::MonoMedium: return embedded_fonts::GeistMono_Medium_ttf();
  }
  return {};
}

// A font and the faces merged into it get the same ranges: ImGui takes each character from the
// first face that has it.
ImFont* add_font(ImFontAtlas& atlas, std::span<const unsigned char> data, int index, float pixels, bool merge,
                 const char* name, const ImWchar* ranges) {
  ImFontConfig config;
  // Lent, not copied: ImGui copies data it does not own, once per size (megabytes of the same
  // files). The bytes are static or mapped for the look's lifetime; build_atlas takes them back
  // from the atlas as soon as the glyphs are baked, before anything could free them.
  config.FontDataOwnedByAtlas = true;
  config.FontNo = index;
  config.OversampleH = 2;
  config.MergeMode = merge;
  std::snprintf(config.Name, sizeof config.Name, "%s %.1fpx", name, pixels);
  // ImGui takes a mutable pointer but never writes data it does not own.
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), int(data.size()), pixels,
                                    &config, ranges);
}

FontKey font_key(Face face, float points) { return {face, half_points(points)}; }

// While names with new characters keep coming (a first scroll through a folder), the atlas is
// rebuilt for them at most once in this many frames; the frames between draw at full speed. A
// character after a quiet spell is built before the next frame.
constexpr int GLYPH_BATCH_FRAMES = 3;

// Drops the whole pages of read-only font bytes from this process's resident memory: they come
// back from the file (the executable, or a mapped system font) when a later build reads them.
void release_pages(std::span<const unsigned char> bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (start + page - 1) / page * page, end = (start + bytes.size()) / page * page;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

// ImGui indexes a font densely up to its highest character, and U+FFFD alone takes that to 64K
// entries (6 bytes each) for every font of the atlas. The replacement glyph is filed under a
// control character no text draws instead and made the font's fallback, so U+FFFD, and every
// character the font lacks, still draws it.
constexpr ImWchar REPLACEMENT = 0xFFFD, REPLACEMENT_SLOT = 0x0001;

void index_replacement_low(ImFont& font) {
  ImFontGlyph* replacement =
      std::find_if(font.Glyphs.begin(), font.Glyphs.end(), [](const ImFontGlyph& g) { return g.Codepoint == REPLACEMENT; });
  if (replacement == font.Glyphs.end() || font.FindGlyphNoFallback(REPLACEMENT_SLOT)) return;
  replacement->Codepoint = REPLACEMENT_SLOT;
  font.FallbackChar = REPLACEMENT_SLOT;
  font.BuildLookupTable();
}

// The atlas keeps coverage only: the icons are white, tinted when drawn.
void copy_into_atlas(const RgbaImage& image, unsigned char* atlas, int atlas_width, int x, int y) {
  for (int row = 0; row < image.height; ++row) {
    const unsigned char* from = image.pixels.data() + std::size_t(row) * image.width * 4;
    unsigned char* to = atlas + std::size_t(y + row) * atlas_width + x;
    for (int column = 0; column < image.width; ++column) to[column] = from[column * 4 + 3];
  }
}

}  // namespace

int half_points(float points) { return int(std::lround(points * 2)); }

int icon_pixels(int half_points, float zoom) { return std::max(1, int(std::lround(float(half_points) / 2 * zoom))); }

const char* face_name(Face face) {
  switch (face) {
    case Face::SansRegular: return "GeistSans-Regular";
    case Face::SansMedium: return "GeistSans-Medium";
    case Face::SansSemiBold: return "GeistSans-SemiBold";
    case Face::MonoRegular: return "GeistMono-Regular";
    case Face::MonoMedium: return "GeistMono-Medium";
  }
  return "";
}

ImFont* font(Face face, float points) {
  LookState& s = *current_look().state;
  const FontKey key = font_key(face, points);
  auto [it, added] = s.fonts.try_emplace(key, nullptr);
  if (added) {
    s.dirty = true;
    atlas_wanted();
  }
  if (it->second) return it->second;
  ImFont* closest = nullptr;
  int distance = 0;
  for (const auto& [k, f] : s.fonts) {
    if (k.first != face || !f) continue;
    const int d = std::abs(k.second - key.second);
    if (!closest || d < distance) closest = f, distance = d;
  }
  return closest ? closest : ImGui::GetIO().FontDefault;
}

ImFont* font(TextStyle style) {
  return font(text_style_face(style), text_style_size(style, current_look().font_size));
}

void atlas_wanted() { ask_for_settling_frame(); }

FontKey body_font_key(const Look& look) {
  return font_key(text_style_face(TextStyle::Body), text_style_size(TextStyle::Body, look.font_size));
}

bool atlas_outdated(const Look& look) {
  const LookState& s = *look.state;
  if (s.dirty || s.built_zoom != look.zoom) return true;
  return s.glyphs.unbuilt && ImGui::GetFrameCount() - s.glyphs_built_frame >= GLYPH_BATCH_FRAMES;
}

void build_atlas(Look& look, TextureFactory& textures) {
  LookState& s = *look.state;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  io.FontDefault = nullptr;
  if (s.built_zoom != look.zoom) s.rasters.clear();

  resolve_pending_glyphs(s.glyphs);
  const auto dejavu = embedded_fonts::DejaVuSans_ttf();
  // Read by ImGui until the glyphs are baked.
  std::vector<std::vector<ImWchar>> ranges;
  const auto add_fonts = [&](Extras extras) {
    ranges.clear();
    for (auto& [key, f] : s.fonts) {
      const float pixels = float(key.second) / 2.0f * look.zoom;
      const ImWchar* r = ranges.emplace_back(glyph_ranges(s.glyphs, key, extras)).data();
      f = add_font(atlas, face_data(key.first), 0, pixels, false, face_name(key.first), r);
      add_font(atlas, dejavu, 0, pixels, true, "DejaVuSans", r);
      // Only a font drawing characters beyond the built-in ranges reads the system's faces.
      if (ranges.back().size() > base_glyph_ranges().size())
        for (const auto& system : s.glyphs.system_fonts)
          add_font(atlas, {system->data, system->size}, system->index, pixels, true, "system", r);
    }
    for (auto& [key, slot] : s.icons) {
      const int side = icon_pixels(key.second, look.zoom);
      slot.rect = atlas.AddCustomRectRegular(side, side);
    }
  };
  add_fonts(Extras::Drawn);

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  // An atlas taller than the renderer takes would not upload: the characters beyond the
  // built-in ranges are drawn as the replacement mark instead.
  if (height > textures.max_texture_side()) {
    for (ImFontConfig& config : atlas.ConfigData) config.FontDataOwnedByAtlas = false;
    atlas.Clear();
    add_fonts(Extras::None);
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  }
  for (ImFontConfig& config : atlas.ConfigData) config.FontDataOwnedByAtlas = false;
  for (ImFont* f : atlas.Fonts) index_replacement_low(*f);
  const auto icons = lucide_icons();
  for (auto& [key, slot] : s.icons) {
    auto raster = s.rasters.find(key);
    if (raster == s.rasters.end()) {
      const std::string_view svg = icons[key.first].svg;
      const int side = icon_pixels(key.second, look.zoom);
      auto image = rasterize_svg({reinterpret_cast<const unsigned char*>(svg.data()), svg.size()}, side, side);
      // The embedded icons are known good: a failure here is a broken build.
      if (!image) {
        std::fprintf(stderr, "view: icon %.*s: %s\n", int(icons[key.first].name.size()), icons[key.first].name.data(),
                     image.error().c_str());
        std::abort();
      }
      raster = s.rasters.emplace(key, std::move(*image)).first;
    }
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(slot.rect);
    copy_into_atlas(raster->second, pixels, width, rect->X, rect->Y);
    atlas.CalcCustomRectUV(rect, &slot.uv0, &slot.uv1);
  }

  if (s.atlas) textures.destroy(*s.atlas);
  s.atlas = textures.create_alpha({pixels, std::size_t(width) * height}, width, height);
  atlas.SetTexID(reinterpret_cast<ImTextureID>(s.atlas->id));
  // The texture holds the pixels now: ImGui's copy is not needed, nor
  // what the glyphs were baked from (a rebuild adds the fonts again).
  atlas.ClearTexData();
  atlas.ClearInputData();
  // What the build freed lies amid the heap, where the allocator keeps it: give those pages back,
  // and those of the font files it read.
  malloc_trim(0);
  for (const auto& [key, f] : s.fonts) release_pages(face_data(key.first));
  release_pages(dejavu);
  for (const auto& system : s.glyphs.system_fonts) release_pages({system->data, system->size});
  auto body = s.fonts.find(body_font_key(look));
  if (body != s.fonts.end()) io.FontDefault = body->second;
  s.font_keys.clear();
  for (const auto& [key, f] : s.fonts) s.font_keys.emplace(f, key);
  s.built_zoom = look.zoom;
  if (s.glyphs.unbuilt) s.glyphs_built_frame = ImGui::GetFrameCount();
  s.dirty = false;
  s.glyphs.unbuilt = false;
}

}  // namespace bl
