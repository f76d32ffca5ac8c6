// Textures on the window's OpenGL context, for the UI thread.
#pragma once
#include "view/view.h"

namespace bl {

struct GlTextureFactory final : TextureFactory {
  Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) override;
  // One red channel, read by the shaders as white with that alpha.
  Texture create_alpha(std::span<const unsigned char> alpha, int width, int height) override;
  void destroy(const Texture& texture) override;
  int max_texture_side() const override;
};

}  // namespace bl
