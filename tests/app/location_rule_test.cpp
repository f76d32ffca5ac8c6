// A remote or archive tab's New file, New folder, Rename and Delete reach the server or nothing,
// never the local disk: checked with the tabs' pseudo-roots standing on real local folders that
// hold the same names, so that a file action taking the tab's path for a local one would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "app/copy_paste.h"
#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "app_fixture.h"
#include "await_disk_tasks.h"
#include "support/ftp_server.h"
#include "remote/jobs/jobs.h"
#include "support/await_rows.h"
#include "support/ftp_server.h"
#include "support/process.h"
#include "support/wait.h"

namespace bl {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


struct Case {
  const char* what;
  std::function<FileOpRequest(const std::string& root, const std::string& item)> request;
  // What the server holds afterwards, by path below its root.
  std::map<std::string, std::string> served_after;
};

}  // namespace

TEST(LocationRule, RemoteAndArchiveFileActionsNeverTouchTheLocalDisk) {
  AppFixture f;
  ScopedLang english{1};
  AppConfig config = f.config();
  config.hide_about_on_startup = true;
  App app = f.make(config);
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  std::ofstream(ftp.root() + "/item.txt") << "served";

  f.dir.write("pack/item.txt", "packed");
  const std::string zip = f.dir.str() + "/pack.zip";
  const ProcessResult zipped = run_process({"/usr/bin/zip", "-q", zip, "item.txt"}, {}, f.dir.str() + "/pack");
  ASSERT_EQ(zipped.exit_code, 0) << zipped.err;
  const std::string zip_bytes = read_file(zip);
  Result<ArchiveIndex> entries = read_archive_directory(zip);
  ASSERT_TRUE(entries) << entries.error();

  const fs::path mirrors = f.dir.mkdir("mirrors");
  const std::string remote_root = f.dir.mkdir("mirrors/REMOTE/ftp/host_21").string();
  const std::string archive_root = f.dir.mkdir("mirrors/ARCHIVE/1").string();
  f.dir.write("mirrors/REMOTE/ftp/host_21/item.txt", "local");
  f.dir.write("mirrors/ARCHIVE/1/item.txt", "local");
  const auto local_before = file_tree(mirrors);

  Result<std::unique_ptr<RemoteFs>> connection = silent_opener(ftp.params(), app.context.connection_options)();
  ASSERT_TRUE(connection) << connection.error();
  TabState remote_tab =
      new_remote_tab(RemoteLocation{ftp.params(), remote_root, std::shared_ptr<RemoteFs>(std::move(*connection))});
  await_rows(remote_tab);
  TabState archive_tab;
  archive_tab.path = archive_root;
  archive_tab.location = ArchiveView{zip, archive_root, std::move(*entries)};
  list_again(archive_tab);
  await_rows(archive_tab);
  ASSERT_EQ(row_names(remote_tab), (std::vector<std::string>{"item.txt"}));
  ASSERT_EQ(row_names(archive_tab), (std::vector<std::string>{"..", "item.txt"}));

  // In this order on one server: a folder made, no file made (a server has no empty-file
  // action: it is refused before its dialog opens, so a request that comes anyway does nothing),
  // the file renamed, then deleted.
  const Case cases[] = {
      {"new folder", [](const std::string&, const std::string&) { return FileOpRequest{FileOpRequest::NewFolder{"made", Side::Right}}; },
       {{"item.txt", "served"}, {"made", "/"}}},
      {"new file", [](const std::string&, const std::string&) { return FileOpRequest{FileOpRequest::NewFile{"made.txt", Side::Right, false}}; },
       {{"item.txt", "served"}, {"made", "/"}}},
      {"rename", [](const std::string&, const std::string& item) { return FileOpRequest{FileOpRequest::Rename{item, "renamed.txt", Side::Right}}; },
       {{"renamed.txt", "served"}, {"made", "/"}}},
      {"delete", [](const std::string& root, const std::string&) {
         return FileOpRequest{FileOpRequest::Delete{{root + "/renamed.txt", root + "/made"}, Side::Right, true}};
       },
       {}},
  };
  for (const bool remote : {true, false}) {
    const std::string root = remote ? remote_root : archive_root;
    pane(app, Side::Right).tabs = {remote ? remote_tab : archive_tab};
    pane(app, Side::Right).active = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(remote ? "remote " : "archive ") + c.what);
      apply_file_op(app, c.request(root, root + "/item.txt"));
      ASSERT_TRUE(tasks_and_queue_ended(app));
      EXPECT_FALSE(app.dialog) << dialog_title(*app.dialog);
      EXPECT_EQ(file_tree(mirrors), local_before);
      EXPECT_TRUE(app.ops.journal.empty()) << app.ops.journal.back().title;
      if (remote) { EXPECT_EQ(file_tree(ftp.root()), c.served_after); }
    }
  }
  EXPECT_EQ(read_file(zip), zip_bytes);
  for (const QueuedOperation& op : app.ops.queue) EXPECT_EQ(op.label, "Delete on " + remote_label(ftp.params()));
}

}  // namespace bl
