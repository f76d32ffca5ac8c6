// For the picture sheets (programs, not tests): a real GLFW/OpenGL window running Dear ImGui
// with the program's look, whose frames can be written out as PNG files. Run under xvfb-run
// when there is no display.
#pragma once
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>

#include "view/view.h"

struct GLFWwindow;

namespace bl {

// A sheet program takes one argument, the prefix of the PNG files it writes; false (with how to
// run it) otherwise.
bool sheet_arguments_ok(int argc, char** argv);

class GlSheet {
 public:
  // Opens the window; `ok()` tells whether it could.
  GlSheet(int width, int height, const char* title);
  ~GlSheet();
  GlSheet(const GlSheet&) = delete;
  GlSheet& operator=(const GlSheet&) = delete;

  bool ok() const { return window_ != nullptr; }
  TextureFactory& textures();
  // `count` frames of `body` (the atlas rebuilt between frames when outdated), the pointer at
  // `mouse` in each.
  void frames(Look& look, int count, const std::function<void()>& body, ImVec2 mouse = ImVec2(-1, -1));
  // Writes the last frame and says so on standard output; false (with a message) when it cannot.
  bool write_png(const std::string& path);

 private:
  struct State;
  int width_;
  int height_;
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<State> state_;
};

}  // namespace bl
