/*
 * Draws ImGui frames into the back buffer of a real window and turns the last one into a PNG. The
 * constructor brings up GLFW, the context, ImGui and its two backends in that order, and the
 * destructor takes them down in reverse. frames() never swaps buffers; write_png() reads the
 * pixels first and swaps afterwards, so it has to follow a frames() call.
 */
#include "support/gl_sheet.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bl {

bool sheet_arguments_ok(int argc, char** argv) {
  if (argc == 2) return true;
  std::fprintf(stderr, "usage: %s PREFIX\n", argv[0]);
  return false;
}

namespace {

struct GlTextures : TextureFactory {
  Texture create_rgba(std::span<const unsigned char> rgba, int width, int height) override {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return {id, width, height};
  }
  void destroy(const Texture& texture) override {
    const GLuint id = GLuint(texture.id);
    glDeleteTextures(1, &id);
  }
};

}  // namespace

// Defined here so the header needs no OpenGL types; the destructor must stay in this file too,
// where State is complete for unique_ptr.
struct GlSheet::State {
  GlTextures textures;
};

GlSheet::GlSheet(int width, int height, const char* title)
    : width_(width), height_(height), state_(std::make_unique<State>()) {
  if (!glfwInit()) {
    std::fprintf(stderr, "no display\n");
    return;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  window_ = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!window_) {
    std::fprintf(stderr, "no window\n");
    glfwTerminate();
    return;
  }
  glfwMakeContextCurrent(window_);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window_, false);
  ImGui_ImplOpenGL3_Init("#version 130");
  // The only atlas texture is the one build_atlas uploads.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  // The call above also uploads a font texture, so this has to follow it. Creating the objects now
  // keeps the first NewFrame from doing so and uploading that texture again.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
}

GlSheet::~GlSheet() {
  // With no window the constructor has already ended GLFW or never started it.
  if (!window_) return;
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window_);
  glfwTerminate();
}

TextureFactory& GlSheet::textures() { return state_->textures; }

void GlSheet::frames(Look& look, int count, const std::function<void()>& body, ImVec2 mouse) {
  for (int i = 0; i < count; ++i) {
    glfwPollEvents();
    // Before NewFrame, because ImGui locks the atlas from there until the frame ends.
    if (atlas_outdated(look)) build_atlas(look, state_->textures);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // After the GLFW backend's NewFrame, which overwrites MousePos from the real window, and
    // before ImGui reads it.
    ImGui::GetIO().MousePos = mouse;
    ImGui::NewFrame();
    body();
    ImGui::Render();
    glViewport(0, 0, width_, height_);
    // Pixels the body leaves uncovered come out magenta.
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }
}

bool GlSheet::write_png(const std::string& path) {
  std::vector<unsigned char> rows(std::size_t(width_) * height_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // OpenGL reads bottom-up; PNG rows go top-down.
  std::vector<unsigned char> image(rows.size());
  const std::size_t stride = std::size_t(width_) * 4;
  // With a height of 3, image row 0 comes from rows 2, row 1 from 1 and row 2 from 0.
  for (int y = 0; y < height_; ++y)
    std::copy_n(rows.data() + std::size_t(height_ - 1 - y) * stride, stride, image.data() + std::size_t(y) * stride);
  glfwSwapBuffers(window_);
  if (!stbi_write_png(path.c_str(), width_, height_, 4, image.data(), int(stride))) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s\n", path.c_str());
  return true;
}

}  // namespace bl
