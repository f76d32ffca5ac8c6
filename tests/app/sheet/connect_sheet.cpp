// Draws, in a real window, the connection window for each protocol, both host-key windows over
// it, and the whole application with a remote tab on a real FTP server and an upload in the
// progress panel. Usage: app_connect_sheet PREFIX (writes PREFIX-dialog-{ftp,sftp,webdav}.png,
// PREFIX-host-key-{new,changed}.png, PREFIX-remote-tab.png and PREFIX-fetch.png, a file on its
// way shown in the bottom bar; under xvfb-run without display).
#include <imgui.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/fake_host.h"
#include "app/features/connection.h"
#include "app/features/editor.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app/remote_actions.h"
#include "app/sheet/idle_job.h"
#include "core/thread.h"
#include "support/ftp_server.h"
#include "support/gl_sheet.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 800;

// The second favorite has an empty user name, so its label starts with a bare @.
std::vector<RemoteFavorite> sample_favorites() {
  return {{"elodie@nas.local", RemoteProtocol::Sftp, "nas.local", 22, "elodie", "/srv/photos", false, std::nullopt},
          {"@ftp.example.org", RemoteProtocol::Ftp, "ftp.example.org", 21, "", "/pub", false, std::nullopt}};
}

// Apart from the protocol and its default port, the form is the same each time, so the pictures
// can be compared with one another.
ConnectForm sample_form(RemoteProtocol protocol) {
  ConnectForm form = reset_connection_form(Side::Left);
  form.protocol = protocol;
  form.port_text = std::to_string(default_port(protocol));
  form.host = "files.example.org";
  form.username = "elodie";
  form.password = "secret";
  form.root_path = "/home/elodie";
  return form;
}

}  // namespace

// Returns 2 for wrong arguments and 1 for any other failure. A picture that cannot be written is
// only counted, so the remaining ones are still drawn.
int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  const std::string prefix = argv[1];
  GlSheet sheet(WIDTH, HEIGHT, "Brisklane connections");
  if (!sheet.ok()) return 1;
  // Set by hand because the dialogs below are drawn before any App exists.
  UI_LANG = 1;
  int failures = 0;
  {
    Look look;
    apply_style(look, Theme::Dark, 15, 1.0f);
    const auto favorites = sample_favorites();
    const std::pair<RemoteProtocol, const char*> protocols[] = {
        {RemoteProtocol::Ftp, "ftp"}, {RemoteProtocol::Sftp, "sftp"}, {RemoteProtocol::WebDav, "webdav"}};
    for (const auto& [protocol, name] : protocols) {
      ConnectForm form = sample_form(protocol);
      if (protocol == RemoteProtocol::WebDav) form.error = "HTTP 401 Unauthorized";
      // ImGui lays out some windows from sizes measured in the frame before, so several frames are
      // drawn before the picture is taken.
      sheet.frames(look, 4, [&] {
        ConnectRequests out;
        // The requests are thrown away after each frame: nothing connects while these dialogs are
        // drawn.
        connection_windows(form, favorites, out);
      });
      failures += sheet.write_png(prefix + "-dialog-" + name + ".png") ? 0 : 1;
    }
    const std::pair<HostKeyPrompt, const char*> questions[] = {
        {HostKeyNew{"ssh-ed25519", "SHA256:3yqXg0cFpnQj8mUuX2xY7WbHc8j0Yy8xvT6a0l1cHk4"}, "new"},
        {HostKeyChanged{"ssh-ed25519", "SHA256:3yqXg0cFpnQj8mUuX2xY7WbHc8j0Yy8xvT6a0l1cHk4",
                        "SHA256:Qk2m7rVb0dTt9e1WcYzA5pLx8uHn3sGf6jK4oE2iR0s"},
         "changed"}};
    for (const auto& [prompt, name] : questions) {
      ConnectForm form = sample_form(RemoteProtocol::Sftp);
      form.connecting = true;
      // The question carries its own host and port, so 2222 can appear here while the form keeps
      // the default port.
      form.host_key_question = HostKeyQuestion{prompt, "files.example.org", 2222};
      sheet.frames(look, 4, [&] {
        ConnectRequests out;
        connection_windows(form, favorites, out);
      });
      failures += sheet.write_png(prefix + "-host-key-" + name + ".png") ? 0 : 1;
    }
  }

  // The application itself on a real server.
  TempDir dir;
  // The server, the folder and the host are declared before the app, so they are destroyed after
  // it; the context keeps a plain pointer to the host.
  FtpServer ftp;
  if (!ftp.ready()) {
    std::fprintf(stderr, "no FTP server: %s\n", ftp.log().c_str());
    return 1;
  }
  for (const char* name : {"Documents", "Photos 2024"}) std::filesystem::create_directories(ftp.root() + "/" + name);
  for (const char* name : {"notes.txt", "budget.ods", "holiday.jpg"}) std::ofstream(ftp.root() + "/" + name) << name;
  std::filesystem::create_directories(dir.str() + "/home/projects");
  std::ofstream(dir.str() + "/home/projects/video.mkv") << std::string(1 << 16, 'v');
  FakeHost host;
  AppContext context;
  context.host = &host;
  context.textures = &sheet.textures();
  // All user folders lie in the temporary directory, so the run does not touch the user's own
  // settings.
  context.store.folders = UserFolders{dir.str() + "/home", dir.str() + "/config", dir.str() + "/data",
                                      dir.str() + "/cache", std::nullopt};
  AppConfig config = default_config(context.store.folders);
  config.hide_about_on_startup = true;
  config.lang = Language::En;
  App app = create_app(std::move(context), std::move(config), std::nullopt);
  open_connection_dialog(app, Side::Right);
  // Refers into the dialog's state, which goes away once the connection succeeds; do not use it
  // after the wait below.
  ConnectForm& form = *app.features.connection->state;
  form.protocol = RemoteProtocol::Ftp;
  form.host = "127.0.0.1";
  form.port_text = std::to_string(ftp.port());
  form.username = ftp.user();
  form.password = ftp.password();
  form.save_favorite = false;
  apply_connect_requests(app, ConnectRequests{.connect = true});
  // Frames have to run for the connection to advance. State still present after the wait means
  // that it failed or took too long.
  wait_until([&] {
    frame_logic(app);
    return !app.features.connection->state;
  });
  if (app.features.connection->state) {
    std::fprintf(stderr, "no connection: %s\n", app.features.connection->state->error.value_or("").c_str());
    return 1;
  }
  // Nothing is really sent: the idle job never reports, so the panel keeps these numbers. They
  // show 5 of 14 files and 910 of 2400 MiB, about 38 percent, after 12 seconds.
  QueuedOperation upload;
  upload.id = 99;
  upload.kind = OperationKind::Upload;
  upload.label = "Send to " + remote_label(remote_of(active_tab(pane(app, Side::Right)))->params);
  upload.job = idle_job();
  upload.started_at = OpsClock::now() - std::chrono::seconds(12);
  upload.files_total = 14;
  upload.files_done = 5;
  // The `ull` matters: 2400 << 20 is 2,516,582,400, too large for a 32-bit int.
  upload.bytes_total = 2400ull << 20;
  upload.bytes_done = 910ull << 20;
  upload.current = dir.str() + "/home/projects/video.mkv";
  app.ops.queue.push_back(std::move(upload));
  sheet.frames(*app.look, 6, [&] {
    frame_logic(app);
    frame_ui(app);
  });
  failures += sheet.write_png(prefix + "-remote-tab.png") ? 0 : 1;

  // A file on its way from a server that stopped answering: the bottom bar shows it with its Cancel.
  ::kill(ftp.pid(), SIGSTOP);
  // Asked for only once the server is stopped, so the transfer cannot finish before the picture is
  // taken.
  edit_item(app, Side::Right, active_tab(pane(app, Side::Right)).path + "/notes.txt");
  sheet.frames(*app.look, 6, [&] {
    frame_logic(app);
    frame_ui(app);
  });
  failures += sheet.write_png(prefix + "-fetch.png") ? 0 : 1;
  cancel_shown_transfer(app);
  ::kill(ftp.pid(), SIGCONT);
  // The server runs again by now, and frames go on until no disk task is pending, so the cancelled
  // transfer can wind up before the app is destroyed.
  wait_until([&] {
    frame_logic(app);
    return app.disk_tasks.pending.empty();
  });
  return failures ? 1 : 0;
}

}  // namespace bl

int main(int argc, char** argv) {
  const int failures = bl::program_main(argc, argv);
  // Called after `program_main` has returned, when the app is already destroyed; the wait is
  // limited to ten seconds.
  bl::join_awaited_threads(std::chrono::seconds(10));  // the connections close before the exit
  return failures;
}
