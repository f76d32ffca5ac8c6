// The embedded faces and the font atlas: every font and icon size asked for, at the zoom.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "embedded_fonts.h"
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

// Every face gets the same ranges: ImGui takes each character from the first face that has it.
ImFont* add_font(ImFontAtlas& atlas, std::span<const unsigned char> data, int index, float pixels, bool merge,
                 const char* name, const ImWchar* ranges) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes are static or mapped for the look's lifetime
  config.FontNo = index;
  config.OversampleH = 2;
  config.MergeMode = merge;
  std::snprintf(config.Name, sizeof config.Name, "%s %.1fpx", name, pixels);
  // ImGui takes a mutable pointer but never writes data it does not own.
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), int(data.size()), pixels,
                                    &config, ranges);
}

FontKey font_key(Face face, float points) { return {face, half_points(points)}; }

void copy_into_atlas(const RgbaImage& image, unsigned char* atlas, int atlas_width, int x, int y) {
  for (int row = 0; row < image.height; ++row) {
    std::memcpy(atlas + (std::size_t(y + row) * atlas_width + x) * 4,
                image.pixels.data() + std::size_t(row) * image.width * 4, std::size_t(image.width) * 4);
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
  if (added) s.dirty = true;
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

bool atlas_outdated(const Look& look) { return look.state->dirty || look.state->built_zoom != look.zoom; }

void build_atlas(Look& look, TextureFactory& textures) {
  LookState& s = *look.state;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  atlas.Clear();
  io.FontDefault = nullptr;
  if (s.built_zoom != look.zoom) s.rasters.clear();

  resolve_pending_glyphs(s.glyphs);
  const ImWchar* ranges = s.glyphs.ranges.data();
  const auto dejavu = embedded_fonts::DejaVuSans_ttf();
  for (auto& [key, f] : s.fonts) {
    const float pixels = float(key.second) / 2.0f * look.zoom;
    f = add_font(atlas, face_data(key.first), 0, pixels, false, face_name(key.first), ranges);
    add_font(atlas, dejavu, 0, pixels, true, "DejaVuSans", ranges);
    for (const auto& system : s.glyphs.system_fonts)
      add_font(atlas, {system->data, system->size}, system->index, pixels, true, "system", ranges);
  }
  for (auto& [key, slot] : s.icons) {
    const int side = icon_pixels(key.second, look.zoom);
    slot.rect = atlas.AddCustomRectRegular(side, side);
  }

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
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
  s.atlas = textures.create_rgba({pixels, std::size_t(width) * height * 4}, width, height);
  atlas.SetTexID(reinterpret_cast<ImTextureID>(s.atlas->id));
  // The texture holds the pixels now: ImGui's two copies (alpha and RGBA) are not needed.
  atlas.ClearTexData();
  auto body = s.fonts.find(font_key(text_style_face(TextStyle::Body), text_style_size(TextStyle::Body, look.font_size)));
  if (body != s.fonts.end()) io.FontDefault = body->second;
  s.built_zoom = look.zoom;
  s.dirty = false;
}

}  // namespace bl
