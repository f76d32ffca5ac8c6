#include "shell/program.h"

#include <malloc.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app.h"
#include "app/editor_recovery.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app/quit.h"
#include "briskops/briskops.h"
#include "config/config.h"
#include "core/text.h"
#include "core/thread.h"
#include "platform/exit_signals.h"
#include "platform/leftovers.h"
#include "remote/remote.h"
#include "shell/gl_textures.h"

namespace bl {

namespace {

constexpr std::chrono::seconds SHUTDOWN_WAIT{5};
// Frames before the first shown that leave the atlas waiting for more requests, at most: the
// framework draws a start-up frame after a few held back, whatever it lacks.
constexpr int MAX_ATLAS_WAITS = 3;

// The textures outlive the application that draws with them.
struct Program {
  GlTextureFactory textures;
  App app;
};

// For the start-up benches, with BRISKLANE_ANNOUNCE_ROWS set: one line on stdout once both panes'
// rows are on the window whole, with the frame that drew them and when (the monotonic clock's
// seconds). None without it.
std::function<void(const App&, const FrameDone&)> rows_announcer() {
  if (!std::getenv("BRISKLANE_ANNOUNCE_ROWS")) return {};
  return [drawn = 0, drawn_at = 0.0, said = false](const App& app, const FrameDone& done) mutable {
    if (done.drawn) {
      ++drawn;
      drawn_at = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    if (said || drawn == 0 || !done.settled || !panes_show_rows(app)) return;
    said = true;
    std::printf("rows shown in frame %d at %.6f\n", drawn, drawn_at);
    std::fflush(stdout);
  };
}

AppHooks program_hooks(std::shared_ptr<Program> program) {
  AppHooks hooks;
  hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
  hooks.ui = [program](FrameHost&) { frame_ui(program->app); };
  hooks.on_exit = [program] {
    // Ended by a logout or the session: no one could be asked about the editor's changes.
    if (session_ending()) (void)keep_unsaved_editor_text(program->app);
    save_on_exit(program->app);
  };
  hooks.may_close = [program] { return may_quit(program->app); };
  // Until a frame is on the window (none is drawn meanwhile), the atlas is built once the
  // frames stop asking for new sizes, not once for each window that measured itself: a frame
  // left waiting is not drawn either.
  hooks.prepare_fonts = [program, waited = 0]() mutable {
    if (!program->app.look->atlas_worker.run && waited < MAX_ATLAS_WAITS && atlas_requests_growing(*program->app.look)) {
      ++waited;
      return true;
    }
    return prepare_fonts(program->app);
  };
  // Until a frame is on the window no frame draws meanwhile: the first atlases are built at once,
  // between the frames the framework holds back. Once it is, what start-up freed (the renderer's
  // shader compiles, the atlases before the last) goes back to the system.
  hooks.frame_done = [program, announce = rows_announcer()](const FrameDone& done) {
    if (done.drawn && !program->app.look->atlas_worker.run) {
      bake_fonts_on_workers(program->app);
      malloc_trim(0);
    }
    if (announce) announce(program->app, done);
  };
  return hooks;
}

}  // namespace

int run_program(const std::vector<std::string>& args, const RunLimits& limits) {
  // Archive names decode through the character type; numbers keep the "." the UI formats with.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  if (const char* ctype = std::setlocale(LC_CTYPE, nullptr); ctype == nullptr || std::string_view(ctype) == "C" ||
                                                             std::string_view(ctype) == "POSIX")
    std::setlocale(LC_CTYPE, "C.UTF-8");
  ConfigStore store = system_config_store();
  AppConfig config = load_config(store);
  // What a killed run left half-written goes; a folder that answers slowly holds no window.
  if (const auto& state = store.folders.state) {
    std::string records = leftover_records_folder(*state);
    set_leftover_records_folder(records);
    spawn_detached([records = std::move(records)] { remove_leftovers(records); });
    set_server_records_folder(server_records_folder(*state));
  }
  const auto lang = static_cast<std::uint8_t>(config.lang);
  UI_LANG.store(lang, std::memory_order_relaxed);
  OPS_LANG.store(lang, std::memory_order_relaxed);
  std::optional<std::string> start_path = pick_start_path(args);

  keep_shader_cache_off_a_full_disk(store.folders.cache);
  WindowOptions options;
  const auto [width, height] = effective_window_size(config);
  options.width = width;
  options.height = height;
  options.icon = app_icon();

  AppCreator creator = [config = std::move(config), store = std::move(store), start_path = std::move(start_path),
                        &options](FrameHost& host) mutable {
    // The window is made and has its icon (GLFW keeps a copy of its own): the picture would
    // stay for the whole run otherwise.
    options.icon.reset();
    auto program = std::make_shared<Program>();
    AppContext context;
    context.host = &host;
    context.textures = &program->textures;
    context.store = std::move(store);
    program->app = create_app(std::move(context), std::move(config), std::move(start_path));
    tell_kept_editor_text(program->app);
    return program_hooks(std::move(program));
  };
  const Status status = run_framework(options, std::move(creator), limits);
  // The application is gone: the connections it held close on threads the exit waits for,
  // within a bound, so that a server that stopped answering cannot keep the program.
  join_awaited_threads(SHUTDOWN_WAIT);
  // A run that ends normally leaves no record for the next start to go through.
  end_own_record();
  if (!status) {
    std::fprintf(stderr, "Error: %s\n", status.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace bl
