/*
 * Fills one set of palette operations with the application's own functions, built on the first
 * call and shared by reference with every caller.
 */
#include "app/palette_services.h"

#include "app/features/palette.h"
#include "app/sessions.h"
#include "app/undo.h"

namespace bl {

const PaletteServices& app_palette_services() {
  static const PaletteServices services{
      .set_status = set_status_message,
      .zoom = zoom_step,
      .undo = static_cast<void (*)(App&)>(undo_last),
      .active_session_slot = active_session_slot,
      .save_layout = save_layout,
      .recent_folders = recent_folders,
  };
  return services;
}

}  // namespace bl
