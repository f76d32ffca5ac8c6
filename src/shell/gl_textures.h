// Textures on the window's OpenGL context, for the UI thread.
#pragma once
#include <cstdint>

#include "view/view.h"

namespace bl {

// Every texture is RGBA, the font atlas too (the interface's create_alpha): Mesa's software
// renderer compiles a pipeline for each texture format a frame samples, some 0.1 s at a first
// start, and the pictures are RGBA.
struct GlTextureFactory final : TextureFactory {
  Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) override;
  void destroy(const Texture& texture) override;
  int max_texture_side() const override;
};

// Counts up with every picture given to a texture name, which the driver reuses once freed: a
// frame drawing the same name with a new serial shows something new.
std::uint64_t gl_texture_serial(std::uintptr_t id);

}  // namespace bl
