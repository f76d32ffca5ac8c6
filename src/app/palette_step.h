// Owns: opening the command palette, the palette step around its window and carrying out the
// chosen palette command; does not: build, filter or draw the rows (the chrome does).
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "chrome/palette.h"

namespace bl {

// The operations the palette commands hand over to. The application's own are filled in by
// app_palette_services(); tests give fakes.
struct PaletteServices {
  std::function<void(App&, std::string)> set_status;
  std::function<void(App&, ZoomAction)> zoom;
  std::function<void(App&)> undo;
  std::function<std::optional<std::size_t>(const AppConfig&)> active_session_slot;
  std::function<void(App&, std::size_t, std::string)> save_layout;
  std::function<std::vector<std::string>(const App&)> recent_folders;
};
const PaletteServices& app_palette_services();

// Ctrl+K and the toolbar box: an empty query, the first row highlighted.
void open_palette(App& app);
// The last drawing step of the frame: Escape, rows, arrows, the window, then the chosen command.
void palette_step(App& app, const PaletteServices& services);
// Carries one command out, through the command registry; the palette is already closed.
void run_palette_command(App& app, const PaletteCommand& command, const PaletteServices& services);

}  // namespace bl
