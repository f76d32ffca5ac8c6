// The embedded faces and the font atlas: every font and icon size asked for, at the zoom.
#include <imgui.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/channel.h"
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

void atlas_wanted() {
  current_look().state->asked_frame = ImGui::GetFrameCount();
  ask_for_settling_frame();
}

FontKey body_font_key(const Look& look) {
  return font_key(text_style_face(TextStyle::Body), text_style_size(TextStyle::Body, look.font_size));
}

// What one atlas build reads, taken from the look between frames so that the bake can run on a
// worker: each font with the ranges of its two tries (the characters drawn with it, and the
// built-in ones alone for an atlas taller than the renderer takes), the system faces, the icons
// and the rasters kept from the last build at this zoom.
struct FontOrder {
  FontKey key = {};
  std::vector<ImWchar> drawn = {}, base = {};
};
struct AtlasOrder {
  float zoom = 1;
  int max_side = 0;
  std::vector<FontOrder> fonts = {};
  std::vector<std::shared_ptr<const MappedFont>> system_fonts = {};
  std::vector<IconKey> icons = {};
  std::map<IconKey, RgbaImage> rasters = {};
  bool glyphs = false;  // characters asked for since the last build are in it
};

// The baked atlas, its pixels still in it; made the context's between frames.
struct BakedAtlas {
  struct Free {
    void operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }
  };
  std::unique_ptr<ImFontAtlas, Free> atlas = {};
  std::vector<std::pair<FontKey, ImFont*>> fonts = {};
  std::vector<std::pair<IconKey, IconSlot>> icons = {};
  std::map<IconKey, RgbaImage> rasters = {};
  float zoom = 1;
  bool glyphs = false;
};

struct AtlasBake {
  Receiver<BakedAtlas> done;
};

namespace {

AtlasOrder order_atlas(Look& look, int max_side) {
  LookState& s = *look.state;
  if (s.built_zoom != look.zoom) s.rasters.clear();
  resolve_pending_glyphs(s.glyphs);
  AtlasOrder order{.zoom = look.zoom, .max_side = max_side, .glyphs = s.glyphs.unbuilt};
  for (const auto& [key, f] : s.fonts)
    order.fonts.push_back({key, glyph_ranges(s.glyphs, key, Extras::Drawn), glyph_ranges(s.glyphs, key, Extras::None)});
  order.system_fonts = s.glyphs.system_fonts;
  for (const auto& [key, slot] : s.icons) order.icons.push_back(key);
  order.rasters = std::exchange(s.rasters, {});
  s.dirty = false;
  s.glyphs.unbuilt = false;
  return order;
}

// Everything but the upload: touches neither the ImGui context nor the look.
BakedAtlas bake_atlas(AtlasOrder order) {
  BakedAtlas baked{.atlas = std::unique_ptr<ImFontAtlas, BakedAtlas::Free>(IM_NEW(ImFontAtlas)()),
                   .rasters = std::move(order.rasters),
                   .zoom = order.zoom,
                   .glyphs = order.glyphs};
  ImFontAtlas& atlas = *baked.atlas;
  const auto dejavu = embedded_fonts::DejaVuSans_ttf();
  const auto add_fonts = [&](Extras extras) {
    baked.fonts.clear();
    baked.icons.clear();
    for (const FontOrder& wanted : order.fonts) {
      const float pixels = float(wanted.key.second) / 2.0f * order.zoom;
      const std::vector<ImWchar>& ranges = extras == Extras::Drawn ? wanted.drawn : wanted.base;
      const ImWchar* r = ranges.data();
      baked.fonts.emplace_back(wanted.key, add_font(atlas, face_data(wanted.key.first), 0, pixels, false,
                                                    face_name(wanted.key.first), r));
      add_font(atlas, dejavu, 0, pixels, true, "DejaVuSans", r);
      // Only a font drawing characters beyond the built-in ranges reads the system's faces.
      if (ranges.size() > base_glyph_ranges().size())
        for (const auto& system : order.system_fonts)
          add_font(atlas, {system->data, system->size}, system->index, pixels, true, "system", r);
    }
    for (const IconKey& key : order.icons) {
      const int side = icon_pixels(key.second, order.zoom);
      baked.icons.push_back({key, IconSlot{.rect = atlas.AddCustomRectRegular(side, side)}});
    }
  };
  add_fonts(Extras::Drawn);

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  // An atlas taller than the renderer takes would not upload: the characters beyond the
  // built-in ranges are drawn as the replacement mark instead.
  if (height > order.max_side) {
    for (ImFontConfig& config : atlas.ConfigData) config.FontDataOwnedByAtlas = false;
    atlas.Clear();
    add_fonts(Extras::None);
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  }
  for (ImFontConfig& config : atlas.ConfigData) config.FontDataOwnedByAtlas = false;
  for (ImFont* f : atlas.Fonts) index_replacement_low(*f);
  const auto icons = lucide_icons();
  for (auto& [key, slot] : baked.icons) {
    auto raster = baked.rasters.find(key);
    if (raster == baked.rasters.end()) {
      const std::string_view svg = icons[key.first].svg;
      const int side = icon_pixels(key.second, order.zoom);
      auto image = rasterize_svg({reinterpret_cast<const unsigned char*>(svg.data()), svg.size()}, side, side);
      // The embedded icons are known good, but a size the build did not draw needs the SVG
      // module beside the program: without it the icon stays blank rather than ending the program.
      if (!image) {
        std::fprintf(stderr, "view: icon %.*s: %s\n", int(icons[key.first].name.size()), icons[key.first].name.data(),
                     image.error().c_str());
      } else {
        raster = baked.rasters.emplace(key, std::move(*image)).first;
      }
    }
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(slot.rect);
    if (raster != baked.rasters.end()) copy_into_atlas(raster->second, pixels, width, rect->X, rect->Y);
    atlas.CalcCustomRectUV(rect, &slot.uv0, &slot.uv1);
  }
  // What the glyphs were baked from is not needed (a rebuild adds the fonts again). What the
  // build freed lies amid the heap, where the allocator keeps it: give those pages back, and
  // those of the font files it read.
  atlas.ClearInputData();
  malloc_trim(0);
  for (const FontOrder& wanted : order.fonts) release_pages(face_data(wanted.key.first));
  release_pages(dejavu);
  for (const auto& system : order.system_fonts) release_pages({system->data, system->size});
  return baked;
}

// Between frames: the baked atlas becomes the context's and its texture the one drawn with.
// A font or icon asked for while it was baked is drawn with the closest built size until the
// next build, which it asked for.
void install_atlas(Look& look, TextureFactory& textures, BakedAtlas baked) {
  LookState& s = *look.state;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *baked.atlas;
  if (s.atlas) textures.destroy(*s.atlas);
  s.atlas = textures.create_alpha({atlas.TexPixelsAlpha8, std::size_t(atlas.TexWidth) * atlas.TexHeight},
                                  atlas.TexWidth, atlas.TexHeight);
  atlas.SetTexID(reinterpret_cast<ImTextureID>(s.atlas->id));
  // The texture holds the pixels now: ImGui's copy is not needed.
  atlas.ClearTexData();
  IM_DELETE(std::exchange(io.Fonts, baked.atlas.release()));
  for (auto& [key, f] : s.fonts) f = nullptr;
  for (const auto& [key, f] : baked.fonts) s.fonts[key] = f;
  for (auto& [key, slot] : s.icons) slot = IconSlot{};
  for (const auto& [key, slot] : baked.icons) s.icons[key] = slot;
  s.rasters = std::move(baked.rasters);
  auto body = s.fonts.find(body_font_key(look));
  io.FontDefault = body != s.fonts.end() ? body->second : nullptr;
  s.font_keys.clear();
  for (const auto& [key, f] : baked.fonts) s.font_keys.emplace(f, key);
  s.built_zoom = baked.zoom;
  if (baked.glyphs) s.glyphs_built_frame = ImGui::GetFrameCount();
}

// The frames can draw with the last atlas meanwhile: it has the look's zoom and body font.
bool last_atlas_serves(const Look& look) {
  const LookState& s = *look.state;
  const auto body = s.fonts.find(body_font_key(look));
  return s.atlas && s.built_zoom == look.zoom && body != s.fonts.end() && body->second;
}

}  // namespace

bool atlas_outdated(const Look& look) {
  const LookState& s = *look.state;
  if (s.dirty || s.built_zoom != look.zoom) return true;
  return s.glyphs.unbuilt && ImGui::GetFrameCount() - s.glyphs_built_frame >= GLYPH_BATCH_FRAMES;
}

bool atlas_requests_growing(const Look& look) {
  return look.state->asked_frame == ImGui::GetFrameCount() && last_atlas_serves(look);
}

bool atlas_pending(const Look& look) {
  const LookState& s = *look.state;
  return s.dirty || s.built_zoom != look.zoom || s.glyphs.unbuilt || s.baking;
}

void build_atlas(Look& look, TextureFactory& textures) {
  look.state->baking.reset();  // what it bakes is older than this
  install_atlas(look, textures, bake_atlas(order_atlas(look, textures.max_texture_side())));
}

bool update_atlas(Look& look, TextureFactory& textures) {
  LookState& s = *look.state;
  if (s.baking && last_atlas_serves(look)) {
    Received<BakedAtlas> got = s.baking->done.try_recv();
    if (got.status == RecvStatus::Empty) return false;
    s.baking.reset();
    if (got.has_value()) {
      install_atlas(look, textures, std::move(*got.value));
      return true;
    }
    s.dirty = true;  // a bake that ended without its atlas: what it had is asked for again
  }
  if (!atlas_outdated(look) && !s.baking) return false;
  if (!look.atlas_worker.run || !last_atlas_serves(look)) {
    build_atlas(look, textures);
    return true;
  }
  auto [sender, receiver] = channel<BakedAtlas>();
  if (look.atlas_worker.wake) receiver.wake_on_send(look.atlas_worker.wake);
  s.baking = std::make_shared<AtlasBake>(AtlasBake{std::move(receiver)});
  look.atlas_worker.run([sender = std::move(sender), order = order_atlas(look, textures.max_texture_side())]() mutable {
    sender.send(bake_atlas(std::move(order)));
  });
  return false;
}

}  // namespace bl
