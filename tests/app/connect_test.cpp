// Connections end to end on a real App against the real servers, driven through the App's own
// request records in headless ImGui frames: the dialog, host-key windows, the remote tab, the
// favourite and its reconnection, transfers through the queue and the remote file actions.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "app/bar_contents.h"
#include "app/copy_paste.h"
#include "app/features/connection.h"
#include "app/features/editor.h"
#include "app/features/palette.h"
#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app/remote_actions.h"
#include "app/tab_actions.h"
#include "app_fixture.h"
#include "core/thread.h"
#include "platform/temp_copies.h"
#include "support/ftp_server.h"
#include "support/sshd_server.h"
#include "support/webdav_server.h"
#include "support/step_until.h"
#include "support/wait.h"
#include "support/webdav_server.h"

namespace bl {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct NoTextures : TextureFactory {
  std::uintptr_t next = 1;
  Texture create_rgba(std::span<const unsigned char>, int w, int h) override { return {next++, w, h}; }
  void destroy(const Texture&) override {}
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Rig {
  AppFixture fx;
  ScopedEnv data{"XDG_DATA_HOME", fx.dir.str() + "/data"};
  ScopedLang english{1};
  NoTextures textures;
  std::optional<App> app;
  std::string known_hosts = fx.dir.str() + "/config/brisklane/known_hosts";

  Rig() {
    AppConfig config = fx.config();
    config.hide_about_on_startup = true;
    app = fx.make(config);
    app->context.textures = &textures;
    app->context.connection_options.sftp.known_hosts_path = known_hosts;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
  }
  // The connections the App held close on awaited threads: none outlives the test.
  ~Rig() {
    app.reset();
    EXPECT_TRUE(join_awaited_threads(30s)) << "a connection is still closing";
  }
  void frame() {
    frame_logic(*app);
    prepare_fonts(*app);
    ImGui::NewFrame();
    frame_ui(*app);
    ImGui::Render();
  }
  // Frames until `done` holds (the attempts and jobs run on their own threads).
  bool frames_until(const std::function<bool()>& done) {
    return step_until(done, [&] { frame(); });
  }
  void ctrl_n() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    io.KeysDown[GLFW_KEY_N] = true;
    frame();
    io.KeyCtrl = false;
    io.KeysDown[GLFW_KEY_N] = false;
    frame();
  }
  std::size_t tabs(Side side) const { return pane(*app, side).tabs.size(); }
  TabState& active(Side side) { return active_tab_mut(pane(*app, side)); }
  std::string cursor_path(Side side) {
    const TabState& tab = active(side);
    return tab.cursor < tab.entries.size() ? entry_path(tab.entries[tab.cursor]) : std::string();
  }
  std::string message_title() const {
    const auto* message = app->dialog ? std::get_if<Dialog::Message>(&app->dialog->value) : nullptr;
    return message ? message->title : std::string();
  }
  bool queue_done() const {
    return std::ranges::all_of(app->ops.queue, [](const QueuedOperation& op) { return op.finished; });
  }
  // The server's tasks and the disk's (the editor reads and writes its copy on a worker).
  bool tasks_done() {
    return frames_until([&] { return app->disk_tasks.pending.empty(); });
  }
  // The one private copy `start` makes. The download's hidden temporary sibling is the worker's,
  // made at its own pace, and not counted.
  std::string copy_made(const std::function<void()>& start) const {
    const auto copies = [&] {
      std::set<std::string> found;
      const std::optional<std::string> root = private_temp_root(app->context.store.folders);
      if (root && fs::exists(*root))
        for (const auto& entry : fs::recursive_directory_iterator(*root))
          if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
            found.insert(entry.path().string());
      return found;
    };
    const std::set<std::string> before = copies();
    start();
    std::vector<std::string> made;
    std::ranges::set_difference(copies(), before, std::back_inserter(made));
    EXPECT_EQ(made.size(), 1u) << testing::PrintToString(made);
    return made.empty() ? std::string() : made.front();
  }
  // The server's tasks on their way: the ones a drop stops (the disk's others run to their end).
  std::size_t server_tasks() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        app->disk_tasks.pending, [](const PendingDiskTask& task) { return task.with.stop_on_drop != nullptr; }));
  }
  // The disk's tasks: every task left is a transfer with the server.
  bool disk_done() {
    return frames_until([&] {
      return std::ranges::all_of(app->disk_tasks.pending, [](const PendingDiskTask& task) { return task.with.shown.has_value(); });
    });
  }
  // F4 on a file of the right tab, and frames until its editor is open.
  void edit_remote(const std::string& path) {
    edit_item(*app, Side::Right, path);
    ASSERT_TRUE(tasks_done());
    ASSERT_TRUE(app->features.editor->state) << message_title() << ": " << message_text();
  }
  std::string message_text() const {
    const auto* message = app->dialog ? std::get_if<Dialog::Message>(&app->dialog->value) : nullptr;
    return message ? message->text : std::string();
  }
  std::string note() const {
    return app->features.editor->state ? app->features.editor->state->status_note.value_or("") : "?";
  }
};

// Keeps a stopped server process from staying stopped whatever a test does.
struct Resume {
  pid_t pid;
  ~Resume() { ::kill(pid, SIGCONT); }
};

struct Server {
  std::string name;
  RemoteProtocol protocol;
  std::uint16_t port;
  std::string user, password, base;  // base: a server folder the test writes in
  fs::path files;                    // where the server keeps `base`
  bool insecure_http = false;
};

void fill(ConnectForm& form, const Server& s) {
  form.protocol = s.protocol;
  form.host = " 127.0.0.1 ";
  form.port_text = std::to_string(s.port);
  form.username = s.user;
  form.password = s.password;
  form.root_path = s.base;
  form.insecure_http = s.insecure_http;
}

// Open the dialog, fill it, connect (accepting a first-contact host key), list the root.
void connect_and_list(Rig& rig, const Server& s) {
  SCOPED_TRACE(s.name);
  std::ofstream(s.files / "hello.txt") << "hello";
  rig.app->active_side = Side::Right;
  rig.ctrl_n();
  ASSERT_TRUE(rig.app->features.connection->state) << "Ctrl+N opens the connection window";
  EXPECT_EQ(rig.app->features.connection->state->side, Side::Right);
  fill(*rig.app->features.connection->state, s);
  apply_connect_requests(*rig.app, ConnectRequests{.connect = true});
  const std::size_t before = rig.tabs(Side::Right);
  ASSERT_TRUE(rig.frames_until([&] {
    if (rig.app->features.connection->state && rig.app->features.connection->state->host_key_question)
      apply_connect_requests(*rig.app, ConnectRequests{.host_key = HostKeyAnswer::Accept});
    return !rig.app->features.connection->state || !rig.app->features.connection->state->connecting;
  }));
  ASSERT_FALSE(rig.app->features.connection->state) << rig.app->features.connection->state->error.value_or("");
  ASSERT_EQ(rig.tabs(Side::Right), before + 1);
  const TabState& tab = rig.active(Side::Right);
  ASSERT_TRUE(remote_of(tab));
  ASSERT_TRUE(rig.frames_until([&] { return !tab.loading; })) << "the root's listing never came back";
  const std::vector<std::string> names = row_names(tab);
  EXPECT_NE(std::ranges::find(names, "hello.txt"), names.end()) << tab.path;
}

TEST(ConnectApp, EveryServerConnectsTransfersAndIsSavedWithoutItsPassword) {
  Rig rig;
  FtpServer ftp;
  WebDavServer dav(WebDavServerKind::Lighttpd);
  std::vector<Server> servers;
  if (ftp.ready()) servers.push_back({"ftp", RemoteProtocol::Ftp, ftp.port(), ftp.user(), ftp.password(), "/", ftp.root()});
  if (dav.started())
    servers.push_back({"webdav", RemoteProtocol::WebDav, dav.port(), dav.user, dav.password, "/", dav.root(), true});
  ASSERT_EQ(servers.size(), 2u) << ftp.log() << dav.log();
  rig.app->config.verify_after_copy = true;
  const std::string left = rig.active(Side::Left).path;
  std::ofstream(left + "/up.txt") << "sent up";
  for (const Server& s : servers) {
    SCOPED_TRACE(s.name);
    connect_and_list(rig, s);
    // F5 from the local left pane uploads into the remote tab's folder.
    rig.app->active_side = Side::Left;
    navigate_to(rig.active(Side::Left), left);
    focus_entry(rig.active(Side::Left), left + "/up.txt");
    // The cursor goes to the file once the worker's rows are in.
    ASSERT_TRUE(rig.frames_until([&] { return rig.cursor_path(Side::Left) == left + "/up.txt"; }));
    check_copy_move(*rig.app, false);
    ASSERT_FALSE(rig.app->ops.queue.empty());
    ASSERT_EQ(rig.app->ops.queue.back().kind, OperationKind::Upload);
    EXPECT_EQ(rig.app->ops.queue.back().label, "Send to " + remote_label(remote_of(rig.active(Side::Right))->params));
    ASSERT_TRUE(rig.frames_until([&] { return rig.queue_done(); }));
    EXPECT_TRUE(rig.app->ops.queue.back().errors.empty());
    EXPECT_EQ(rig.app->ops.queue.back().files_done, 1u);
    EXPECT_EQ(read_text(s.files / "up.txt"), "sent up");

    // New folder and rename on workers, each followed by a listing with the cursor on the item.
    ASSERT_TRUE(rig.frames_until([&] { return rig.app->disk_tasks.pending.empty(); }));
    const std::string folder = rig.active(Side::Right).path;
    apply_file_op(*rig.app, FileOpRequest{FileOpRequest::NewFolder{"made", Side::Right}});
    ASSERT_TRUE(rig.frames_until([&] { return rig.app->disk_tasks.pending.empty(); }));
    EXPECT_TRUE(fs::is_directory(s.files / "made"));
    EXPECT_EQ(rig.cursor_path(Side::Right), folder + "/made");
    apply_file_op(*rig.app, FileOpRequest{FileOpRequest::Rename{folder + "/hello.txt", "renamed.txt", Side::Right}});
    ASSERT_TRUE(rig.frames_until([&] { return rig.app->disk_tasks.pending.empty(); }));
    EXPECT_EQ(read_text(s.files / "renamed.txt"), "hello");
    EXPECT_EQ(rig.cursor_path(Side::Right), folder + "/renamed.txt");
    // A name the listing does not show yet: the server refuses it, the message says so.
    apply_file_op(*rig.app, FileOpRequest{FileOpRequest::Rename{folder + "/renamed.txt", "up.txt", Side::Right}});
    EXPECT_EQ(rig.message_title(), "Cannot rename") << "the listing shows up.txt";
    rig.app->dialog.reset();
    apply_file_op(*rig.app, FileOpRequest{FileOpRequest::Rename{folder + "/missing.txt", "other.txt", Side::Right}});
    ASSERT_TRUE(rig.frames_until([&] { return rig.app->disk_tasks.pending.empty(); }));
    EXPECT_EQ(rig.message_title(), "Cannot rename") << "refused by the server";
    EXPECT_EQ(read_text(s.files / "up.txt"), "sent up") << "a rename never replaces an existing name";
    rig.app->dialog.reset();

    // F5 from the remote tab downloads, with the side-car written beside it.
    fs::create_directories(left + "/" + s.name);
    navigate_to(rig.active(Side::Left), left + "/" + s.name);
    rig.app->active_side = Side::Right;
    focus_entry(rig.active(Side::Right), rig.active(Side::Right).path + "/renamed.txt");
    check_copy_move(*rig.app, false);
    ASSERT_EQ(rig.app->ops.queue.back().kind, OperationKind::Download);
    ASSERT_TRUE(rig.frames_until([&] { return rig.queue_done(); }));
    EXPECT_EQ(read_text(left + "/" + s.name + "/renamed.txt"), "hello");
    EXPECT_TRUE(fs::exists(left + "/" + s.name + "/renamed.txt.sha256"));

    // Deleting on a remote tab is permanent, through the queue.
    std::ofstream(s.files / "made" / "inner.txt") << "x";
    list_again(rig.active(Side::Right));
    apply_file_op(*rig.app, FileOpRequest{FileOpRequest::Delete{{rig.active(Side::Right).path + "/made"}, Side::Right, true}});
    ASSERT_TRUE(rig.frames_until([&] { return rig.queue_done(); }));
    EXPECT_FALSE(fs::exists(s.files / "made"));
  }
  // Both favourites saved, their passwords encrypted, never in config.json's text.
  ASSERT_EQ(rig.app->config.remote_favorites.size(), 2u);
  EXPECT_EQ(rig.app->config.remote_favorites[0].host, "127.0.0.1") << "from what connected, trimmed";
  const std::string text = read_text(rig.fx.config_file());
  EXPECT_EQ(text.find(ftp.password()), std::string::npos);
  EXPECT_EQ(text.find(dav.password), std::string::npos);
  EXPECT_TRUE(rig.app->config.remote_favorites[0].password_protected);

  // The sidebar's favourite reconnects at once, with the saved password.
  const std::size_t before = rig.tabs(Side::Left);
  rig.app->active_side = Side::Left;
  apply_sidebar_action(*rig.app, SidebarAction{SidebarAction::ConnectRemote{0}});
  ASSERT_TRUE(rig.app->features.connection->state && rig.app->features.connection->state->connecting);
  ASSERT_TRUE(rig.frames_until([&] { return !rig.app->features.connection->state; })) << rig.app->features.connection->state->error.value_or("");
  EXPECT_EQ(rig.tabs(Side::Left), before + 1);
  apply_sidebar_action(*rig.app, SidebarAction{SidebarAction::RemoveRemoteFavorite{1}});
  EXPECT_EQ(rig.fx.saved_config().remote_favorites.size(), 1u);
}

TEST(ConnectApp, HostKeysAskedOnceAndAChangedKeyRefusedChangesNothing) {
  Rig rig;
  auto started = SshdServer::start();
  if (!started) GTEST_SKIP() << started.error();
  SshdServer& sshd = **started;
  const Server s{"sftp", RemoteProtocol::Sftp, sshd.port(), sshd.user(), sshd.password(), sshd.files(), sshd.files()};
  // First contact: the new-key window shows, Accept stores the key.
  int asked = 0;
  rig.app->active_side = Side::Right;
  run_palette_command(*rig.app, plain_command(CommandId::RemoteConnection));
  ASSERT_TRUE(rig.app->features.connection->state);
  fill(*rig.app->features.connection->state, s);
  apply_connect_requests(*rig.app, ConnectRequests{.connect = true});
  ASSERT_TRUE(rig.frames_until([&] {
    if (rig.app->features.connection->state && rig.app->features.connection->state->host_key_question) {
      ++asked;
      EXPECT_TRUE(std::holds_alternative<HostKeyNew>(rig.app->features.connection->state->host_key_question->prompt));
      rig.frame();  // the window is drawn over the connection window
      apply_connect_requests(*rig.app, ConnectRequests{.host_key = HostKeyAnswer::Accept});
    }
    return !rig.app->features.connection->state;
  }));
  EXPECT_EQ(asked, 1);
  const std::string remembered = read_text(rig.known_hosts);
  EXPECT_NE(remembered.find(sshd.host_key_line()), std::string::npos);

  // Again: nothing is asked.
  rig.app->active_side = Side::Left;
  connect_and_list(rig, s);
  EXPECT_EQ(asked, 1);

  // A changed key: the changed-key window, Refuse, known_hosts as it was, no tab.
  const std::string other = "[127.0.0.1]:" + std::to_string(sshd.port()) +
                            " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
  std::ofstream(rig.known_hosts) << other;
  const std::size_t tabs = rig.tabs(Side::Right);
  open_connection_dialog(*rig.app, Side::Right);
  fill(*rig.app->features.connection->state, s);
  apply_connect_requests(*rig.app, ConnectRequests{.connect = true});
  bool changed = false;
  ASSERT_TRUE(rig.frames_until([&] {
    if (rig.app->features.connection->state->host_key_question) {
      changed = std::holds_alternative<HostKeyChanged>(rig.app->features.connection->state->host_key_question->prompt);
      rig.frame();
      apply_connect_requests(*rig.app, ConnectRequests{.host_key = HostKeyAnswer::Refuse});
    }
    return !rig.app->features.connection->state->connecting;
  }));
  EXPECT_TRUE(changed);
  EXPECT_EQ(rig.app->features.connection->state->error, std::string(kUnknownServerKey));
  EXPECT_EQ(read_text(rig.known_hosts), other);
  EXPECT_EQ(rig.tabs(Side::Right), tabs);

  // Cancel while a question waits closes both windows; the attempt never opens a tab.
  fs::remove(rig.known_hosts);
  apply_connect_requests(*rig.app, ConnectRequests{.connect = true});
  ASSERT_TRUE(rig.frames_until([&] { return rig.app->features.connection->state->host_key_question.has_value(); }));
  apply_connect_requests(*rig.app, ConnectRequests{.cancel = true});
  EXPECT_FALSE(rig.app->features.connection->state);
  for (int i = 0; i < 20; ++i) rig.frame();
  EXPECT_EQ(rig.tabs(Side::Right), tabs);
  EXPECT_FALSE(fs::exists(rig.known_hosts));
}

// The frame that shows a failed attempt's error asks for the next one, which lays the taller
// dialog out whole (its footer otherwise stays cut off until the mouse moves).
TEST(ConnectApp, AFailureAsksForTheFrameThatLaysOutItsError) {
  Rig rig;
  const ClosedPort nobody;
  open_connection_dialog(*rig.app, Side::Right);
  fill(*rig.app->features.connection->state, Server{"nobody", RemoteProtocol::Ftp, nobody.port(), "u", "p", "/", {}});
  apply_connect_requests(*rig.app, ConnectRequests{.connect = true});
  step_until([&] { return !rig.app->features.connection->state->connecting; },
             [&] {
               rig.fx.host.clear();
               rig.frame();
             });
  ASSERT_FALSE(rig.app->features.connection->state->connecting);
  ASSERT_TRUE(rig.app->features.connection->state->error);
  EXPECT_GT(rig.fx.host.now_requests(), 0);
}

// An error of the form itself is set while the window is drawn: that step asks for the frame
// that lays the taller window out, so Connect and Cancel never stay half hidden.
TEST(ConnectApp, AFormErrorAsksForTheFrameThatShowsIt) {
  Rig rig;
  open_connection_dialog(*rig.app, Side::Right);
  rig.app->features.connection->state->host.clear();
  rig.fx.host.clear();
  apply_connect_requests(*rig.app, ConnectRequests{.connect = true});
  ASSERT_EQ(rig.app->features.connection->state->error, "Host is required.");
  EXPECT_GT(rig.fx.host.now_requests(), 0);
}

// Accept where known_hosts cannot be saved: the tab opens and lists through the key accepted
// for the session, and the failed save is told once.
TEST(ConnectApp, AnAcceptedKeyThatCannotBeSavedStillServesTheTab) {
  Rig rig;
  auto started = SshdServer::start();
  if (!started) GTEST_SKIP() << started.error();
  SshdServer& sshd = **started;
  std::ofstream(rig.fx.dir.str() + "/blocker") << "a file where the folder must be";
  rig.app->context.connection_options.sftp.known_hosts_path = rig.fx.dir.str() + "/blocker/known_hosts";
  const Server s{"sftp", RemoteProtocol::Sftp, sshd.port(), sshd.user(), sshd.password(), sshd.files(), sshd.files()};
  fs::create_directory(s.files / "sub");
  connect_and_list(rig, s);
  EXPECT_TRUE(rig.message_text().starts_with("The key was accepted for this session but could not be saved: "))
      << rig.message_text();
  rig.app->dialog.reset();
  TabState& tab = rig.active(Side::Right);
  navigate_to(tab, tab.path + "/sub");
  ASSERT_TRUE(rig.frames_until([&] { return !rig.active(Side::Right).loading; }));
  EXPECT_EQ(rig.active(Side::Right).error, std::nullopt);
  EXPECT_EQ(row_names(rig.active(Side::Right)), (std::vector<std::string>{".."}));
  EXPECT_FALSE(rig.app->dialog) << "told once";
}

// A server that answers nothing (its process stopped) never holds a frame: a new folder, a
// stale tab's listing and a file opened for editing all wait on workers while frames go on,
// and land once the server runs again; a file on its way can be cancelled.
TEST(ConnectApp, AStoppedServerNeverHoldsTheFrame) {
  Rig rig;
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  const Server s{"ftp", RemoteProtocol::Ftp, ftp.port(), ftp.user(), ftp.password(), "/", ftp.root()};
  std::ofstream(s.files / "notes.txt") << "remote notes";
  connect_and_list(rig, s);
  const std::string folder = rig.active(Side::Right).path;
  Resume resume{ftp.pid()};
  ASSERT_EQ(::kill(ftp.pid(), SIGSTOP), 0);

  apply_file_op(*rig.app, FileOpRequest{FileOpRequest::NewFolder{"made", Side::Right}});
  EXPECT_EQ(rig.app->status->text, "Waiting for " + remote_label(remote_of(rig.active(Side::Right))->params) + "\u2026");
  edit_item(*rig.app, Side::Right, folder + "/notes.txt");
  EXPECT_EQ(rig.app->status->text, "Downloading notes.txt\u2026");
  std::ofstream(s.files / "later.txt") << "later";
  rig.active(Side::Right).listing_asked = true;
  for (int i = 0; i < 5; ++i) rig.frame();
  EXPECT_EQ(rig.server_tasks(), 3u) << "the new folder, the edited file and the listing wait";
  EXPECT_TRUE(rig.active(Side::Right).loading) << "the tab shows Loading...";
  EXPECT_FALSE(rig.app->features.editor->state);

  ::kill(ftp.pid(), SIGCONT);
  ASSERT_TRUE(rig.tasks_done());
  EXPECT_TRUE(fs::is_directory(s.files / "made"));
  const TabState& tab = rig.active(Side::Right);
  EXPECT_FALSE(tab.loading);
  const std::vector<std::string> names = row_names(tab);
  EXPECT_NE(std::ranges::find(names, "later.txt"), names.end());
  EXPECT_EQ(rig.cursor_path(Side::Right), folder + "/made");
  ASSERT_TRUE(rig.app->features.editor->state) << rig.message_title();
  EXPECT_EQ(rig.app->features.editor->state->origin.kind, EditOrigin::Kind::Remote);
  EXPECT_FALSE(rig.app->dialog);

  // A file on its way is shown in the bottom bar with its Cancel: cancelled, it opens nothing,
  // says so, and leaves no copy.
  rig.app->features.editor->state.reset();
  ::kill(ftp.pid(), SIGSTOP);
  const std::string cancelled = rig.copy_made([&] { edit_item(*rig.app, Side::Right, folder + "/notes.txt"); });
  ASSERT_EQ(rig.server_tasks(), 1u);
  rig.frame();
  auto shown = bottom_bar_input(*rig.app).transfer;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Downloading notes.txt\u2026");
  EXPECT_TRUE(shown->cancellable);
  apply_bottom_bar_request(*rig.app, BottomBarRequest{.cancel_transfer = true});
  shown = bottom_bar_input(*rig.app).transfer;
  ASSERT_TRUE(shown) << "shown until it has ended";
  EXPECT_FALSE(shown->cancellable);
  ::kill(ftp.pid(), SIGCONT);
  ASSERT_TRUE(rig.tasks_done());
  EXPECT_FALSE(fs::exists(cancelled));
  const fs::path cancelled_folder = fs::path(cancelled).parent_path();
  EXPECT_TRUE(!fs::exists(cancelled_folder) || fs::is_empty(cancelled_folder)) << "no temporary left";
  EXPECT_FALSE(rig.app->features.editor->state);
  EXPECT_EQ(rig.message_title(), "Cannot download");
  EXPECT_EQ(rig.message_text(), "Canceled");
  EXPECT_FALSE(bottom_bar_input(*rig.app).transfer);
  rig.app->dialog.reset();

  // The tab closed while its file is on the way: the task is dropped with it, nothing opens,
  // though its worker holds the tab's connection, lent, to fetch it.
  ::kill(ftp.pid(), SIGSTOP);
  const std::weak_ptr<RemoteFs> connection = remote_of(rig.active(Side::Right))->fs;
  const long held = connection.use_count();
  const std::string copy = rig.copy_made([&] { edit_item(*rig.app, Side::Right, folder + "/notes.txt"); });
  ASSERT_EQ(rig.server_tasks(), 1u);
  ASSERT_TRUE(wait_until([&] { return connection.use_count() > held; })) << "the fetch runs over the tab's connection";
  Pane& right = pane(*rig.app, Side::Right);
  right.tabs.erase(right.tabs.begin() + static_cast<std::ptrdiff_t>(right.active));
  right.active = 0;
  rig.frame();
  EXPECT_EQ(rig.server_tasks(), 0u);
  ::kill(ftp.pid(), SIGCONT);
  // The worker removes the copy nobody waits for as it ends.
  ASSERT_TRUE(rig.frames_until([&] { return !fs::exists(copy); }));
  EXPECT_FALSE(rig.app->features.editor->state);
}

// A remote tab's moves list on a worker: going into a folder of a stopped
// server shows the folder loading while frames go on, and its rows once the server runs again.
TEST(ConnectApp, MovesInARemoteTabListOnAWorker) {
  Rig rig;
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  const Server s{"ftp", RemoteProtocol::Ftp, ftp.port(), ftp.user(), ftp.password(), "/", ftp.root()};
  fs::create_directory(s.files / "sub");
  std::ofstream(s.files / "sub" / "inner.txt") << "inner";
  connect_and_list(rig, s);
  TabState& tab = rig.active(Side::Right);
  const std::string root = tab.path;
  Resume resume{ftp.pid()};
  ASSERT_EQ(::kill(ftp.pid(), SIGSTOP), 0);

  navigate_to(tab, root + "/sub");
  for (int i = 0; i < 5; ++i) rig.frame();
  EXPECT_TRUE(rig.active(Side::Right).loading);
  EXPECT_EQ(rig.active(Side::Right).path_text, root + "/sub");
  EXPECT_EQ(rig.server_tasks(), 1u);

  ::kill(ftp.pid(), SIGCONT);
  ASSERT_TRUE(rig.frames_until([&] { return rig.app->disk_tasks.pending.empty(); }));
  EXPECT_FALSE(rig.active(Side::Right).loading);
  EXPECT_EQ(row_names(rig.active(Side::Right)), (std::vector<std::string>{"..", "inner.txt"}));

  go_parent(rig.active(Side::Right));
  ASSERT_TRUE(rig.frames_until([&] { return !rig.active(Side::Right).loading; }));
  const std::vector<std::string> names = row_names(rig.active(Side::Right));
  EXPECT_NE(std::ranges::find(names, "sub"), names.end());
}


// A server that takes one connection per user: the tab's listings and a file opened from it all
// go through the tab's one connection.
TEST(ConnectApp, ATabBrowsesAndOpensFilesOverItsOneConnection) {
  Rig rig;
  FtpServer ftp({.pasv_only_announcing = "", .bytes_per_second = 0, .connections_per_address = 1});
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  const Server s{"ftp", RemoteProtocol::Ftp, ftp.port(), ftp.user(), ftp.password(), "/", ftp.root()};
  for (const char* folder : {"a", "b"}) {
    fs::create_directory(s.files / folder);
    std::ofstream(s.files / folder / "inner.txt") << "inner of " << folder;
  }
  connect_and_list(rig, s);
  TabState& tab = rig.active(Side::Right);
  const std::string root = tab.path;
  for (const char* folder : {"a", "b"}) {
    SCOPED_TRACE(folder);
    navigate_to(rig.active(Side::Right), root + "/" + folder);
    ASSERT_TRUE(rig.frames_until([&] { return !rig.active(Side::Right).loading; }));
    EXPECT_EQ(rig.active(Side::Right).error, std::nullopt);
    EXPECT_EQ(row_names(rig.active(Side::Right)), (std::vector<std::string>{"..", "inner.txt"}));
    go_parent(rig.active(Side::Right));
    ASSERT_TRUE(rig.frames_until([&] { return !rig.active(Side::Right).loading; }));
    EXPECT_EQ(rig.active(Side::Right).error, std::nullopt);
  }
  rig.edit_remote(root + "/a/inner.txt");
  EXPECT_EQ(rig.app->features.editor->state->buffer, "inner of a");

  // A typed name holding "\\" is refused, never listed as the folder below it.
  navigate_to(rig.active(Side::Right), root + "/a\\b");
  ASSERT_TRUE(rig.frames_until([&] { return !rig.active(Side::Right).loading; }));
  EXPECT_EQ(rig.active(Side::Right).error, "A name on the server cannot hold \"\\\": a\\b");
}

// Opening, editing and sending back connect with the application's own options: here a
// known_hosts file away from the default one, which alone holds the server's key.
TEST(ConnectApp, EditingAnSftpFileUsesTheApplicationsConnectionOptions) {
  Rig rig;
  auto started = SshdServer::start();
  if (!started) GTEST_SKIP() << started.error();
  SshdServer& sshd = **started;
  const std::string own = rig.fx.dir.str() + "/own_known_hosts";
  rig.app->context.connection_options.sftp.known_hosts_path = own;
  const Server s{"sftp", RemoteProtocol::Sftp, sshd.port(), sshd.user(), sshd.password(), sshd.files(), sshd.files()};
  std::ofstream(s.files / "notes.txt") << "on the server\n";
  connect_and_list(rig, s);
  ASSERT_TRUE(fs::exists(own));
  ASSERT_FALSE(fs::exists(rig.known_hosts)) << "the default file never learns the key";

  rig.edit_remote(rig.active(Side::Right).path + "/notes.txt");
  EXPECT_EQ(rig.app->features.editor->state->buffer, "on the server\n");
  rig.app->features.editor->state->buffer = "edited here\n";
  save_editor(*rig.app);
  ASSERT_TRUE(rig.tasks_done());
  EXPECT_FALSE(rig.app->dialog) << rig.message_text();
  EXPECT_EQ(read_text(s.files / "notes.txt"), "edited here\n");
  EXPECT_TRUE(rig.note().starts_with("sent back - ")) << rig.note();
}

// A server name that is a link is never replaced by a plain file when an edited copy goes back
// (the upload's temporary name would take the link's place): the save stays local, the message
// says why and where the copy is, and the link and the file it points to are left as they were.
TEST(ConnectApp, AnEditedLinkOnTheServerIsNeverReplaced) {
  Rig rig;
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  std::vector<Server> servers{{"ftp", RemoteProtocol::Ftp, ftp.port(), ftp.user(), ftp.password(), "/", ftp.root()}};
  auto sshd = SshdServer::start();
  if (sshd)
    servers.push_back({"sftp", RemoteProtocol::Sftp, (*sshd)->port(), (*sshd)->user(), (*sshd)->password(),
                       (*sshd)->files(), (*sshd)->files()});
  for (const Server& s : servers) {
    SCOPED_TRACE(s.name);
    std::ofstream(s.files / "real.txt") << "the real file\n";
    fs::create_symlink("real.txt", s.files / "notes.txt");
    connect_and_list(rig, s);
    rig.edit_remote(rig.active(Side::Right).path + "/notes.txt");
    EXPECT_EQ(rig.app->features.editor->state->buffer, "the real file\n");
    const std::string copy = rig.app->features.editor->state->path;
    rig.app->features.editor->state->buffer = "edited here\n";
    save_editor(*rig.app);
    ASSERT_TRUE(rig.tasks_done());
    EXPECT_EQ(rig.message_title(), "Cannot send back to server");
    EXPECT_EQ(rig.message_text(),
              "notes.txt is a link on the server: sending the copy back would replace the link with a plain file, "
              "so nothing was sent.\n\nThe locally edited copy remains available: " + copy);
    EXPECT_EQ(read_text(copy), "edited here\n");
    EXPECT_EQ(rig.note(), "saved locally; sending back to server failed (see above)");
    EXPECT_FALSE(rig.app->status && rig.app->status->text == "Sending notes.txt back\u2026")
        << "the status bar still says it is sending";
    EXPECT_TRUE(fs::is_symlink(s.files / "notes.txt"));
    EXPECT_EQ(read_text(s.files / "real.txt"), "the real file\n");
    rig.app->dialog.reset();
    rig.app->features.editor->state.reset();
  }
}

// Closing a tab stops the listing it waited for at once, however long the server would go on.
TEST(ConnectApp, ClosingATabStopsItsEndlessListing) {
  Rig rig;
  FtpServerOptions endless;
  endless.endless_listings = true;
  FtpServer ftp(endless);
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  fs::create_directories(fs::path(ftp.root()) / "endless");
  // Limits out of reach: only the closed tab can stop it.
  rig.app->context.connection_options.ftp.listing = {.bytes = std::uint64_t{1} << 40, .entries = std::uint64_t{1} << 40};
  connect_and_list(rig, {"ftp", RemoteProtocol::Ftp, ftp.port(), ftp.user(), ftp.password(), "/", ftp.root()});
  TabState& tab = rig.active(Side::Right);
  const std::weak_ptr<RemoteFs> connection = remote_of(tab)->fs;
  navigate_to(tab, tab.path + "/endless");
  ASSERT_TRUE(rig.frames_until([&] { return rig.server_tasks() > 0; })) << "the listing is on its way";
  close_tab(*rig.app, Side::Right, pane(*rig.app, Side::Right).active);
  EXPECT_TRUE(rig.frames_until([&] { return connection.expired(); })) << "the listing went on";
  EXPECT_EQ(rig.server_tasks(), 0u);
}

// Saving an edited server file writes the copy at once and sends it back on a worker: the frames
// go on while the server is stopped, a save meanwhile is sent after it (never beside it), closing
// the tab does not stop it, and a server gone leaves the copy with a message saying where it is.
TEST(ConnectApp, AnEditedFileGoesBackOnAWorker) {
  Rig rig;
  auto ftp = std::make_unique<FtpServer>();
  ASSERT_TRUE(ftp->ready()) << ftp->log();
  const Server s{"ftp", RemoteProtocol::Ftp, ftp->port(), ftp->user(), ftp->password(), "/", ftp->root()};
  std::ofstream(s.files / "notes.txt") << "on the server\n";
  connect_and_list(rig, s);
  const std::string folder = rig.active(Side::Right).path;
  rig.edit_remote(folder + "/notes.txt");
  const std::string copy = rig.app->features.editor->state->path;

  {
    Resume resume{ftp->pid()};
    ASSERT_EQ(::kill(ftp->pid(), SIGSTOP), 0);
    rig.app->features.editor->state->buffer = "first\n";
    save_editor(*rig.app);
    ASSERT_TRUE(rig.disk_done());
    EXPECT_EQ(read_text(copy), "first\n") << "written locally at once";
    EXPECT_FALSE(rig.app->features.editor->state->dirty);
    EXPECT_EQ(rig.note(), "saved locally; sending back to server\u2026");
    EXPECT_EQ(rig.app->status->text, "Sending notes.txt back\u2026");
    for (int i = 0; i < 5; ++i) rig.frame();
    ASSERT_EQ(rig.server_tasks(), 1u);
    const auto shown = bottom_bar_input(*rig.app).transfer;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "Sending notes.txt back\u2026");
    EXPECT_FALSE(shown->cancellable) << "a send-back stopped midway would leave the server a partial file";

    rig.app->features.editor->state->buffer = "second\n";
    save_editor(*rig.app);
    ASSERT_TRUE(rig.disk_done());
    EXPECT_EQ(rig.server_tasks(), 1u) << "never two uploads of one file at once";
    Pane& right = pane(*rig.app, Side::Right);
    right.tabs.erase(right.tabs.begin() + static_cast<std::ptrdiff_t>(right.active));
    right.active = 0;
    rig.frame();
    EXPECT_EQ(rig.server_tasks(), 1u) << "a closed tab does not stop a send-back";
  }
  ASSERT_TRUE(rig.tasks_done());
  EXPECT_EQ(read_text(s.files / "notes.txt"), "second\n");
  EXPECT_TRUE(rig.note().starts_with("sent back - ")) << rig.note();
  EXPECT_EQ(rig.app->status->text, "notes.txt sent back to the server");
  EXPECT_FALSE(rig.app->dialog) << rig.message_text();

  ftp.reset();
  rig.app->features.editor->state->buffer = "kept locally\n";
  save_editor(*rig.app);
  ASSERT_TRUE(rig.tasks_done());
  EXPECT_EQ(rig.message_title(), "Cannot send back to server");
  EXPECT_NE(rig.message_text().find("The locally edited copy remains available: " + copy), std::string::npos)
      << rig.message_text();
  EXPECT_EQ(read_text(copy), "kept locally\n");
  EXPECT_FALSE(rig.app->features.editor->state->dirty);
  EXPECT_EQ(rig.note(), "saved locally; sending back to server failed (see above)");
}

}  // namespace

}  // namespace bl
