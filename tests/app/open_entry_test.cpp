// Opening rows: folders, archives, local files, and the temporary copies of archive entries and
// remote files, with the launcher, the archive reader and the connection faked.
#include "app/open_entry.h"
#include "support/await_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "actions_fixture.h"
#include "await_disk_tasks.h"
#include "app/bar_contents.h"
#include "app/features/editor.h"
#include "app/remote_tasks.h"
#include "core/thread.h"
#include "support/fake_remote_fs.h"
#include "support/process.h"
#include "support/step_until.h"
#include "support/wait.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> row_names(const TabState& tab) {
  std::vector<std::string> names;
  for (const PaneEntry& row : tab.entries) names.push_back(row.name);
  return names;
}

struct Fakes;

// A server of files: each download writes what the fakes hold, then fails as they say.
class FileServer : public FakeRemoteFs {
 public:
  explicit FileServer(Fakes& fakes) : fakes_(fakes) {}
  TransferOutcome download(const std::string& server_path, const std::string& local_path, ByteCounter&,
                           const CancelSignal&) override;

 private:
  Fakes& fakes_;
};

struct Fakes {
  std::vector<std::string> launched;
  Status launch_result;
  std::vector<std::string> browsed;
  std::vector<std::pair<std::string, std::string>> extracted;
  Result<std::string> entry_bytes = std::string("entry bytes");
  std::vector<std::string> hosts;  // of the connections opened
  Status connect_result;
  std::map<std::string, std::string> server_files;  // what the fake server holds
  std::optional<TransferOutcome> download_end;       // how a download ends, done by default
  std::vector<std::string> downloaded;

  void install(AppContext& context) {
    context.launch_default_program = [this](const std::string& path, OpenerFailed) {
      launched.push_back(path);
      return launch_result;
    };
    context.browse_archive = [this](App&, Side, const std::string& path) {
      browsed.push_back(path);
      return path.ends_with(".ZIP");
    };
    context.copy_archive_entry = [this](const std::string& archive, const std::string& inner, int fd,
                                        const CancelCheck&) -> Result<Copied> {
      extracted.emplace_back(archive, inner);
      // A failing entry has written part of itself first.
      const std::string bytes = entry_bytes ? *entry_bytes : std::string("partial");
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      if (!entry_bytes) return fail(entry_bytes.error());
      return Copied::Whole;
    };
    context.fetch_connection = [this](const App&, const RemoteParams& params) -> SharedRemoteOpener {
      return [this, params]() -> Result<std::shared_ptr<RemoteFs>> {
        hosts.push_back(params.host);
        if (!connect_result) return fail(connect_result.error());
        return std::make_shared<FileServer>(*this);
      };
    };
  }
};

TransferOutcome FileServer::download(const std::string& server_path, const std::string& local_path, ByteCounter&,
                                     const CancelSignal&) {
  fakes_.downloaded.push_back(server_path);
  std::ofstream(local_path, std::ios::binary) << fakes_.server_files[server_path];
  return fakes_.download_end.value_or(transfer_done());
}

struct OpenEntry : ActionsFixture {
  Fakes fakes;
  std::string copies;  // where the opened copies go

  OpenEntry() {
    UI_LANG = 1;
    fakes.install(app.context);
    app.context.store.folders.runtime = dir.mkdir("run").string();
    copies = dir.str() + "/run/brisklane/brisklane_open";
  }
  // The fetches' workers end after their results: none outlives the test.
  ~OpenEntry() override { EXPECT_TRUE(join_awaited_threads(std::chrono::seconds(10))); }
  // Opens and, for a server file or an archive entry, waits for its worker to end.
  void open(const std::string& path, bool is_dir = false) {
    open_entry(app, Side::Left, path, is_dir);
    settle();
  }
  // Frames until every copy has arrived or ended; how many it took.
  int settle() {
    int frames = 0;
    EXPECT_TRUE(step_until([&] { return app.disk_tasks.pending.empty(); },
                           [&] {
                             disk_tasks_step(app);
                             ++frames;
                           }))
        << "a copy never ended";
    return frames;
  }
  // The bytes the first copy on its way has written, as its worker counted them.
  std::uint64_t copied_so_far() const { return app.disk_tasks.pending.front().with.shown->done->load(); }
  TabState& archive_tab() {
    TabState& t = tab(Side::Left);
    t.location = ArchiveView{dir.str() + "/bundle.zip", "/ARCHIVE/1", {}};
    t.path = "/ARCHIVE/1/docs";
    return t;
  }
  // A zip made by `zip` holding BIG bytes of zeros as zeros.bin, browsed at its root.
  void big_archive_tab() {
    const std::string zeros = dir.str() + "/zeros.bin";
    fs::resize_file(dir.write("zeros.bin", ""), BIG);
    const std::string zip = dir.str() + "/big.zip";
    ASSERT_EQ(run_process({"/usr/bin/zip", "-q", "-j", zip, zeros}).exit_code, 0);
    fs::remove(zeros);
    TabState& t = tab(Side::Left);
    t.location = ArchiveView{zip, "/ARCHIVE/1", read_archive_directory(zip).value()};
    t.path = "/ARCHIVE/1";
  }
  static constexpr std::uintmax_t BIG = std::uintmax_t{64} << 20;
  std::shared_ptr<FakeRemoteFs> remote_tab() {
    auto own = std::make_shared<FakeRemoteFs>();
    TabState& t = tab(Side::Left);
    RemoteParams params{.host = "nas", .username = "ana", .password = "pw", .root_path = "/srv/", .port = 22,
                        .insecure_http = false, .protocol = RemoteProtocol::Sftp};
    t.location = RemoteLocation{params, "/REMOTE/sftp/nas_22", own};
    t.path = "/REMOTE/sftp/nas_22/docs";
    return own;
  }
};

// The real reader, held once a quarter of the entry is written until it is cancelled, so that a
// test finds the copy mid-way however slowly the machine runs.
CopyEntryService copy_held_midway(std::uintmax_t size) {
  return [size](const std::string& archive, const std::string& inner, int fd, const CancelCheck& cancelled) {
    return copy_entry_to(archive, inner, fd, [&] {
      if (static_cast<std::uintmax_t>(::lseek(fd, 0, SEEK_CUR)) < size / 4) return cancelled();
      wait_until(cancelled);
      return true;
    });
  };
}

}  // namespace

TEST_F(OpenEntry, FoldersAreEnteredArchivesBrowsedAndOtherFilesHandedToTheirProgram) {
  const std::string sub = dir.mkdir("left/sub").string();
  open(sub, true);
  EXPECT_EQ(tab(Side::Left).path, sub);
  EXPECT_TRUE(fakes.browsed.empty());

  open(left + "/report.ZIP");
  open(left + "/report.rar");
  EXPECT_EQ(fakes.browsed, (std::vector<std::string>{left + "/report.ZIP", left + "/report.rar"}));
  EXPECT_EQ(fakes.launched, (std::vector<std::string>{left + "/report.rar"}));
  EXPECT_FALSE(app.dialog);

  fakes.launch_result = fail("xdg-open: No such file or directory (os error 2)");
  open(left + "/notes.txt");
  EXPECT_EQ(message_title(), "Cannot open");
  EXPECT_EQ(message_text(), "xdg-open: No such file or directory (os error 2)");
}

// The real opener with an xdg-open that finds no program for the file: it starts, prints why on
// its error output and exits 3 after the open has returned. The message box tells what it
// printed and that no program is set, for a local file and for an archive entry's copy alike.
TEST_F(OpenEntry, AnOpenerThatEndsInFailureShowsCannotOpenWithWhatItPrinted) {
  const std::string bin = dir.mkdir("bin").string();
  dir.write("bin/xdg-open", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const std::string saved_path = std::getenv("PATH");
  ::setenv("PATH", bin.c_str(), 1);
  app.context.launch_default_program = open_with_default_program;
  dir.write("left/blob.bin", "x");
  for (const bool in_archive : {false, true}) {
    SCOPED_TRACE(in_archive ? "an archive entry" : "a local file");
    app.dialog.reset();
    if (in_archive) archive_tab();
    const std::string opened = in_archive ? copies + "/blob.bin" : left + "/blob.bin";
    open(in_archive ? "/ARCHIVE/1/docs/blob.bin" : left + "/blob.bin");
    await_disk_tasks(app);
    EXPECT_EQ(message_title(), "Cannot open");
    EXPECT_EQ(message_text(),
              "xdg-open: no method available for opening '" + opened + "'\nNo program is set to open this file");
    // The private copy nobody could open goes; the user's own file stays.
    EXPECT_EQ(fs::exists(opened), !in_archive);
  }
  ::setenv("PATH", saved_path.c_str(), 1);
}

TEST_F(OpenEntry, RightEntersFoldersAndArchivesButOpensNoFile) {
  dir.write("left/a.txt", "a");
  dir.mkdir("left/b");
  relist(Side::Left);
  ASSERT_EQ(row_names(tab(Side::Left)), (std::vector<std::string>{"..", "b", "a.txt"}));
  tab(Side::Left).cursor = 1;
  enter_entry(app, Side::Left);
  EXPECT_EQ(tab(Side::Left).path, left + "/b");

  navigate_to(tab(Side::Left), left);
  await_rows(tab(Side::Left));
  tab(Side::Left).cursor = 2;
  enter_entry(app, Side::Left);
  EXPECT_EQ(fakes.browsed, (std::vector<std::string>{left + "/a.txt"}));
  EXPECT_TRUE(fakes.launched.empty());
  open_cursor_entry(app, Side::Left);  // Enter opens it
  EXPECT_EQ(fakes.launched, (std::vector<std::string>{left + "/a.txt"}));
}

TEST_F(OpenEntry, AnArchiveEntryOpensFromAPrivateCopy) {
  archive_tab();
  open("/ARCHIVE/1/docs/inner.zip");
  EXPECT_EQ(fakes.extracted, (std::vector<std::pair<std::string, std::string>>{{dir.str() + "/bundle.zip", "docs/inner.zip"}}));
  const std::string copy = copies + "/inner.zip";
  EXPECT_EQ(fakes.launched, (std::vector<std::string>{copy})) << "a zip inside an archive is opened, not browsed";
  EXPECT_EQ(read_file(copy), "entry bytes");

  // A copy no program got is removed: the entry failed half-way, or no program could start.
  fakes.entry_bytes = fail("damaged entry");
  open("/ARCHIVE/1/docs/other.txt");
  EXPECT_EQ(message_title(), "Cannot extract");
  EXPECT_EQ(message_text(), "damaged entry");
  EXPECT_FALSE(fs::exists(copies + "/other.txt"));
  fakes.entry_bytes = std::string("entry bytes");
  fakes.launch_result = fail("xdg-open: No such file or directory (os error 2)");
  open("/ARCHIVE/1/docs/other.txt");
  EXPECT_EQ(message_title(), "Cannot open");
  EXPECT_FALSE(fs::exists(copies + "/other.txt"));
}

// Two entries of one name list as two rows of one path: Enter or F4 on either reads its own.
TEST_F(OpenEntry, EachOfTwoEntriesOfOneNameOpensItsOwnBytes) {
  const std::string zip = dir.str() + "/twice.zip";
  write_python_zip(zip, {{"dup.txt", "first"}, {"dup.txt", "the second one"}});
  TabState& t = tab(Side::Left);
  t.location = ArchiveView{zip, "/ARCHIVE/1", read_archive_directory(zip).value()};
  t.path = "/ARCHIVE/1";
  list_archive_folder(t, std::get<ArchiveView>(t.location));
  app.context.copy_archive_entry = copy_entry_to;
  ASSERT_EQ(row_names(t), (std::vector<std::string>{"..", "dup.txt", "dup.txt"}));
  for (std::size_t row = 1; row <= 2; ++row) {
    const std::string own = t.entries[row].size == 5 ? "first" : "the second one";
    t.cursor = row;
    open_cursor_entry(app, Side::Left);
    settle();
    ASSERT_FALSE(fakes.launched.empty());
    EXPECT_EQ(read_file(fakes.launched.back()), own) << "Enter on row " << row;
    // F4 takes the selected row, wherever the cursor is.
    t.selection.insert(t.entries, row);
    t.cursor = 3 - row;
    edit_selection(app, Side::Left);
    settle();
    ASSERT_TRUE(app.features.editor->state);
    EXPECT_EQ(read_file(app.features.editor->state->path), own) << "F4 on row " << row;
    clear_selection(t);
  }
}

// The open returns to the frame at once; the bottom bar names the entry while the copy is made
// on a worker, and the program gets the copy some frames later.
TEST_F(OpenEntry, ALargeEntryIsCopiedWhileTheFramesGoOn) {
  big_archive_tab();
  app.context.copy_archive_entry = copy_entry_to;
  open_entry(app, Side::Left, "/ARCHIVE/1/zeros.bin", false);
  EXPECT_TRUE(fakes.launched.empty()) << "the open waited for the copy";
  const auto shown = shown_transfer(app);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Extracting zeros.bin\u2026 0%");
  EXPECT_TRUE(shown->cancellable);
  EXPECT_GT(settle(), 1);
  EXPECT_EQ(fakes.launched, (std::vector<std::string>{copies + "/zeros.bin"}));
  EXPECT_EQ(fs::file_size(copies + "/zeros.bin"), BIG);
  EXPECT_FALSE(app.dialog);
  EXPECT_FALSE(shown_transfer(app));
}

// The bottom bar's Cancel stops the copy inside the entry and removes what was written.
TEST_F(OpenEntry, CancelMidCopyLeavesNoCopy) {
  big_archive_tab();
  app.context.copy_archive_entry = copy_held_midway(BIG);
  open_entry(app, Side::Left, "/ARCHIVE/1/zeros.bin", false);
  step_until([&] { return app.disk_tasks.pending.empty() || copied_so_far() >= BIG / 4; },
             [&] { disk_tasks_step(app); });
  ASSERT_EQ(app.disk_tasks.pending.size(), 1u);
  // The bar's line is made by a step: the one that saw the copy held midway comes after it.
  disk_tasks_step(app);
  const std::uint64_t copied = copied_so_far();
  ASSERT_GT(copied, 0u);
  ASSERT_LT(copied, BIG);
  const std::string midway(shown_transfer(app)->text);
  EXPECT_TRUE(midway.starts_with("Extracting zeros.bin\u2026 ") && midway.ends_with("%") && !midway.ends_with(" 0%") &&
              !midway.ends_with("100%"))
      << midway;
  ASSERT_TRUE(fs::exists(copies + "/zeros.bin"));

  BottomBarRequest cancel;
  cancel.cancel_transfer = true;
  apply_bottom_bar_request(app, cancel);
  EXPECT_FALSE(shown_transfer(app)->cancellable);
  settle();
  EXPECT_TRUE(fakes.launched.empty());
  EXPECT_FALSE(fs::exists(copies + "/zeros.bin"));
  EXPECT_FALSE(app.dialog);
  EXPECT_EQ(status(), "Canceled");
}

// Opened again while its first copy is on its way: the first gives way without touching the
// name the second now writes, and the program gets one whole copy.
TEST_F(OpenEntry, AnEntryOpenedAgainMidCopyIsOpenedOnceWhole) {
  big_archive_tab();
  app.context.copy_archive_entry = copy_entry_to;
  open_entry(app, Side::Left, "/ARCHIVE/1/zeros.bin", false);
  open_entry(app, Side::Left, "/ARCHIVE/1/zeros.bin", false);
  ASSERT_EQ(app.disk_tasks.pending.size(), 2u);
  settle();
  EXPECT_EQ(fakes.launched, (std::vector<std::string>{copies + "/zeros.bin"}));
  ASSERT_TRUE(fs::exists(copies + "/zeros.bin"));
  EXPECT_EQ(fs::file_size(copies + "/zeros.bin"), BIG);
  EXPECT_FALSE(app.dialog);
}

TEST_F(OpenEntry, ALinkPlantedWhereTheCopyGoesIsNotFollowed) {
  archive_tab();
  fs::create_directories(copies);
  const std::string victim = dir.write("victim.txt", "precious").string();
  fs::create_symlink(victim, copies + "/readme.txt");
  open("/ARCHIVE/1/docs/readme.txt");
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copies + "/readme.txt")));
  EXPECT_EQ(read_file(copies + "/readme.txt"), "entry bytes");

  // The folder itself replaced by a link: nothing is written through it.
  fs::remove_all(copies);
  const std::string elsewhere = dir.mkdir("elsewhere").string();
  fs::create_directory_symlink(elsewhere, copies);
  fakes.launched.clear();
  open("/ARCHIVE/1/docs/readme.txt");
  EXPECT_EQ(message_title(), "Cannot write temporary file");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(fakes.launched.empty());
}

TEST_F(OpenEntry, ARemoteFileIsDownloadedOverItsOwnConnection) {
  auto own = remote_tab();
  fakes.server_files = {{"/srv/docs/readme.txt", "first"}, {"/srv/other/readme.txt", "second"}};
  open("/REMOTE/sftp/nas_22/docs/readme.txt");
  EXPECT_EQ(fakes.hosts, (std::vector<std::string>{"nas"}));
  EXPECT_TRUE(own->listed.empty()) << "the tab's own connection is not used";
  EXPECT_EQ(fakes.downloaded, (std::vector<std::string>{"/srv/docs/readme.txt"}));
  EXPECT_EQ(fakes.launched, (std::vector<std::string>{copies + "/readme.txt"}));
  EXPECT_EQ(read_file(copies + "/readme.txt"), "first");

  open("/REMOTE/sftp/nas_22/other/readme.txt");  // the same name: one copy, the later one
  EXPECT_EQ(read_file(copies + "/readme.txt"), "second");
  EXPECT_EQ(fakes.hosts.size(), 2u) << "a fresh connection each time";
}

// A server file still on its way to the editor when a later F4 opens another file is dropped:
// it never replaces that file in the editor and leaves no copy.
TEST_F(OpenEntry, ALaterEditWinsOverAServerFileStillOnItsWay) {
  remote_tab();
  fakes.server_files = {{"/srv/docs/readme.txt", "from the server"}};
  edit_item(app, Side::Left, "/REMOTE/sftp/nas_22/docs/readme.txt");
  ASSERT_EQ(app.disk_tasks.pending.size(), 1u);
  const std::string local = dir.write("right/local.txt", "local").string();
  edit_item(app, Side::Right, local);
  settle();
  ASSERT_TRUE(app.features.editor->state);
  EXPECT_EQ(app.features.editor->state->path, local);
  ASSERT_TRUE(join_awaited_threads(std::chrono::seconds(10)));
  for (const auto& entry : fs::recursive_directory_iterator(dir.str() + "/run"))
    EXPECT_FALSE(entry.is_regular_file()) << "no copy is left behind: " << entry.path();
}

TEST_F(OpenEntry, RemoteFailuresAreReportedAndLeaveNoCopy) {
  remote_tab();
  fakes.server_files = {{"/srv/docs/readme.txt", "partial"}};
  struct Case {
    Status connect;
    std::optional<TransferOutcome> download_end;
    std::string title;
    std::string text;
  } cases[] = {
      {fail("Connection refused"), std::nullopt, "Cannot connect", "Connection refused"},
      {{}, transfer_cancelled(), "Cannot download", "Canceled"},
      {{}, transfer_failed("550 Permission denied"), "Cannot download", "550 Permission denied"},
  };
  for (const Case& c : cases) {
    fakes.connect_result = c.connect;
    fakes.download_end = c.download_end;
    app.dialog.reset();
    open("/REMOTE/sftp/nas_22/docs/readme.txt");
    EXPECT_EQ(message_title(), c.title);
    EXPECT_EQ(message_text(), c.text);
    EXPECT_FALSE(fs::exists(copies + "/readme.txt")) << c.text;
  }
  EXPECT_TRUE(fakes.launched.empty());
  EXPECT_EQ(fakes.downloaded.size(), 2u) << "no download without a connection";
  EXPECT_EQ(tab(Side::Left).path, "/REMOTE/sftp/nas_22/docs");
}

}  // namespace bl
