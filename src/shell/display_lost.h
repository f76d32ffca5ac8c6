// Owns: the X server going away (the end of a logout, a killed X server): the steps given run
// before Xlib ends the process, which it does once its handler returns.
#pragma once
#include <functional>

namespace bl {

// `last_steps` runs once when the display is lost; none forgets the steps given before.
void on_display_lost(std::function<void()> last_steps);

}  // namespace bl
