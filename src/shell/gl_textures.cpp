/*
 * Creates and deletes OpenGL textures and keeps, for each live name, the number of the upload that
 * filled it, so frames can be compared by name and number.
 */
#include "shell/gl_textures.h"

#include <GLFW/glfw3.h>

#include <unordered_map>

namespace bl {

namespace {

// Textures live on the UI thread's context only.
std::unordered_map<std::uintptr_t, std::uint64_t> serials;
// Not lowered by `destroy`: a name freed after upload 3 and reused at upload 4 reads as 4.
std::uint64_t uploads = 0;

}  // namespace

Texture GlTextureFactory::create_rgba(std::span<const unsigned char> rgba, int width, int height) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Only level 0 is uploaded; the default minifying filter needs mipmaps and would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Reads width * height * 4 bytes from `rgba`: 16 for 2 x 2.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  serials[id] = ++uploads;
  return Texture{id, width, height};
}

void GlTextureFactory::destroy(const Texture& texture) {
  const auto id = static_cast<GLuint>(texture.id);
  glDeleteTextures(1, &id);
  serials.erase(id);
}

std::uint64_t gl_texture_serial(std::uintptr_t id) {
  const auto found = serials.find(id);
  // 0 marks a name without a record, since uploads count from 1.
  return found == serials.end() ? 0 : found->second;
}

int GlTextureFactory::max_texture_side() const {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return side > 0 ? side : 2048;  // the least OpenGL 3 promises
}

}  // namespace bl
