// The upload, download and remote deletion jobs against the real servers and an in-memory one:
// plans, progress, side-car checks, conflicts, pause and cancel.
#include "core/thread.h"
#include "remote/jobs/jobs.h"

#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "briskops/checksum.h"
#include "briskops/worker_driver.h"
#include "support/failing_disk.h"
#include "support/fake_remote_fs.h"
#include "support/ftp_server.h"
#include "support/sshd_params.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/vsftpd_server.h"
#include "support/webdav_server.h"

namespace bl {

namespace {

namespace fs = std::filesystem;

struct English {
  std::uint8_t old = OPS_LANG.exchange(1);
  ~English() { OPS_LANG = old; }
};

using React = std::function<void(const ProgressMessage&, Sender<JobControl>&)>;

// Every message of a job; `react` sees each one and may answer on the control channel. A job
// still running after `limit` is a failure (it is then cancelled and left behind).
std::vector<ProgressMessage> run(Job job, const React& react = {}, std::chrono::seconds limit = WAIT_LIMIT) {
  std::vector<ProgressMessage> out;
  const bool ended = wait_until(
      [&] {
        for (;;) {
          auto got = job.progress.try_recv();  // read as the frames read it
          if (got.disconnected()) return true;
          if (!got.has_value()) return false;
          if (react) react(*got.value, job.control);
          out.push_back(std::move(*got.value));
        }
      },
      limit);
  if (!ended) {
    ADD_FAILURE() << "the job did not end within " << limit.count() << " s";
    job.control.send(JobControl{JobControl::Cancel{}});
  }
  return out;
}

// The messages without the ticker's in-between Progress values: a Progress followed by another
// of the same item (the ticker may or may not fire while an item is on its way).
std::vector<std::string> outline(const std::vector<ProgressMessage>& messages) {
  const auto item_of = [](const std::string& text) { return text.substr(0, text.rfind(' ')); };
  std::vector<std::string> out;
  for (const ProgressMessage& m : messages) {
    std::string text = describe(m);
    if (!out.empty() && out.back().starts_with("Progress") && text.starts_with("Progress") &&
        item_of(out.back()) == item_of(text))
      out.pop_back();
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> errors(const std::vector<ProgressMessage>& messages) {
  std::vector<std::string> out;
  for (const ProgressMessage& m : messages)
    if (const auto* e = std::get_if<ProgressMessage::Error>(&m.value)) out.push_back(file_name(e->path) + ": " + e->message);
  return out;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The silent opener of a WebDAV test server.
RemoteOpener webdav_opener(const WebDavServer& server) {
  RemoteParams p{.host = "127.0.0.1", .username = server.user, .password = server.password, .root_path = "/",
                 .port = server.port(), .insecure_http = !server.https(), .protocol = RemoteProtocol::WebDav};
  ConnectOptions options;
  options.webdav.ca_file = server.ca_file();
  return silent_opener(p, options);
}

RemoteOpener opener_of(std::shared_ptr<RemoteFs> shared) {
  struct Borrowed : RemoteFs {
    std::shared_ptr<RemoteFs> fs;
    Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& p, const CancelSignal& s) override {
      return fs->list_dir_cancellable(p, s);
    }
    Status create_dir(const std::string& p) override { return fs->create_dir(p); }
    Status remove_file(const std::string& p) override { return fs->remove_file(p); }
    Status remove_dir(const std::string& p) override { return fs->remove_dir(p); }
    Status rename(const std::string& a, const std::string& b) override { return fs->rename(a, b); }
    TransferOutcome download(const std::string& a, const std::string& b, ByteCounter& c, const CancelSignal& s) override {
      return fs->download(a, b, c, s);
    }
    TransferOutcome upload(const std::string& a, const std::string& b, ByteCounter& c, const CancelSignal& s) override {
      return fs->upload(a, b, c, s);
    }
  };
  return [shared] {
    auto borrowed = std::make_unique<Borrowed>();
    borrowed->fs = shared;
    return Result<std::unique_ptr<RemoteFs>>(std::move(borrowed));
  };
}

// A server listing names that try to leave the destination, and one honest file.
class HostileFs : public FakeRemoteFs {
 public:
  std::vector<std::string> fetched;
  TransferOutcome download(const std::string& from, const std::string& to, ByteCounter&, const CancelSignal&) override {
    fetched.push_back(from);
    std::ofstream(to) << "data of " << from;
    return transfer_done();
  }
};

TEST(DownloadPlan, NamesThatAreNotOneComponentNeverReachTheDisk) {
  English english;
  TempDir dir;
  auto server = std::make_shared<HostileFs>();
  server->folders["/top"] = std::vector<RemoteEntry>{remote_file("../x", 4, 0), remote_file("a/b", 4, 0),
                                                     remote_file("a\\b", 4, 0), remote_file("ok.txt", 4, 0),
                                                     remote_folder(".."), remote_folder("")};
  const std::string destination = dir.mkdir("dest").string();
  const auto messages = run(start_download_job(opener_of(server),
                                               {{"/top", "top", 0, true}, {"/evil", "../evil", 0, false}},
                                               destination, false));
  EXPECT_EQ(server->fetched, (std::vector<std::string>{"/top/ok.txt"}));
  EXPECT_EQ(outline(messages), (std::vector<std::string>{"Planned 1 4", "Error top", "Error top", "Error top",
                                                          "Error top", "Error top", "Progress ok.txt 1/1",
                                                          "Finished 1 5"}));
  std::vector<std::string> everything;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) everything.push_back(fs::relative(e.path(), dir.path()));
  std::ranges::sort(everything);
  EXPECT_EQ(everything, (std::vector<std::string>{"dest", "dest/top", "dest/top/ok.txt"}));
}

TEST(DownloadPlan, StopsAtSixtyFourNestedFolders) {
  English english;
  TempDir dir;
  auto server = std::make_shared<HostileFs>();
  std::string path = "/d";
  for (int i = 0; i < 70; ++i, path += "/d") server->folders[path] = std::vector<RemoteEntry>{remote_folder("d")};
  std::vector<TransferItem> plan;
  std::vector<PlanNote> notes;
  plan_download_tree(*server, {"/d", "d", 0, true}, dir.str() + "/d", CancelSignal::never(), plan, notes);
  EXPECT_EQ(plan.size(), 65u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message, "Left out: more than 64 nested folders.");
}

// A server whose every folder holds ten more folders; `deep` is set once it has listed 100.
struct EndlessTreeFs : FakeRemoteFs {
  std::atomic<int> listings{0};
  std::promise<void> deep;
  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string&, const CancelSignal&) override {
    if (++listings == 100) deep.set_value();
    std::vector<RemoteEntry> folders;
    for (int i = 0; i < 10; ++i) folders.push_back(remote_folder(fmt::format("d{}", i)));
    return folders;
  }
};

TEST(DownloadPlan, AnEndlessTreeStopsAtTheItemLimitOrACancel) {
  English english;
  TempDir dir;
  EndlessTreeFs bounded;
  std::vector<TransferItem> plan;
  std::vector<PlanNote> notes;
  EXPECT_EQ(plan_download_tree(bounded, {"/top", "top", 0, true}, dir.str() + "/top", CancelSignal::never(), plan,
                               notes, PlanLimits{.items = 1000}),
            PlanEnd::Cut);
  EXPECT_EQ(plan.size(), 1000u);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().message, "Left out: the download passed 1,000 items.");

  auto endless = std::make_shared<EndlessTreeFs>();
  Job job = start_download_job(opener_of(endless), {{"/top", "top", 0, true}}, dir.str(), false);
  ASSERT_EQ(endless->deep.get_future().wait_for(WAIT_LIMIT), std::future_status::ready);
  job.control.send(JobControl{JobControl::Cancel{}});
  const auto messages = run(std::move(job));
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(std::holds_alternative<ProgressMessage::Cancelled>(messages.back().value)) << describe(messages.back());
  EXPECT_FALSE(fs::exists(dir.path() / "top"));
}

// A server whose every folder holds three folders with names `width` bytes long.
struct WideNamesFs : FakeRemoteFs {
  std::size_t width = 0;
  explicit WideNamesFs(std::size_t w) : width(w) {}
  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string&, const CancelSignal&) override {
    std::vector<RemoteEntry> folders;
    for (char c : {'a', 'b', 'c'}) folders.push_back(remote_folder(std::string(width, c)));
    return folders;
  }
};

// Items alone would let long names take gigabytes: names the disk cannot hold are left out, and
// the plan's bytes are bounded too.
TEST(DownloadPlan, LongNamesAreBoundedByTheDiskAndByBytes) {
  English english;
  TempDir dir;
  struct Case {
    std::size_t width;
    std::uint64_t bytes;
    std::string note;  // the start of one of the notes
  } cases[] = {
      {900, 1 << 20, "Left out: a name longer than 255 bytes cannot be written here: " + std::string(900, 'a')},
      {200, 1 << 20, "Left out: the names of the download passed 1 MB."},
      // Deep enough to pass PATH_MAX before the byte limit: that branch is left out, not planned.
      {250, 8 << 20, "Left out: its path would pass the system's limit of 4096 bytes: "},
  };
  for (const Case& c : cases) {
    WideNamesFs server(c.width);
    std::vector<TransferItem> plan;
    std::vector<PlanNote> notes;
    plan_download_tree(server, {"/top", "top", 0, true}, dir.str() + "/top", CancelSignal::never(), plan, notes,
                       PlanLimits{.bytes = c.bytes});
    EXPECT_EQ(plan.size() == 1, c.width > NAME_MAX) << c.width;
    for (const TransferItem& item : plan) EXPECT_LT(item.local_path.size(), std::size_t{PATH_MAX});
    EXPECT_TRUE(std::ranges::any_of(notes, [&](const PlanNote& n) { return n.message.starts_with(c.note); })) << c.width;
  }
}

// A hostile folder of countless odd names: the first notes are named, the rest only counted.
TEST(DownloadPlan, TheFirstNotesAreKeptAndTheRestCounted) {
  English english;
  FakeRemoteFs server;
  std::vector<RemoteEntry> odd;
  for (int i = 0; i < 5000; ++i) odd.push_back(remote_file(fmt::format("{:0300}", i), 1, 0));
  odd.push_back(remote_file("fine.txt", 1, 0));
  server.folders["/top"] = odd;
  std::vector<TransferItem> plan;
  std::vector<PlanNote> notes;
  plan_download_tree(server, {"/top", "top", 0, true}, "/tmp/top", CancelSignal::never(), plan, notes);
  EXPECT_EQ(plan.size(), 2u);
  ASSERT_EQ(notes.size(), 1001u);
  EXPECT_TRUE(notes[999].message.starts_with("Left out: a name longer than 255 bytes")) << notes[999].message;
  EXPECT_EQ(notes.back().path, "/tmp/top");
  EXPECT_EQ(notes.back().message, "Left out: 4,000 more items, not named one by one.");
}

TEST(UploadPlan, FolderEntriesInByteOrderLinksNotFollowed) {
  English english;
  TempDir dir;
  dir.write("x/B.txt", "b");
  dir.write("x/a.txt", "aa");
  dir.write("x/sub/c.txt", "ccc");
  fs::create_directory_symlink(dir.path() / "x", dir.path() / "x/sub/loop");
  fs::create_symlink(dir.path() / "x/a.txt", dir.path() / "x/z_link.txt");
  std::vector<TransferItem> plan;
  std::vector<PlanNote> notes;
  for (const std::string destination : {"/", "/data", "/data/"}) {
    plan.clear();
    notes.clear();
    plan_upload_tree(dir.str() + "/x", join_remote(destination, "x"), plan, notes);
    std::vector<std::string> remote;
    for (const TransferItem& item : plan) remote.push_back(item.remote_path + (item.is_folder ? "/" : ""));
    const std::string base = destination == "/" ? "/x" : "/data/x";
    EXPECT_EQ(remote, (std::vector<std::string>{base + "/", base + "/B.txt", base + "/a.txt", base + "/sub/",
                                                base + "/sub/c.txt", base + "/z_link.txt"}));
  }
  EXPECT_EQ(plan.back().size, 2u) << "a link to a file goes as that file";
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(file_name(notes[0].path), "loop");
  EXPECT_EQ(notes[0].message, "Left out: a link to a folder is not followed.");
}

// A name no listing shows again would go up and then be lost from sight: it stays home, said.
TEST(UploadPlan, NamesNoListingShowsAreLeftOut) {
  English english;
  TempDir dir;
  dir.write("x/back\\slash.txt", "b");
  dir.write("x/line\nbreak/inner.txt", "i");
  dir.write("x/carriage\rreturn", "r");
  dir.write("x/ok.txt", "o");
  const std::string lone = dir.write("lone\\file", "l").string();
  std::vector<TransferItem> plan;
  std::vector<PlanNote> notes;
  plan_upload_tree(dir.str() + "/x", "/x", plan, notes);
  plan_upload_tree(lone, "/lone", plan, notes);
  std::vector<std::string> remote;
  for (const TransferItem& item : plan) remote.push_back(item.remote_path);
  EXPECT_EQ(remote, (std::vector<std::string>{"/x", "/x/ok.txt"}));
  ASSERT_EQ(notes.size(), 4u);
  for (const PlanNote& note : notes)
    EXPECT_TRUE(note.message.starts_with("Left out: a server would never list this name again: ")) << note.message;
}

TEST(Jobs, NoSourcesAndAFailedConnection) {
  English english;
  auto server = std::make_shared<FakeRemoteFs>();
  EXPECT_EQ(outline(run(start_upload_job(opener_of(server), {}, "/"))),
            (std::vector<std::string>{"Planned 0 0", "Finished 0 0"}));
  const RemoteOpener refused = [] { return Result<std::unique_ptr<RemoteFs>>(fail("Connection refused")); };
  const auto messages = run(start_download_job(refused, {}, "/tmp/dest", true));
  EXPECT_EQ(outline(messages), (std::vector<std::string>{"Error dest", "Finished 0 1"}));
  EXPECT_EQ(errors(messages), (std::vector<std::string>{"dest: Could not connect: Connection refused"}));
}

// Every backend: a tree up (with a link loop in it), back down with side-cars checked, deleted.
struct Servers : ::testing::Test {
  TempDir dir;
  std::unique_ptr<FtpServer> ftp;
  std::unique_ptr<WebDavServer> webdav;
  std::unique_ptr<SshdServer> sshd;

  struct Target {
    std::string name;
    RemoteOpener open;
    std::string base;  // a server folder the test may write in
  };
  std::vector<Target> openers() {
    std::vector<Target> out;
    ftp = std::make_unique<FtpServer>();
    if (ftp->ready()) out.push_back({"ftp", silent_opener(ftp->params(), {}), "/"});
    // It hides dot-files from a plain LIST.
    vsftpd = std::make_unique<VsftpdServer>();
    if (vsftpd->ready()) out.push_back({"vsftpd", silent_opener(vsftpd->params(), {}), "/pub/"});
    for (WebDavServerKind kind : {WebDavServerKind::Lighttpd, WebDavServerKind::Rclone}) {
      webdav = std::make_unique<WebDavServer>(kind);
      if (!webdav->started()) continue;
      out.push_back({webdav->name(), webdav_opener(*webdav), "/"});
      kept_webdav.push_back(std::move(webdav));
    }
    if (auto started = SshdServer::start()) {
      sshd = std::move(*started);
      ConnectOptions options;
      options.sftp.known_hosts_path = dir.str() + "/known_hosts";
      std::ofstream(*options.sftp.known_hosts_path) << sshd_known_hosts_line(*sshd);
      out.push_back({"sftp", silent_opener(sshd_params(*sshd), options), sshd->files() + "/"});
    }
    return out;
  }
  std::vector<std::unique_ptr<WebDavServer>> kept_webdav;
  std::unique_ptr<VsftpdServer> vsftpd;
};

TEST_F(Servers, UploadDownloadVerifyAndDeleteATree) {
  English english;
  dir.write("up/tree/a.txt", "alpha");
  dir.write("up/tree/b.txt", "bravo");
  dir.write("up/tree/deep/c.txt", std::string(300000, 'c'));
  for (const char* hidden : {".hidden", "..dots", "...", "deep/.inner"}) dir.write(std::string("up/tree/") + hidden, hidden);
  fs::create_directory_symlink(dir.path() / "up/tree", dir.path() / "up/tree/deep/loop");
  {
    const Sha256Digest a = *file_sha256(dir.str() + "/up/tree/a.txt");
    ASSERT_TRUE(write_sha256_sidecar(dir.str() + "/up/tree/a.txt", a));
    dir.write("up/tree/b.txt.sha256", std::string(64, '0') + "  b.txt\n");  // wrong on purpose
  }
  const auto all = openers();
  ASSERT_FALSE(all.empty());
  for (const auto& [name, open, base] : all) {
    SCOPED_TRACE(name);
    const auto up = run(start_upload_job(open, {dir.str() + "/up/tree"}, base));
    EXPECT_EQ(errors(up), (std::vector<std::string>{"loop: Left out: a link to a folder is not followed."}));
    const auto& finished = std::get<ProgressMessage::Finished>(up.back().value);
    EXPECT_EQ(finished.done, 9u);

    const std::string down = dir.mkdir("down_" + name).string();
    Result<std::unique_ptr<RemoteFs>> fs = open();
    ASSERT_TRUE(fs) << fs.error();
    const auto messages = run(start_download_job(open, {{base + "tree", "tree", 0, true}}, down, true));
    EXPECT_EQ(errors(messages),
              (std::vector<std::string>{"b.txt: Verification failed: the SHA-256 checksum of the downloaded file does not "
                                        "match the .sha256 published by the server."}));
    EXPECT_TRUE(read_text(down + "/tree/deep/c.txt") == std::string(300000, 'c'));
    EXPECT_EQ(read_text(down + "/tree/a.txt"), "alpha");
    for (const char* hidden : {".hidden", "..dots", "...", "deep/.inner"})
      EXPECT_EQ(read_text(down + "/tree/" + hidden), hidden) << "every file comes back";
    EXPECT_TRUE(fs::exists(down + "/tree/deep/c.txt.sha256")) << "a local side-car where the server has none";
    EXPECT_FALSE(fs::exists(down + "/tree/deep/loop"));
    const auto& done = std::get<ProgressMessage::Finished>(messages.back().value);
    EXPECT_EQ(done.errors, 1u);

    const auto removed = run(start_remote_delete_job(open, {{base + "tree", true}}));
    auto after = (*fs)->list_dir(base);
    ASSERT_TRUE(after);
    const bool kept = std::ranges::any_of(*after, [](const RemoteEntry& e) { return e.name == "tree"; });
    // lighttpd and rclone give no sign that tells a link from a folder when deleting.
    if (name == "lighttpd" || name == "rclone") {
      EXPECT_EQ(outline(removed), (std::vector<std::string>{"Planned 1 0", "Error tree", "Finished 0 1"}));
      EXPECT_TRUE(kept);
      continue;
    }
    EXPECT_EQ(outline(removed), (std::vector<std::string>{"Planned 1 0", "Progress tree 1/1", "Finished 1 0"}));
    EXPECT_FALSE(kept);
  }
}

// Servers that list a link to a folder as that folder (pyftpdlib's MLSD), as a link (LIST -a,
// SFTP) or hide it behind a plain LIST: a delete removes the links and nothing they lead to, and
// a download leaves each link to a folder out with one note, two that lead back to their own
// folder included, while a link to a file comes as that file.
TEST(ServerLinks, ADeleteRemovesLinksNeverWhatTheyLeadToAndAPlanEndsAtLoops) {
  English english;
  TempDir dir;
  FtpServer mlsd;
  FtpServer plain(FtpServerOptions{.without_mlst = true});
  VsftpdServer vsftpd;
  struct Target {
    const char* name;
    bool ready;
    RemoteOpener open;
    fs::path folder;  // the local folder behind the server path `base`
    std::string base;
  };
  std::vector<Target> targets{{"pyftpdlib", mlsd.ready(), silent_opener(mlsd.params(), {}), mlsd.root(), "/"},
                              {"pyftpdlib without MLSD", plain.ready(), silent_opener(plain.params(), {}), plain.root(), "/"},
                              {"vsftpd", vsftpd.ready(), silent_opener(vsftpd.params(), {}), vsftpd.pub(), "/pub/"}};
  // It lists a link as a link, whatever it leads to.
  auto sshd = SshdServer::start();
  if (sshd) {
    ConnectOptions options;
    options.sftp.known_hosts_path = dir.str() + "/known_hosts";
    std::ofstream(*options.sftp.known_hosts_path) << sshd_known_hosts_line(**sshd);
    targets.push_back({"sftp", true, silent_opener(sshd_params(**sshd), options), (*sshd)->files(),
                       (*sshd)->files() + "/"});
  }
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(t.ready);
    fs::create_directories(t.folder / "releases/r1");
    std::ofstream(t.folder / "releases/r1/keep.txt") << "keep";
    fs::create_directories(t.folder / "site");
    std::ofstream(t.folder / "site/own.txt") << "own";
    fs::create_directory_symlink("../releases/r1", t.folder / "site/current");
    fs::create_directory_symlink(".", t.folder / "site/here");
    fs::create_directory_symlink(".", t.folder / "site/twice");
    fs::create_directory_symlink("releases", t.folder / "alias");
    // vsftpd's anonymous user changes only what every user may change.
    for (const auto& e : fs::recursive_directory_iterator(t.folder))
      if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms::all);
    fs::create_symlink("own.txt", t.folder / "site/same.txt");
    const RemoteOpener& open = t.open;

    const std::string down = dir.mkdir(std::string("down ") + t.name).string();
    const auto fetched = run(start_download_job(open, {{t.base + "site", "site", 0, true}}, down, false));
    std::vector<std::string> left_out = errors(fetched);
    std::ranges::sort(left_out);
    EXPECT_EQ(left_out, (std::vector<std::string>{"current: Left out: a link to a folder is not followed.",
                                                  "here: Left out: a link to a folder is not followed.",
                                                  "twice: Left out: a link to a folder is not followed."}));
    EXPECT_EQ(read_text(down + "/site/own.txt"), "own");
    EXPECT_EQ(read_text(down + "/site/same.txt"), "own") << "a link to a file goes as that file";
    EXPECT_FALSE(fs::exists(down + "/site/here/own.txt"));
    EXPECT_FALSE(fs::exists(down + "/site/current/keep.txt"));

    const auto removed = run(start_remote_delete_job(open, {{t.base + "site", true}, {t.base + "alias", true}}));
    EXPECT_EQ(errors(removed), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.folder / "site")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.folder / "alias")));
    EXPECT_EQ(read_text(t.folder / "releases/r1/keep.txt"), "keep");
  }
}

// Every WebDAV server makes the folders of an uploaded tree, its empty ones too (nginx takes a
// collection only when named with its slash, and stores no file in a folder it lacks).
TEST(WebDavJobs, AnUploadedTreeKeepsItsEmptyFoldersAndADeleteTakesItAllOrNothing) {
  English english;
  TempDir dir;
  dir.write("up/tree/a.txt", "alpha");
  dir.write("up/tree/sub/deeper/b.txt", "bravo");
  fs::create_directories(dir.path() / "up/tree/empty/inner");
  dir.write("up/tree/ctrl\x01x.txt", "c");  // XML could not carry it back
  for (WebDavServerKind kind : {WebDavServerKind::Lighttpd, WebDavServerKind::Rclone, WebDavServerKind::Nginx}) {
    WebDavServer server(kind);
    SCOPED_TRACE(server.name());
    ASSERT_TRUE(server.started()) << server.log();
    const auto up = run(start_upload_job(webdav_opener(server), {dir.str() + "/up/tree"}, "/"));
    EXPECT_EQ(errors(up), std::vector<std::string>{
                              "ctrl\x01x.txt: Left out: a server would never list this name again: ctrl\x01x.txt"});
    EXPECT_FALSE(fs::exists(server.root() / "tree/ctrl\x01x.txt"));
    EXPECT_EQ(read_text(server.root() / "tree/sub/deeper/b.txt"), "bravo");
    EXPECT_TRUE(fs::is_directory(server.root() / "tree/empty/inner"));
    const auto removed = run(start_remote_delete_job(webdav_opener(server), {{"/tree", true}}));
    if (kind != WebDavServerKind::Nginx) {  // only nginx tells a link from a folder when deleting
      ASSERT_EQ(errors(removed).size(), 1u);
      EXPECT_TRUE(errors(removed)[0].starts_with("tree: ")) << errors(removed)[0];
      EXPECT_TRUE(fs::exists(server.root() / "tree/sub/deeper/b.txt"));
      continue;
    }
    EXPECT_EQ(errors(removed), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(server.root() / "tree"));
  }
}

// An upload onto a name the server holds asks first, as a download asks about a local name: a
// file, and a link (the temporary name that takes the target's place would put a plain file
// where the link was); a Rename onto a name the job itself has just sent is asked again.
TEST(UploadConflicts, ATakenNameIsAskedAbout) {
  English english;
  TempDir dir;
  struct Target {
    std::string name;
    RemoteOpener open;
    std::string folder;  // on the server
    std::string local;   // the same folder here
  };
  std::vector<Target> targets;
  FtpServer ftp;
  if (ftp.ready()) targets.push_back({"ftp", silent_opener(ftp.params(), {}), "/", ftp.root()});
  auto sshd = SshdServer::start();
  if (sshd) {
    ConnectOptions options;
    options.sftp.known_hosts_path = dir.str() + "/known_hosts";
    std::ofstream(*options.sftp.known_hosts_path) << sshd_known_hosts_line(**sshd);
    targets.push_back({"sftp", silent_opener(sshd_params(**sshd), options), (*sshd)->files(), (*sshd)->files()});
  }
  WebDavServer nginx(WebDavServerKind::Nginx);
  targets.push_back({"webdav", webdav_opener(nginx), "/", nginx.root().string()});
  const std::string up = dir.write("up/link.txt", "new link").string();
  const std::string plain = dir.write("up/plain.txt", "new plain").string();
  const std::string fresh = dir.write("up/fresh.txt", "new fresh").string();
  // The answers' actions alone, their new names from `renamed`: GCC 12 (-O2 and up) takes a
  // string inside a nested record of a table for uninitialised on its clean-up path.
  struct Case {
    std::vector<ConflictAction> answers;
    std::vector<std::string> renamed;
    std::vector<std::string> outline;
    std::string at_link;   // "" when the link is still there
    std::string at_plain;
  } cases[] = {
      {{ConflictAction::Skip, ConflictAction::Skip},
       {"", ""},
       {"Conflict link.txt", "Conflict plain.txt", "Progress fresh.txt 1/3", "Finished 1 0"},
       "",
       "old plain"},
      {{ConflictAction::SkipAll}, {""}, {"Conflict link.txt", "Progress fresh.txt 1/3", "Finished 1 0"}, "", "old plain"},
      {{ConflictAction::Overwrite, ConflictAction::Overwrite},
       {"", ""},
       {"Conflict link.txt", "Progress link.txt 1/3", "Conflict plain.txt", "Progress plain.txt 2/3",
        "Progress fresh.txt 3/3", "Finished 3 0"},
       "new link",
       "new plain"},
      {{ConflictAction::Rename, ConflictAction::Rename, ConflictAction::Rename},
       {"copy.txt", "copy.txt", "copy2.txt"},
       {"Conflict link.txt", "Progress link.txt 1/3", "Conflict plain.txt", "Conflict copy.txt",
        "Progress plain.txt 2/3", "Progress fresh.txt 3/3", "Finished 3 0"},
       "",
       "old plain"},
      {{ConflictAction::Cancel}, {""}, {"Conflict link.txt", "Cancelled"}, "", "old plain"},
  };
  for (const Target& target : targets) {
    for (const Case& c : cases) {
      SCOPED_TRACE(target.name + " " + std::to_string(static_cast<int>(c.answers[0])));
      const std::string local = target.local;
      for (const char* name : {"/link.txt", "/copy.txt", "/copy2.txt", "/fresh.txt"}) fs::remove(local + name);
      std::ofstream(local + "/real.txt") << "real";
      std::ofstream(local + "/plain.txt") << "old plain";
      fs::create_symlink("real.txt", local + "/link.txt");
      std::size_t next = 0;
      const auto messages = run(start_upload_job(target.open, {up, plain, fresh}, target.folder),
                                [&](const ProgressMessage& m, Sender<JobControl>& control) {
                                  if (!std::holds_alternative<ProgressMessage::Conflict>(m.value)) return;
                                  const std::size_t at = std::min(next++, c.answers.size() - 1);
                                  control.send(JobControl{JobControl::Conflict{{c.answers[at], c.renamed[at]}}});
                                });
      std::vector<std::string> expected{"Planned 3 26"};
      expected.insert(expected.end(), c.outline.begin(), c.outline.end());
      // The ticker's values while a file moves come before that file's own Progress.
      std::vector<std::string> seen = outline(messages);
      for (std::size_t i = 0; i + 1 < seen.size();) {
        const std::string file = seen[i].substr(0, seen[i].rfind(' ') + 1);
        if (seen[i].starts_with("Progress ") && seen[i + 1].starts_with(file)) seen.erase(seen.begin() + i);
        else ++i;
      }
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(read_text(local + "/real.txt"), "real") << "never written through the link";
      if (c.at_link.empty()) {
        EXPECT_TRUE(fs::is_symlink(local + "/link.txt"));
      } else {
        EXPECT_FALSE(fs::is_symlink(local + "/link.txt"));
        EXPECT_EQ(read_text(local + "/link.txt"), c.at_link);
      }
      EXPECT_EQ(read_text(local + "/plain.txt"), c.at_plain);
      if (c.answers[0] == ConflictAction::Rename) {
        EXPECT_EQ(read_text(local + "/copy.txt"), "new link");
        EXPECT_EQ(read_text(local + "/copy2.txt"), "new plain");
      }
    }
  }
}

// Before each file an upload asks whether its name is a link on the server; over FTP that lists
// each destination folder once per job, not once per file, and a link is still asked about.
TEST(UploadConflicts, EachFolderIsListedOnceForItsLinks) {
  TempDir dir;
  FtpServerOptions logged;
  logged.log_commands = true;
  FtpServer ftp(logged);
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  const std::string tree = dir.mkdir("many").string();
  for (int i = 0; i < 20; ++i) std::ofstream(tree + fmt::format("/f{:02}.txt", i)) << "new";
  fs::create_directories(fs::path(ftp.root()) / "many");
  std::ofstream(fs::path(ftp.root()) / "real.txt") << "real";
  fs::create_symlink("../real.txt", fs::path(ftp.root()) / "many/f03.txt");
  std::vector<std::string> asked;
  const auto messages = run(start_upload_job(silent_opener(ftp.params(), {}), {tree}, "/"),
                            [&](const ProgressMessage& m, Sender<JobControl>& control) {
                              const auto* conflict = std::get_if<ProgressMessage::Conflict>(&m.value);
                              if (!conflict) return;
                              asked.push_back(conflict->target);
                              control.send(JobControl{JobControl::Conflict{{ConflictAction::Skip, ""}}});
                            });
  EXPECT_EQ(asked, std::vector<std::string>{"/many/f03.txt"});
  EXPECT_EQ(std::get<ProgressMessage::Finished>(messages.back().value).done, 19u);
  EXPECT_TRUE(fs::is_symlink(fs::path(ftp.root()) / "many/f03.txt"));
  const std::string log = ftp.log();
  const auto count = [&](std::string_view command) {
    std::size_t n = 0;
    for (std::size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1)) ++n;
    return n;
  };
  // pyftpdlib takes "-a" for part of a path: refused once, the connection lists plainly after.
  EXPECT_EQ(count("<- LIST /"), 1u) << log;
  EXPECT_LE(count("<- LIST -a "), 1u) << log;
}

// An upload cancelled midway leaves the final name as it was (here an older file) and no
// temporary sibling on the server.
TEST(CancelledUploads, LeaveTheFinalNameAsItWasAndNothingBeside) {
  TempDir dir;
  const std::string source = dir.write("big200.bin", std::string(96 << 20, 'n')).string();
  FtpServer ftp({.bytes_per_second = 1 << 20});
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  struct Target {
    std::string name;
    RemoteOpener open;
    fs::path root;
  };
  std::vector<Target> targets{{"ftp", silent_opener(ftp.params(), {}), ftp.root()}};
  std::vector<std::unique_ptr<WebDavServer>> webdav;
  for (WebDavServerKind kind : {WebDavServerKind::Lighttpd, WebDavServerKind::Rclone}) {
    auto server = std::make_unique<WebDavServer>(kind);
    if (!server->started()) continue;
    targets.push_back({server->name(), webdav_opener(*server), server->root()});
    webdav.push_back(std::move(server));
  }
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    std::ofstream(target.root / "big200.bin") << "old";
    Result<std::unique_ptr<RemoteFs>> connected = target.open();
    ASSERT_TRUE(connected) << connected.error();
    auto [control, control_rx] = channel<JobControl>();
    ByteCounter counter{0};
    auto outcome = std::async(std::launch::async, [&, signal = CancelSignal::over(std::move(control_rx))] {
      return (*connected)->upload(source, "/big200.bin", counter, signal);
    });
    wait_until([&] {
      return counter.load() >= (1u << 20) || outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    control.send(JobControl{JobControl::Cancel{}});
    EXPECT_EQ(outcome.get().kind, TransferKind::Cancelled);
    EXPECT_TRUE(read_text(target.root / "big200.bin") == "old") << "the final name was written over";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(target.root)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"big200.bin"});
  }
}

// A server killed mid-upload keeps the temporary, and the job cannot connect again to remove it:
// its record on the local disk lets the next connection to that server remove it.
TEST(ServerTemporaries, AKilledServersTemporaryGoesAtTheNextConnection) {
  English english;
  TempDir dir;
  const std::string records = dir.str() + "/records";
  set_server_records_folder(records);
  FtpServer ftp({.bytes_per_second = 1 << 20});
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  const std::string source = dir.write("big.bin", std::string(32 << 20, 'b')).string();
  const auto temporaries = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(ftp.root()))
      if (entry.path().filename().string().starts_with(".big.bin.brisklane-")) found.push_back(entry.path());
    return found;
  };
  const auto record_count = [&] {
    return fs::exists(records) ? std::distance(fs::directory_iterator(records), fs::directory_iterator()) : 0;
  };
  Job job = start_upload_job(silent_opener(ftp.params(), {}), {source}, "/");
  ASSERT_TRUE(wait_until([&] {
    const std::vector<std::string> found = temporaries();
    return !found.empty() && fs::file_size(found.front()) > 0;
  }));
  EXPECT_EQ(record_count(), 1) << "recorded before its first byte";
  ftp.kill_now();
  const auto messages = run(std::move(job));
  const auto& finished = std::get<ProgressMessage::Finished>(messages.back().value);
  EXPECT_EQ(finished.done, 0u);
  // The reason in short (refused, or reset while the server goes), not libcurl's whole line.
  ASSERT_FALSE(errors(messages).empty());
  const std::string lost = errors(messages).back();
  EXPECT_NE(lost.find("could not be opened again (Connection error: "), std::string::npos) << lost;
  EXPECT_EQ(lost.find("Failed to connect"), std::string::npos) << lost;
  EXPECT_TRUE(lost.ends_with("): 1 item(s) not done.")) << lost;
  EXPECT_EQ(temporaries().size(), 1u);
  EXPECT_EQ(record_count(), 1);

  ASSERT_TRUE(ftp.start_again()) << ftp.log();
  Result<std::unique_ptr<RemoteFs>> next = remote_connect(ftp.params());
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(record_count(), 0);
  EXPECT_FALSE(fs::exists(fs::path(ftp.root()) / "big.bin"));
  set_server_records_folder("");
}

// A session that dies mid-job costs the file in flight: the job opens the connection again once
// and goes on, or, when the server is gone for good, ends with one error telling what is left.
TEST(LostConnections, ADeadSessionIsOpenedAgainOnceOrEndsTheJobWithOneError) {
  English english;
  auto started = SshdServer::start();
  if (!started) GTEST_SKIP() << started.error();
  SshdServer& sshd = **started;
  constexpr int kFiles = 30;
  fs::create_directories(sshd.files() + "/tree");
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(sshd.files() + fmt::format("/tree/f{:02}.bin", i).c_str()) << std::string(1 << 20, 'f');
  TempDir dir;
  ConnectOptions options;
  options.sftp.request_timeout = std::chrono::seconds(1);
  options.sftp.known_hosts_path = dir.str() + "/known_hosts";
  std::ofstream(*options.sftp.known_hosts_path) << sshd_known_hosts_line(sshd);
  enum class Loss { Dropped, Stopped };
  for (const Loss loss : {Loss::Dropped, Loss::Stopped}) {
    SCOPED_TRACE(loss == Loss::Dropped ? "dropped" : "stopped");
    const std::string dest = dir.mkdir(loss == Loss::Dropped ? "dropped" : "stopped").string();
    bool struck = false;
    const auto messages =
        run(start_download_job(silent_opener(sshd_params(sshd), options), {{sshd.files() + "/tree", "tree", 0, true}},
                               dest, false),
            [&](const ProgressMessage& m, Sender<JobControl>&) {
              if (struck || !std::holds_alternative<ProgressMessage::Planned>(m.value)) return;
              struck = true;
              if (loss == Loss::Dropped) sshd.drop_connections();
              else sshd.pause();
            },
            std::chrono::seconds(60));
    if (loss == Loss::Stopped) sshd.resume();
    ASSERT_TRUE(struck);
    const auto& finished = std::get<ProgressMessage::Finished>(messages.back().value);
    const std::vector<std::string> failed = errors(messages);
    if (loss == Loss::Dropped) {
      EXPECT_LE(failed.size(), 1u) << ::testing::PrintToString(failed);
      EXPECT_GE(finished.done, kFiles - 1u);
    } else {
      // The pause may land inside a file (it fails too) or between two (the lost session is
      // seen before the next one starts): either way one last error tells what is left.
      ASSERT_GE(failed.size(), 1u);
      ASSERT_LE(failed.size(), 2u) << ::testing::PrintToString(failed);
      const std::string& last = failed.back();
      // The file the loss cut counts among those not done.
      EXPECT_TRUE(last.starts_with("stopped: The connection was lost and could not be opened again (")) << last;
      EXPECT_TRUE(last.ends_with(fmt::format("): {} item(s) not done.", kFiles - finished.done))) << last;
      EXPECT_EQ(finished.errors, failed.size());
    }
  }
}

// The SFTP subsystem killed under a live SSH session is a lost connection too: the job opens it
// again once, goes on, and removes the temporary file of the upload it cut.
TEST(LostConnections, AKilledSftpSubsystemIsOpenedAgainAndLeavesNoTemporaryFile) {
  English english;
  auto started = SshdServer::start();
  if (!started) GTEST_SKIP() << started.error();
  SshdServer& sshd = **started;
  TempDir dir;
  constexpr std::uint64_t kFiles = 6;
  constexpr std::uint64_t kSize = 32 << 20;
  const std::string tree = dir.mkdir("up").string();
  for (std::uint64_t i = 0; i < kFiles; ++i) std::ofstream(tree + fmt::format("/f{}.bin", i)) << std::string(kSize, 'u');
  ConnectOptions options;
  options.sftp.known_hosts_path = dir.str() + "/known_hosts";
  std::ofstream(*options.sftp.known_hosts_path) << sshd_known_hosts_line(sshd);
  bool struck = false;
  const auto messages =
      run(start_upload_job(silent_opener(sshd_params(sshd), options), {tree}, sshd.files()),
          [&](const ProgressMessage& m, Sender<JobControl>&) {
            const auto* progress = std::get_if<ProgressMessage::Progress>(&m.value);
            if (struck || !progress || progress->bytes_done <= progress->files_done * kSize) return;
            struck = true;  // inside a file
            sshd.kill_sftp_subsystems();
          },
          std::chrono::seconds(120));
  ASSERT_TRUE(struck);
  const auto& finished = std::get<ProgressMessage::Finished>(messages.back().value);
  const std::vector<std::string> failed = errors(messages);
  EXPECT_LE(failed.size(), 1u) << ::testing::PrintToString(failed);
  if (!failed.empty()) {
    EXPECT_TRUE(failed[0].ends_with(": Connection lost")) << failed[0];
  }
  EXPECT_GE(finished.done, kFiles - 1);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(sshd.files() + "/up")) {
    left.push_back(entry.path().filename());
    EXPECT_EQ(fs::file_size(entry.path()), kSize) << left.back();
  }
  EXPECT_EQ(left.size(), finished.done) << ::testing::PrintToString(left);
}

// A tab's connection whose SFTP subsystem died while it sat idle lists the next folder over a
// connection opened again.
TEST(LostConnections, ATabWhoseSftpSubsystemDiedListsItsNextFolder) {
  auto started = SshdServer::start();
  if (!started) GTEST_SKIP() << started.error();
  SshdServer& sshd = **started;
  TempDir dir;
  ConnectOptions options;
  options.sftp.known_hosts_path = dir.str() + "/known_hosts";
  std::ofstream(*options.sftp.known_hosts_path) << sshd_known_hosts_line(sshd);
  const RemoteOpener open = silent_opener(sshd_params(sshd), options);
  Result<std::unique_ptr<RemoteFs>> first = open();
  ASSERT_TRUE(first) << first.error();
  {
    std::shared_ptr<RemoteFs> tab = shared_connection(std::move(*first), open);
    ASSERT_TRUE(tab->list_dir(sshd.files()));
    sshd.kill_sftp_subsystems();
    const Result<std::vector<RemoteEntry>> next = tab->list_dir(sshd.files());
    EXPECT_TRUE(next) << next.error();
  }
  EXPECT_TRUE(join_awaited_threads(std::chrono::seconds(30)));
}

// A transfer that moves one chunk every few milliseconds and asks its signal before each.
struct SlowFs : FakeRemoteFs {
  std::atomic<std::uint64_t> moved{0};
  TransferOutcome upload(const std::string&, const std::string&, ByteCounter& counter, const CancelSignal& signal) override {
    for (int chunk = 0; chunk < 400; ++chunk) {
      if (signal.is_cancelled()) return transfer_cancelled();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      counter += kTransferChunk;
      moved += kTransferChunk;
    }
    return transfer_done();
  }
};

TEST(JobControls, TickerProgressPauseHoldsACancelEndsWithoutFinished) {
  English english;
  TempDir dir;
  dir.write("big.bin", std::string(400 * kTransferChunk, 'x'));
  auto server = std::make_shared<SlowFs>();
  int ticks = 0;
  std::uint64_t at_pause = 0, after_pause = 0;
  const auto messages = run(start_upload_job(opener_of(server), {dir.str() + "/big.bin"}, "/"),
                            [&](const ProgressMessage& m, Sender<JobControl>& control) {
                              const auto* progress = std::get_if<ProgressMessage::Progress>(&m.value);
                              if (!progress || ++ticks != 2) return;
                              EXPECT_GT(progress->bytes_done, 0u) << "the ticker reads the shared counter";
                              EXPECT_EQ(progress->bytes_total, 400 * kTransferChunk);
                              control.send(JobControl{JobControl::Pause{}});
                              // The chunk under way when the Pause arrives is the last before
                              // the hold. Unheld, many more would move meanwhile; load only
                              // makes fewer move.
                              at_pause = server->moved;
                              wait_until([&] { return server->moved > at_pause + kTransferChunk; },
                                         std::chrono::milliseconds(300));
                              after_pause = server->moved;
                              control.send(JobControl{JobControl::Cancel{}});
                            });
  EXPECT_GE(ticks, 2);
  EXPECT_LE(after_pause, at_pause + kTransferChunk) << "nothing moves while paused";
  EXPECT_LT(after_pause, 400 * kTransferChunk);
  EXPECT_TRUE(std::holds_alternative<ProgressMessage::Cancelled>(messages.back().value));
  for (const auto& m : messages) EXPECT_FALSE(std::holds_alternative<ProgressMessage::Finished>(m.value));
}

// A local name that exists asks the copy engine's question; the answers keep their meaning.
TEST(DownloadConflicts, AnExistingNameIsAskedAndNeverLostOnFailure) {
  English english;
  TempDir dir;
  auto server = std::make_shared<HostileFs>();
  const std::string dest = dir.mkdir("dest").string();
  dir.write("dest/a.txt", "mine");
  dir.write("dest/b.txt", "mine too");
  struct Case {
    std::vector<ConflictChoice> answers;
    std::string a, b;
    std::vector<std::string> extra;  // other files that must exist
  } cases[] = {
      {{{ConflictAction::Skip, ""}, {ConflictAction::Overwrite, ""}}, "mine", "data of /b.txt", {}},
      {{{ConflictAction::SkipAll, ""}}, "mine", "mine too", {}},
      {{{ConflictAction::Rename, "a2.txt"}, {ConflictAction::Rename, "../b.txt"}}, "mine", "mine too", {"a2.txt"}},
  };
  for (const Case& c : cases) {
    dir.write("dest/a.txt", "mine");
    dir.write("dest/b.txt", "mine too");
    std::size_t next = 0;
    const auto messages = run(start_download_job(opener_of(server), {{"/a.txt", "a.txt", 1, false}, {"/b.txt", "b.txt", 1, false}}, dest, false),
                              [&](const ProgressMessage& m, Sender<JobControl>& control) {
                                if (!std::holds_alternative<ProgressMessage::Conflict>(m.value)) return;
                                if (next < c.answers.size()) control.send(JobControl{JobControl::Conflict{c.answers[next++]}});
                              });
    EXPECT_EQ(read_text(dest + "/a.txt"), c.a);
    EXPECT_EQ(read_text(dest + "/b.txt"), c.b);
    for (const std::string& extra : c.extra) EXPECT_TRUE(fs::exists(dest + "/" + extra)) << extra;
    EXPECT_FALSE(fs::exists(dir.path() / "b.txt")) << "a Rename answer cannot leave the folder";
  }
  // Cancel at the question: the job ends, the local file stays.
  const auto cancelled = run(start_download_job(opener_of(server), {{"/a.txt", "a.txt", 1, false}}, dest, false),
                             [](const ProgressMessage& m, Sender<JobControl>& control) {
                               if (std::holds_alternative<ProgressMessage::Conflict>(m.value))
                                 control.send(JobControl{JobControl::Conflict{{ConflictAction::Cancel, ""}}});
                             });
  EXPECT_EQ(outline(cancelled), (std::vector<std::string>{"Planned 1 1", "Conflict a.txt", "Cancelled"}));
  EXPECT_EQ(read_text(dest + "/a.txt"), "mine");
}

// A link pointing nowhere holds the name as much as a file: it is asked about, Cancel at the
// question ends the job, and an Overwrite replaces the link itself, never what it points to.
TEST(DownloadConflicts, ABrokenLinkAtTheNameIsAskedAboutNeverRetriedWithoutEnd) {
  English english;
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  std::ofstream(ftp.root() + "/report.txt") << "data of /report.txt";
  TempDir dir;
  const std::string dest = dir.mkdir("dest").string();
  const std::string link = dest + "/report.txt";
  for (const ConflictAction answer : {ConflictAction::Cancel, ConflictAction::Overwrite}) {
    fs::remove(link);
    fs::create_symlink("/nonexistent", link);
    const auto messages = run(start_download_job(silent_opener(ftp.params(), {}), {{"/report.txt", "report.txt", 19, false}}, dest, false),
                              [&](const ProgressMessage& m, Sender<JobControl>& control) {
                                if (std::holds_alternative<ProgressMessage::Conflict>(m.value))
                                  control.send(JobControl{JobControl::Conflict{{answer, ""}}});
                              },
                              std::chrono::seconds(10));
    if (answer == ConflictAction::Cancel) {
      EXPECT_EQ(outline(messages), (std::vector<std::string>{"Planned 1 19", "Conflict report.txt", "Cancelled"}));
      EXPECT_TRUE(fs::is_symlink(link));
    } else {
      EXPECT_EQ(outline(messages), (std::vector<std::string>{"Planned 1 19", "Conflict report.txt",
                                                              "Progress report.txt 1/1", "Finished 1 0"}));
      EXPECT_FALSE(fs::is_symlink(link));
      EXPECT_EQ(read_text(link), "data of /report.txt");
    }
    EXPECT_FALSE(fs::exists("/nonexistent"));
    for (const auto& entry : fs::directory_iterator(dest))
      EXPECT_EQ(entry.path().filename(), "report.txt") << "left behind: " << entry.path();
  }
}

// Verifying a folder that holds side-cars: the side-cars get none of their own, a usable one
// from the server is kept, and one computed here (the server's held no digest, or was too big
// to be a side-car) is not replaced by the server's copy.
TEST(DownloadVerify, SideCarsInAVerifiedFolder) {
  English english;
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  TempDir dir;
  const fs::path served = fs::path(ftp.root()) / "tree";
  fs::create_directories(served);
  const auto digest_line = [&](const std::string& name) {
    dir.write(name, "content of " + name);
    std::ofstream(served / name) << "content of " << name;
    return digest_hex(*file_sha256(dir.str() + "/" + name)) + "  " + name + "\n";
  };
  std::ofstream(served / "a.txt.sha256") << digest_line("a.txt");
  (void)digest_line("b.txt");
  std::ofstream(served / "b.txt.sha256") << "no digest here\n";
  std::ofstream(served / "c.txt.sha256") << digest_line("c.txt") << std::string(100 * 1024, ' ');
  const std::string dest = dir.mkdir("dest").string();
  const auto messages = run(start_download_job(silent_opener(ftp.params(), {}), {{"/tree", "tree", 0, true}}, dest, true));
  EXPECT_EQ(errors(messages), std::vector<std::string>{});
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dest + "/tree")) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "a.txt.sha256", "b.txt", "b.txt.sha256", "c.txt", "c.txt.sha256"}));
  EXPECT_EQ(read_text(dest + "/tree/a.txt.sha256"), read_text(served / "a.txt.sha256"));
  for (const char* name : {"b.txt", "c.txt"}) {
    SCOPED_TRACE(name);
    const auto computed = parse_sha256_sidecar(read_text(dest + "/tree/" + name + ".sha256"));
    ASSERT_TRUE(computed) << "the computed side-car stays";
    EXPECT_EQ(*computed, *file_sha256(dest + "/tree/" + name));
    EXPECT_LT(fs::file_size(dest + "/tree/" + name + ".sha256"), 1024u);
  }
}

// A side-car fetch that sees Cancel ends the whole job, the file's side-car not written.
TEST(DownloadVerify, ACancelDuringTheSideCarEndsTheJob) {
  English english;
  TempDir dir;
  struct SlowSidecar : HostileFs {
    Sender<JobControl>* control = nullptr;
    TransferOutcome download(const std::string& from, const std::string& to, ByteCounter& c, const CancelSignal& s) override {
      if (!from.ends_with(".sha256")) return HostileFs::download(from, to, c, s);
      EXPECT_TRUE(wait_until([&] { return s.is_cancelled(); })) << "the cancel never came";
      return transfer_cancelled();
    }
  };
  auto server = std::make_shared<SlowSidecar>();
  const std::string dest = dir.mkdir("dest").string();
  const auto messages = run(start_download_job(opener_of(server), {{"/a.txt", "a.txt", 1, false}, {"/b.txt", "b.txt", 1, false}}, dest, true),
                            [](const ProgressMessage& m, Sender<JobControl>& control) {
                              if (std::holds_alternative<ProgressMessage::Planned>(m.value))
                                control.send(JobControl{JobControl::Cancel{}});
                            });
  EXPECT_EQ(outline(messages), (std::vector<std::string>{"Planned 2 2", "Cancelled"}));
  EXPECT_FALSE(fs::exists(dest + "/a.txt.sha256"));
  EXPECT_FALSE(fs::exists(dest + "/b.txt"));
}

// A server's .sha256 is read no further than a side-car can be, however much the server would send;
// the job then computes its own.
TEST(DownloadVerify, AnEndlessSideCarIsReadNoFurtherThanItsCap) {
  English english;
  TempDir dir;
  struct EndlessSidecar : HostileFs {
    std::atomic<std::uint64_t> sent{0};
    TransferOutcome download(const std::string& from, const std::string& to, ByteCounter& c, const CancelSignal& s) override {
      if (!from.ends_with(".sha256")) return HostileFs::download(from, to, c, s);
      while (!s.is_cancelled()) {
        c += kTransferChunk;
        sent += kTransferChunk;
      }
      return transfer_cancelled();
    }
  };
  auto server = std::make_shared<EndlessSidecar>();
  const std::string dest = dir.mkdir("dest").string();
  const auto messages = run(start_download_job(opener_of(server), {{"/a.txt", "a.txt", 1, false}}, dest, true));
  ASSERT_FALSE(messages.empty());
  const auto* finished = std::get_if<ProgressMessage::Finished>(&messages.back().value);
  ASSERT_TRUE(finished) << describe(messages.back());
  EXPECT_EQ(finished->errors, 0u) << ::testing::PrintToString(errors(messages));
  EXPECT_LE(server->sent.load(), 64u * 1024 + kTransferChunk);
  EXPECT_TRUE(fs::exists(dest + "/a.txt.sha256")) << "computed here";
}

// A file that appears at a free name while its transfer runs is never replaced by the last step:
// it is asked about like any taken name (a throttled server keeps each transfer going ~2 s).
TEST(DownloadConflicts, AFileThatAppearsDuringTheTransferIsAskedAbout) {
  English english;
  FtpServer ftp({.bytes_per_second = 4096});
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  TempDir dir;
  const std::string dest = dir.mkdir("dest").string();
  const std::string bytes(8192, 's');
  // The answer's action alone, its new name from `renamed_to` (see UploadConflicts above).
  struct Case {
    std::string name;
    ConflictAction answer;
    std::string kept;  // what the local name holds at the end
    std::string renamed_to;
  } cases[] = {
      {"skip.txt", ConflictAction::Skip, "appeared", ""},
      {"over.txt", ConflictAction::Overwrite, bytes, ""},
      {"rename.txt", ConflictAction::Rename, "appeared", "rename2.txt"},
  };
  std::vector<DownloadSource> sources;
  for (const Case& c : cases) {
    std::ofstream(ftp.root() + "/" + c.name) << bytes;
    sources.push_back({"/" + c.name, c.name, bytes.size(), false});
  }
  std::vector<std::string> asked;
  const auto messages = run(start_download_job(silent_opener(ftp.params(), {}), sources, dest, false),
                            [&](const ProgressMessage& m, Sender<JobControl>& control) {
                              if (const auto* conflict = std::get_if<ProgressMessage::Conflict>(&m.value)) {
                                asked.push_back(file_name(conflict->target));
                                for (const Case& c : cases)
                                  if (c.name == asked.back()) control.send(JobControl{JobControl::Conflict{{c.answer, c.renamed_to}}});
                              }
                              const auto* progress = std::get_if<ProgressMessage::Progress>(&m.value);
                              if (!progress) return;
                              // Mid-transfer, the file's own name is taken by someone else.
                              for (const Case& c : cases)
                                if (progress->label.ends_with("/" + c.name) && !fs::exists(dest + "/" + c.name) &&
                                    progress->files_done < sources.size())
                                  std::ofstream(dest + "/" + c.name) << "appeared";
                            });
  EXPECT_EQ(asked, (std::vector<std::string>{"skip.txt", "over.txt", "rename.txt"}));
  EXPECT_TRUE(errors(messages).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_text(dest + "/" + c.name), c.kept);
    if (!c.renamed_to.empty()) { EXPECT_EQ(read_text(dest + "/" + c.renamed_to), bytes); }
  }
  for (const auto& entry : fs::directory_iterator(dest))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
}

// Onto a disk that stores nothing more, a download that replaces a file which appeared at its
// name during the transfer fails with the disk's error, and that file stays.
TEST(DownloadConflicts, AReplacingDownloadOnADiskThatLosesWritesKeepsTheFile) {
  English english;
  TempDir dir;
  FailingDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  FtpServer ftp({.bytes_per_second = 4096});
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  std::ofstream(ftp.root() + "/over.txt") << std::string(8192, 's');
  const std::string dest = disk.path().string();
  ::sync();
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  const auto messages = run(start_download_job(silent_opener(ftp.params(), {}), {{"/over.txt", "over.txt", 8192, false}},
                                               dest, false),
                            [&](const ProgressMessage& m, Sender<JobControl>& control) {
                              if (std::holds_alternative<ProgressMessage::Conflict>(m.value))
                                control.send(JobControl{JobControl::Conflict{{ConflictAction::Overwrite, {}}}});
                              if (std::holds_alternative<ProgressMessage::Progress>(m.value) &&
                                  !fs::exists(dest + "/over.txt"))
                                std::ofstream(dest + "/over.txt") << "appeared";
                            });
  EXPECT_EQ(errors(messages), std::vector<std::string>{"over.txt: Input/output error (os error 5)"});
  EXPECT_EQ(read_text(dest + "/over.txt"), "appeared");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dest)) left.push_back(entry.path().filename().string());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"lost+found", "over.txt"}));
}

// The one-shot tasks against a real server: each request, a refused connection, and a fetch
// cancelled mid-way (a throttled server) that removes its copy.
TEST(RemoteTasks, EachRequestARefusedConnectionAndADroppedFetch) {
  English english;
  FtpServer ftp({.bytes_per_second = 4096});
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  TempDir dir;
  std::ofstream(ftp.root() + "/a.txt") << std::string(8192, 'a');
  const SharedRemoteOpener open = [params = ftp.params()]() -> Result<std::shared_ptr<RemoteFs>> {
    Result<std::unique_ptr<RemoteFs>> fs = remote_connect(params);
    if (!fs) return fail(fs.error());
    return std::shared_ptr<RemoteFs>(std::move(*fs));
  };
  const auto finish = [&](RemoteTaskRequest request, SharedRemoteOpener with) {
    return run_remote_task(with, request, CancelSignal::never());
  };
  RemoteTaskResult made = finish(MakeRemoteFolder{"/made"}, open);
  EXPECT_EQ(made.end, RemoteTaskEnd::Done) << made.error;
  EXPECT_TRUE(fs::is_directory(ftp.root() + "/made"));
  RemoteTaskResult renamed = finish(RenameRemoteItem{"/made", "/moved"}, open);
  EXPECT_EQ(renamed.end, RemoteTaskEnd::Done) << renamed.error;
  RemoteTaskResult listed = finish(ListRemoteFolder{"/"}, open);
  ASSERT_EQ(listed.end, RemoteTaskEnd::Done) << listed.error;
  std::vector<std::string> names;
  for (const RemoteEntry& entry : listed.entries) names.push_back(entry.name);
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "moved"}));
  RemoteTaskResult missing = finish(RenameRemoteItem{"/none", "/other"}, open);
  EXPECT_EQ(missing.end, RemoteTaskEnd::Failed);
  EXPECT_FALSE(missing.error.empty());
  const SharedRemoteOpener refused = [] { return Result<std::shared_ptr<RemoteFs>>(fail("Connection refused")); };
  RemoteTaskResult not_connected = finish(ListRemoteFolder{"/"}, refused);
  EXPECT_EQ(not_connected.end, RemoteTaskEnd::NotConnected);
  EXPECT_EQ(not_connected.error, "Connection refused");

  const std::string copy = dir.write("copy.txt", "").string();
  RemoteTaskResult fetched = finish(FetchRemoteFile{"/a.txt", copy}, open);
  EXPECT_EQ(fetched.end, RemoteTaskEnd::Done) << fetched.error;
  EXPECT_EQ(read_text(copy), std::string(8192, 'a'));
  RemoteTaskResult failed = finish(FetchRemoteFile{"/none.txt", copy}, open);
  EXPECT_EQ(failed.end, RemoteTaskEnd::Failed);
  EXPECT_FALSE(fs::exists(copy)) << "no partial copy is left to be opened";
  const std::string edited = dir.write("edited.txt", "edited").string();
  RemoteTaskResult sent = finish(SendRemoteFile{edited, "/a.txt"}, open);
  EXPECT_EQ(sent.end, RemoteTaskEnd::Done) << sent.error;
  EXPECT_EQ(read_text(ftp.root() + "/a.txt"), "edited");
  RemoteTaskResult unsent = finish(SendRemoteFile{dir.str() + "/gone.txt", "/gone.txt"}, open);
  EXPECT_EQ(unsent.end, RemoteTaskEnd::Failed);
  std::ofstream(ftp.root() + "/a.txt") << std::string(8192, 'a');

  // Its control gone while the bytes come: the request stops and removes the copy.
  const std::string dropped = dir.write("dropped.txt", "").string();
  std::optional<Sender<JobControl>> control;
  CancelSignal signal = [&] {
    auto [to, from] = channel<JobControl>();
    control.emplace(std::move(to));
    return CancelSignal::over(std::move(from));
  }();
  auto [reply, result] = channel<RemoteTaskResult>();
  spawn_awaited([&open, dropped, signal, reply = std::move(reply)] {
    reply.send(run_remote_task(open, FetchRemoteFile{"/a.txt", dropped}, signal));
  });
  EXPECT_EQ(result.try_recv().status, RecvStatus::Empty) << "still fetching";
  control.reset();
  Received<RemoteTaskResult> got = result.recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got.value->end, RemoteTaskEnd::Cancelled);
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_TRUE(join_awaited_threads(std::chrono::seconds(30)));
}

}  // namespace

}  // namespace bl
