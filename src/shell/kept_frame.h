// Owns: the last frame, kept where a frame draws into it only what changed since the one
// before, and given to the window: in the window's back buffer, never swapped, whose changed
// parts are copied to the window where the display can (GLX_MESA_copy_sub_buffer); else in a
// framebuffer object, copied whole to the back buffer and swapped in. Does not: decide what
// changed (damage.h), create the window or its context.
#pragma once
#include <imgui.h>

#include <string>

#include "shell/damage.h"

struct GLFWwindow;

namespace bl {

struct KeptFrame {
  unsigned framebuffer = 0;  // none: kept in the back buffer
  unsigned color = 0;
  int width = 0;
  int height = 0;
  bool stale = true;  // holds nothing the next frame can build on
  DrawnFrame drawn;   // what it holds
  // The display's copy of part of the back buffer to the window (glXCopySubBufferMESA), looked
  // up once; null where the display has none or the frame has no window.
  void (*copy_part)() = nullptr;
  bool looked_up = false;
};

// Sizes the kept frame to the framebuffer of `window` (its context current); a new size holds
// nothing yet. Without a window it is kept in a framebuffer object, for reading back.
void fit_kept_frame(KeptFrame& kept, int width, int height, GLFWwindow* window);
void free_kept_frame(KeptFrame& kept);

// Draws what changed of ImGui's frame into the kept frame and says what of the window it
// changed: everything when the window lost what it showed (`exposed`), nothing when the
// window still shows the frame.
Damage draw_kept_frame(KeptFrame& kept, ImDrawData& data, bool exposed);

// Gives `window` (its context current) the parts of the kept frame in `damage`.
void present_kept_frame(KeptFrame& kept, const Damage& damage, GLFWwindow* window);

void write_screenshot(const KeptFrame& kept, const std::string& png);

}  // namespace bl
