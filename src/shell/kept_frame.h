// Owns: the last frame, kept where a frame draws into it only what changed since the one
// before, and given to the window: in the window's back buffer, whose changed parts are copied
// to the window where the display can (GLX_MESA_copy_sub_buffer) and its driver is known to
// keep the back buffer at the window's size (Mesa's software renderer, which reads the size
// again at a swap only: a first frame and a new size are swapped in whole); else in a
// framebuffer object, copied whole to the back buffer and swapped in. An X error while parts
// are copied is recorded and the window given whole from then on, never ending the program.
// Does not: decide what changed (damage.h), create the window or its context.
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
  // up once; null where the display has none, its result cannot be trusted, `may_copy_parts`
  // is off, the frame has no window, or an X error came while parts were copied.
  void (*copy_part)() = nullptr;
  bool looked_up = false;
  bool may_copy_parts = true;  // off: kept in a framebuffer object whatever the display offers
  bool size_read_at_swap = false;  // the driver reads the window's size again only after a swap
  bool swap_next = true;       // the next frame is given whole by a swap (a first one, a new size)
  int x_error = 0;             // the last X error's code seen while parts were copied (0: none)
};

// Sizes the kept frame to the framebuffer of `window` (its context current); a new size holds
// nothing yet. Without a window it is kept in a framebuffer object, for reading back.
void fit_kept_frame(KeptFrame& kept, int width, int height, GLFWwindow* window);
void free_kept_frame(KeptFrame& kept);

// Draws what changed of ImGui's frame into the kept frame and says what of the window it
// changed: everything when the window lost what it showed (`exposed`), nothing when the
// window still shows the frame.
Damage draw_kept_frame(KeptFrame& kept, ImDrawData& data, bool exposed);

// Gives `window` (its context current) the parts of the kept frame in `damage`; false when an X
// error came instead, the window then given the whole back buffer: the next frame is owed, drawn
// whole into a framebuffer object.
bool present_kept_frame(KeptFrame& kept, const Damage& damage, GLFWwindow* window);

void write_screenshot(const KeptFrame& kept, const std::string& png);

}  // namespace bl
