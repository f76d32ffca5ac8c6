// For the sheets: the application in English on a home folder below a temporary folder, drawn
// into the sheet's window, About not shown.
#pragma once
#include <optional>
#include <string>

#include "app/app.h"
#include "app/fake_host.h"
#include "support/gl_sheet.h"
#include "support/temp_dir.h"

namespace bl {

inline App sheet_app(GlSheet& sheet, FakeHost& host, const TempDir& dir, const std::string& home,
                     std::optional<std::string> start_path = std::nullopt) {
  AppContext context;
  context.host = &host;
  context.textures = &sheet.textures();
  context.store.folders =
      UserFolders{home, dir.str() + "/config", dir.str() + "/data", dir.str() + "/cache", std::nullopt};
  AppConfig config = default_config(context.store.folders);
  config.hide_about_on_startup = true;
  config.lang = Language::En;
  UI_LANG = 1;
  return create_app(std::move(context), std::move(config), std::move(start_path));
}

}  // namespace bl
