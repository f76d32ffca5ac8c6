// Includes Xlib: its macros (None, Status, Bool) must meet no project header, so every project
// include comes first.
#include "shell/display_lost.h"

#include <utility>

#include "platform/exit_signals.h"

#include <X11/Xlib.h>

namespace bl {

namespace {

std::function<void()> steps;

int display_lost(Display*) {
  note_display_lost();
  if (auto run = std::exchange(steps, nullptr)) run();
  return 0;  // Xlib ends the process
}

}  // namespace

void on_display_lost(std::function<void()> last_steps) {
  steps = std::move(last_steps);
  XSetIOErrorHandler(display_lost);
}

}  // namespace bl
