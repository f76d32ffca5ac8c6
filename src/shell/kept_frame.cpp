// Includes Xlib (for the GLX): its macros (None, Status, Bool) must meet no project header, so
// every project include comes first.
#include "shell/kept_frame.h"

#include <imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstring>
#include <utility>
#include <vector>

#include "shell/gl_textures.h"

#define GL_GLEXT_PROTOTYPES  // the framebuffer calls of OpenGL 3, which Mesa's libGL exports
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <GL/glxext.h>

namespace bl {

namespace {

// Under what no window covers. A whole 8-bit value: Mesa's software renderer rounds another
// one otherwise in a part of the window's back buffer than in the whole of it.
constexpr float CLEAR_GREY = 26.0f / 255;
const ImVec4 CLEAR{CLEAR_GREY, CLEAR_GREY, CLEAR_GREY, 1.0f};

struct Box {
  GLint x, y, width, height;  // from the bottom left, as OpenGL counts
};

Box gl_box(const DamageRect& r, int height) {
  const auto x1 = static_cast<GLint>(r.x), y1 = static_cast<GLint>(r.y);
  const auto x2 = static_cast<GLint>(r.z), y2 = static_cast<GLint>(r.w);
  return {x1, height - y2, x2 - x1, y2 - y1};
}

// The code of the last X error not yet looked at. Xlib's own handler would end the program.
int last_x_error = 0;
int note_x_error(Display*, XErrorEvent* error) {
  last_x_error = error->error_code;
  return 0;
}

// Mesa's software renderer, whose back buffer takes the window's new size only at the first
// drawing after a swap, and whose copy of parts is measured against whole frames. Another
// driver's back buffer may be given a new size, or lose what it held, at any time.
bool reads_the_window_size_at_a_swap() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

// From now on kept in a framebuffer object, sized at the next fit and drawn whole.
void give_up_parts(KeptFrame& kept) {
  kept.x_error = std::exchange(last_x_error, 0);
  kept.copy_part = nullptr;
  kept.width = kept.height = 0;
  kept.stale = true;
}

}  // namespace

void fit_kept_frame(KeptFrame& kept, int width, int height, GLFWwindow* window) {
  if (kept.copy_part && last_x_error != 0) give_up_parts(kept);
  if (kept.looked_up && kept.width == width && kept.height == height) return;
  if (!kept.looked_up) {
    kept.looked_up = true;
    if (window) XSetErrorHandler(note_x_error);
    kept.size_read_at_swap = window && reads_the_window_size_at_a_swap();
    if (kept.size_read_at_swap && kept.may_copy_parts && glfwExtensionSupported("GLX_MESA_copy_sub_buffer"))
      kept.copy_part = glfwGetProcAddress("glXCopySubBufferMESA");
  }
  // The driver may still hold the back buffer at the size it read last (the window's size at
  // its creation, before a window manager fitted it): a swap makes it read the size again at
  // the next drawing. What it shows meanwhile is the last frame, as the window held it.
  if (kept.size_read_at_swap) glfwSwapBuffers(window);
  if (kept.copy_part) {
    kept.swap_next = true;
  } else {
    if (!kept.framebuffer) {
      glGenFramebuffers(1, &kept.framebuffer);
      glGenRenderbuffers(1, &kept.color);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, kept.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, kept.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, kept.color);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  kept.width = width;
  kept.height = height;
  kept.stale = true;
}

void free_kept_frame(KeptFrame& kept) {
  if (kept.framebuffer) {
    glDeleteFramebuffers(1, &kept.framebuffer);
    glDeleteRenderbuffers(1, &kept.color);
  }
  kept = {};
}

Damage draw_kept_frame(KeptFrame& kept, ImDrawData& data, bool exposed) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  DrawnFrame now = record_frame(data, [](ImTextureID id) { return gl_texture_serial(reinterpret_cast<std::uintptr_t>(id)); },
                                {atlas.TexID, atlas.TexUvWhitePixel});
  const Damage damage = kept.stale ? Damage{.full = true, .rects = {}} : damage_between(kept.drawn, now);
  if (damage.none() && !exposed) return damage;
  glBindFramebuffer(GL_FRAMEBUFFER, kept.framebuffer);
  glViewport(0, 0, kept.width, kept.height);
  if (damage.full) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(CLEAR.x, CLEAR.y, CLEAR.z, CLEAR.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
  } else if (!damage.none()) {
    ClippedCommands clipped = clip_to_damage(data, now, damage.rects);
    glEnable(GL_SCISSOR_TEST);
    for (std::size_t k = 0; k < clipped.rects.size(); ++k) {
      const Box b = gl_box(clipped.rects[k], kept.height);
      const ImVec4 c = clipped.backgrounds[k] ? ImGui::ColorConvertU32ToFloat4(*clipped.backgrounds[k]) : CLEAR;
      glScissor(b.x, b.y, b.width, b.height);
      glClearColor(c.x, c.y, c.z, c.w);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    restore_commands(data, clipped.originals);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  kept.drawn = std::move(now);
  kept.stale = false;
  return exposed ? Damage{.full = true, .rects = {}} : damage;
}

bool present_kept_frame(KeptFrame& kept, const Damage& damage, GLFWwindow* window) {
  if (damage.none()) return true;
  if (!kept.copy_part) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, kept.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, kept.width, kept.height, 0, 0, kept.width, kept.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glfwSwapBuffers(window);
    return true;
  }
  if (std::exchange(kept.swap_next, false)) {
    glfwSwapBuffers(window);
  } else {
    const auto copy_part = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(kept.copy_part);
    Display* display = glfwGetX11Display();
    const GLXWindow drawable = glfwGetGLXWindow(window);
    if (damage.full) copy_part(display, drawable, 0, 0, kept.width, kept.height);
    for (const DamageRect& r : damage.rects) {
      const Box b = gl_box(r, kept.height);
      copy_part(display, drawable, b.x, b.y, b.width, b.height);
    }
  }
  if (last_x_error == 0) return true;
  // The copy was refused: the window gets the whole back buffer now and the next frame drawn
  // whole, and parts are not copied again.
  glfwSwapBuffers(window);
  give_up_parts(kept);
  return false;
}

void write_screenshot(const KeptFrame& kept, const std::string& png) {
  const int w = kept.width, h = kept.height;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, kept.framebuffer);
  glReadBuffer(kept.framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  stbi_flip_vertically_on_write(1);
  stbi_write_png(png.c_str(), w, h, 4, pixels.data(), w * 4);
}

}  // namespace bl
