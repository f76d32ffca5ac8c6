// Owns: the last frame, kept in a framebuffer object: a frame draws into it only what changed
// since the one before, and the window is given only those parts where the display can take a
// part (GLX_MESA_copy_sub_buffer), else the whole of it. Does not: decide what changed
// (damage.h), create the window or its context.
#pragma once
#include <imgui.h>

#include <string>

#include "shell/damage.h"

struct GLFWwindow;

namespace bl {

struct KeptFrame {
  unsigned framebuffer = 0;
  unsigned color = 0;
  int width = 0;
  int height = 0;
  bool stale = true;  // holds nothing the next frame can build on
  DrawnFrame drawn;   // what it holds
  // The display's copy of part of the back buffer to the window (glXCopySubBufferMESA), looked
  // up once; null where the display has none.
  void (*copy_part)() = nullptr;
  bool looked_up = false;
};

// Sizes the kept frame to the window's framebuffer; a new size holds nothing yet.
void fit_kept_frame(KeptFrame& kept, int width, int height);
void free_kept_frame(KeptFrame& kept);

// Draws what changed of ImGui's frame into the kept frame and says what of the window it
// changed: everything when the window lost what it showed (`exposed`), nothing when the
// window still shows the frame.
Damage draw_kept_frame(KeptFrame& kept, ImDrawData& data, bool exposed);

// Gives `window` (its context current) the parts of the kept frame in `damage`: those parts
// copied to the back buffer and from there to the window, or the whole frame swapped in.
void present_kept_frame(KeptFrame& kept, const Damage& damage, GLFWwindow* window);

void write_screenshot(const KeptFrame& kept, const std::string& png);

}  // namespace bl
