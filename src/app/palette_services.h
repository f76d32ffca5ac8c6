// Owns: the operations the palette's commands hand over to, and the application's own set.
// Does not: run commands (app/commands does) or draw the palette (app/features/palette does).
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"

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

}  // namespace bl
