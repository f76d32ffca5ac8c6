// Owns: the texture interface: what a worker hands over (RGBA pixels) and how the UI thread
// turns them into textures.
// Does not: draw or know the renderer (the shell implements the factory, tests fake it).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace bl {

// A texture on the UI thread's renderer. `id` is what ImGui draws with (ImTextureID).
struct Texture {
  std::uintptr_t id = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Texture&) const = default;
};

// Implemented by the shell with OpenGL and by a fake in tests. UI thread only.
struct TextureFactory {
  virtual ~TextureFactory() = default;
  // `rgba`: width * height * 4 bytes, straight alpha, rows top to bottom; linear filtering.
  virtual Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) = 0;
  // `alpha`: width * height bytes, drawn as white with that alpha (the font atlas). A renderer
  // that can keeps one byte a pixel; this one hands white RGBA on.
  virtual Texture create_alpha(std::span<const unsigned char> alpha, int width, int height) {
    std::vector<unsigned char> rgba(alpha.size() * 4, 255);
    for (std::size_t i = 0; i < alpha.size(); ++i) rgba[i * 4 + 3] = alpha[i];
    return create_rgba(rgba, width, height);
  }
  virtual void destroy(const Texture& texture) = 0;
  // The largest width or height a texture may have; pictures above it are not decoded.
  virtual int max_texture_side() const { return 16384; }
};

// Pixels with straight alpha, rows top to bottom, 4 bytes a pixel (red, green, blue, alpha).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

}  // namespace bl
