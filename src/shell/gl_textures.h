// Textures on the window's OpenGL context, for the UI thread.
#pragma once
#include "view/view.h"

namespace bl {

struct GlTextureFactory final : TextureFactory {
  Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) override;
  // GL_ALPHA: the fixed pipeline draws it as the vertex colour with the texel as alpha.
  Texture create_alpha(std::span<const unsigned char> alpha, int width, int height) override;
  void destroy(const Texture& texture) override;
  int max_texture_side() const override;
};

}  // namespace bl
