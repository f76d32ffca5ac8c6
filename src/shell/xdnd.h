// Owns: dragging files out of the GLFW window to other X11 programs (an XDND 5 source offering
// text/uri-list and text/plain, served through XdndSelection).
// Does not: decide what is dragged or what happens afterwards (the application's drag_out).
#pragma once
#include <string>
#include <vector>

#include "core/host.h"

struct GLFWwindow;

namespace bl {

// Runs the drag while the left button is held: the pointer is grabbed, the XDND-aware window
// under it is told where the files are, and the drop (or Escape) ends it. The window's own
// events that the drag does not use are handed back to GLFW afterwards. Fails when the window
// is not an X11 window, the grab is refused, or the pointer cannot be read.
Result<FileDragOutcome> xdnd_drag_files(GLFWwindow* window, const std::vector<std::string>& paths);

}  // namespace bl
