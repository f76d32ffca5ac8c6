// The program's App on folders of a test's own, started by a real window's creator: what the
// tests of the real window drive.
#pragma once
#include <memory>

#include "app/app.h"
#include "shell/gl_textures.h"
#include "support/temp_dir.h"

namespace bl {

struct Program {
  GlTextureFactory textures;
  App app;
};

// The program on folders of `dir`, its panes on left/ and right/, started by the window's creator.
struct ProgramFolders {
  UserFolders user;
  AppConfig config;
};
inline ProgramFolders program_folders(TempDir& dir) {
  ProgramFolders f{{dir.mkdir("home").string(), dir.mkdir("config").string(), dir.mkdir("data").string(),
                    dir.mkdir("cache").string(), std::nullopt},
                   {}};
  f.config = default_config(f.user);
  f.config.hide_about_on_startup = true;
  f.config.left_path = dir.mkdir("left").string();
  f.config.right_path = dir.mkdir("right").string();
  return f;
}
inline std::shared_ptr<Program> start_program(FrameHost& host, ProgramFolders& f) {
  auto program = std::make_shared<Program>();
  AppContext context;
  context.host = &host;
  context.textures = &program->textures;
  context.store.folders = f.user;
  program->app = create_app(std::move(context), std::move(f.config), std::nullopt);
  return program;
}

}  // namespace bl
