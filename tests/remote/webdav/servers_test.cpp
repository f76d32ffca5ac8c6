// The backend against real servers: lighttpd with mod_webdav and nginx with dav-ext (http), and
// rclone (https).
#include "remote/webdav/webdav.h"

#include "support/webdav_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <thread>

namespace bl {
namespace {

namespace fs = std::filesystem;

// The password is an argument, not read from the server, so that a test can log in with a wrong
// one. Plain http is allowed only where the server does not speak https, and the root "/" makes
// "/docs" here the same folder as server.root() / "docs".
RemoteParams params_for(const WebDavServer& server, std::string password) {
  return RemoteParams{.host = "127.0.0.1",
                      .username = server.user,
                      .password = std::move(password),
                      .root_path = "/",
                      .port = server.port(),
                      .insecure_http = !server.https(),
                      .protocol = RemoteProtocol::WebDav};
}

// Seeded with the size, so a given length yields the same bytes on every run and a failure can be
// repeated. Each draw is cut to one byte; size 0 gives an empty string.
std::string random_bytes(std::size_t size) {
  std::mt19937_64 rng(size);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// The stream is a temporary, so it is closed, and its bytes handed to the system, before the next
// statement sends a request that reads the file.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The pointer leads into `entries` and lives no longer than that listing. Names are compared byte
// for byte, so one left percent-escaped counts as absent and gives nullptr.
const RemoteEntry* find(const std::vector<RemoteEntry>& entries, std::string_view name) {
  for (const RemoteEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Sorted because directory_iterator promises no order. Tests compare the whole result with a
// literal list, so that a partial file left beside a target shows up as an extra name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& item : fs::directory_iterator(folder)) out.push_back(item.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class WebDavServers : public ::testing::TestWithParam<WebDavServerKind> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test talks to a server that
  // did not start.
  void SetUp() override { ASSERT_TRUE(server.started()) << server.log(); }

  // Overwrites any `ca_file` the caller set with the server's own. On failure the check is
  // recorded and nullptr returned, so each caller still needs its ASSERT_TRUE before using the
  // pointer. error() is read only when the check has failed.
  std::unique_ptr<RemoteFs> connect(WebDavOptions options = {}) {
    options.ca_file = server.ca_file();
    auto fs = webdav_connect(params_for(server, server.password), options);
    EXPECT_TRUE(fs.has_value()) << fs.error();
    return fs ? std::move(*fs) : nullptr;
  }

  WebDavServer server{GetParam()};
  TempDir local;
};

// One long sequence on a single tree: each step starts from what the one before left, and the last
// check wants the root empty. A step added or moved must keep the paths that later steps name.
TEST_P(WebDavServers, ListsAndChangesFoldersAsTheServerHoldsThem) {
  // Reserved characters go escaped both ways; the server decodes them to these bytes.
  const std::string odd_name = "été x+y 100% #1?;&=.txt";
  write_bytes(server.root() / "docs/a.txt", "hello");
  fs::create_directories(server.root() / "docs/sub");
  write_bytes(server.root() / odd_name, "12345678");
  auto dav = connect();
  ASSERT_TRUE(dav);

  auto top = dav->list_dir("/");
  ASSERT_TRUE(top) << top.error();
  // Exactly two: a WebDAV listing also describes the folder that was asked for, and that one must
  // not come back as an entry.
  ASSERT_EQ(top->size(), 2u);
  const RemoteEntry* docs = find(*top, "docs");
  const RemoteEntry* odd = find(*top, odd_name);
  ASSERT_TRUE(docs && odd);
  EXPECT_TRUE(docs->is_dir);
  EXPECT_FALSE(odd->is_dir);
  EXPECT_EQ(odd->size, 8u);
  struct stat st{};
  ASSERT_EQ(::stat((server.root() / odd_name).c_str(), &st), 0);
  // Only tv_sec is used, because HTTP dates carry whole seconds. A file changed at Unix second 0
  // would read 11644473600 * 10000000 = 116444736000000000.
  EXPECT_EQ(odd->modified, (st.st_mtim.tv_sec + 11644473600) * 10000000);

  // A name with a control character, which a server may write raw into a property, leaves
  // the rest of its folder readable.
  write_bytes(server.root() / "docs/ctrl\x01x.txt", "c");
  // The same folder must list alike with and without the closing slash.
  for (const char* path : {"/docs", "/docs/"}) {
    auto inner = dav->list_dir(path);
    ASSERT_TRUE(inner) << inner.error();
    EXPECT_TRUE(find(*inner, "a.txt") && find(*inner, "sub")) << path;
  }
  fs::remove(server.root() / "docs/ctrl\x01x.txt");
  EXPECT_EQ(dav->list_dir("/missing").error(), "HTTP 404 Not Found");

  ASSERT_TRUE(dav->create_dir("/new")) << "mkcol";
  EXPECT_TRUE(fs::is_directory(server.root() / "new"));
  // MKCOL makes one level only: with /no absent the server answers 409, and the backend passes
  // that on instead of creating the parent.
  EXPECT_EQ(dav->create_dir("/no/such").error(), "HTTP 409 Conflict");

  ASSERT_TRUE(dav->rename("/docs/a.txt", "/new/b.txt"));
  EXPECT_EQ(read_file(server.root() / "new/b.txt"), "hello");
  ASSERT_TRUE(dav->rename("/" + odd_name, "/new/é.txt"));
  // UI_LANG is shared by the whole process. It is 1 only while English messages are compared, and
  // goes back to 0 because other tests expect the French text.
  UI_LANG = 1;
  // WebDAV's MOVE replaces its target unless told not to, so the refusal alone proves little: the
  // next two checks show that b.txt kept its bytes and that the source is still there.
  EXPECT_EQ(dav->rename("/new/é.txt", "/new/b.txt").error(), "An item with this name already exists: b.txt");
  EXPECT_EQ(read_file(server.root() / "new/b.txt"), "hello");
  EXPECT_TRUE(fs::exists(server.root() / "new/é.txt"));
  // Folders: named as collections (nginx refuses them otherwise), a taken name refused.
  ASSERT_TRUE(dav->create_dir("/taken"));
  ASSERT_TRUE(dav->rename("/new", "/moved")) << "a folder rename";
  EXPECT_EQ(read_file(server.root() / "moved/b.txt"), "hello");
  EXPECT_EQ(dav->rename("/moved", "/taken").error(), "An item with this name already exists: taken");
  UI_LANG = 0;
  // A rename onto an existing folder must not slip the source inside it either, as /taken/moved.
  EXPECT_TRUE(fs::is_empty(server.root() / "taken"));
  ASSERT_TRUE(dav->remove_dir("/taken"));
  ASSERT_TRUE(dav->rename("/moved", "/new"));

  ASSERT_TRUE(dav->remove_file("/new/é.txt"));
  EXPECT_FALSE(fs::exists(server.root() / "new/é.txt"));
  // By now a.txt has moved away, so docs holds only sub. The nested folder makes nginx delete
  // several levels; for the others it is taken off the disk first, which leaves docs without
  // folders.
  write_bytes(server.root() / "docs/sub/deep/x.bin", "x");
  // Only nginx tells a link from a folder when deleting: elsewhere a folder holding folders stays.
  if (server.kind() != WebDavServerKind::Nginx) fs::remove_all(server.root() / "docs/sub");
  ASSERT_TRUE(dav->remove_remote_tree("/docs", true));
  EXPECT_FALSE(fs::exists(server.root() / "docs"));
  // /new still holds b.txt, so remove_dir is expected to take a folder with its contents, unlike a
  // plain rmdir.
  ASSERT_TRUE(dav->remove_dir("/new"));
  EXPECT_TRUE(fs::is_empty(server.root()));
}

// site/current -> ../releases/r1, an absolute link to releases/r2, self -> . and up -> ..
// (which leads to releases/r3): what the links lead to stays whole.
TEST_P(WebDavServers, AFolderDeleteRemovesItsLinksNeverWhatTheyLeadTo) {
  for (const char* release : {"r1", "r2", "r3"}) write_bytes(server.root() / "releases" / release / "kept.txt", release);
  write_bytes(server.root() / "site/real/deep/x.txt", "x");
  write_bytes(server.root() / "site/index.html", "i");
  fs::create_symlink("../releases/r1", server.root() / "site/current");
  fs::create_symlink(server.root() / "releases/r2", server.root() / "site/previous");
  // These two links form loops: a delete that followed `self` would find site again inside itself,
  // and one that followed `up` would reach releases and everything else under the root.
  fs::create_symlink(".", server.root() / "site/self");
  fs::create_symlink("..", server.root() / "site/up");
  fs::create_symlink("releases/r1", server.root() / "r1 link");
  auto dav = connect();
  ASSERT_TRUE(dav) << server.log();

  // The result is kept and judged later, because the releases must be whole whether the server
  // carried out the delete or the backend refused it.
  const Status removed = dav->remove_remote_tree("/site", true);
  const auto releases_whole = [&] {
    for (const char* release : {"r1", "r2", "r3"})
      EXPECT_EQ(read_file(server.root() / "releases" / release / "kept.txt"), release) << release;
  };
  releases_whole();
  if (server.kind() != WebDavServerKind::Nginx) {
    // lighttpd and rclone delete a folder by its bare name: nothing tells a link from a folder.
    EXPECT_EQ(removed.error(),
              "Non supprime : /site contient des dossiers, et ce serveur ne distingue pas un lien d'un dossier lors "
              "d'une suppression ; il ne peut pas supprimer un tel dossier sans risque (ce vers quoi mene un lien "
              "pourrait etre supprime aussi).");
    // The same call can be repeated for the English text because the refusal left the tree in
    // place.
    UI_LANG = 1;
    EXPECT_EQ(dav->remove_remote_tree("/site", true).error(),
              "Not deleted: /site holds folders, and this server cannot tell a link from a folder when deleting, so "
              "it cannot delete such a folder safely (what a link leads to could be deleted too).");
    UI_LANG = 0;
    EXPECT_TRUE(fs::exists(server.root() / "site/real/deep/x.txt"));
    return;
  }
  ASSERT_TRUE(removed) << removed.error();
  // symlink_status looks at the path itself. A plain exists() follows links, so a link left behind
  // with its target gone would pass for deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(server.root() / "site")));
  // A link to a folder, deleted itself as the listing shows it, goes alone.
  auto top = dav->list_dir("/");
  ASSERT_TRUE(top) << top.error();
  const RemoteEntry* link = find(*top, "r1 link");
  ASSERT_TRUE(link);
  // is_dir goes in just as the listing gave it, so the delete takes the course it would for an
  // entry picked from that listing.
  ASSERT_TRUE(dav->remove_remote_tree("/r1 link", link->is_dir));
  EXPECT_FALSE(fs::exists(fs::symlink_status(server.root() / "r1 link")));
  releases_whole();
}

TEST_P(WebDavServers, UploadsAndDownloadsAreByteIdentical) {
  auto dav = connect();
  ASSERT_TRUE(dav);
  // 0 checks that an empty body still creates the file, and 3 << 20 is 3145728 bytes. The rounds
  // share their names, so from the second on both the remote and the local file are replaced, not
  // created.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string bytes = random_bytes(size);
    const fs::path source = local.write("up.bin", bytes);
    ByteCounter sent{0};
    const TransferOutcome up = dav->upload(source.string(), "/round trip.bin", sent, CancelSignal::never());
    ASSERT_EQ(up.kind, TransferKind::Done) << up.error;
    // Equality, not a lower bound: headers must not be counted, nor any byte twice.
    EXPECT_EQ(sent.load(), size);
    EXPECT_EQ(read_file(server.root() / "round trip.bin"), bytes);

    ByteCounter received{0};
    const fs::path target = local.path() / "down.bin";
    const TransferOutcome down = dav->download("/round trip.bin", target.string(), received, CancelSignal::never());
    ASSERT_EQ(down.kind, TransferKind::Done) << down.error;
    EXPECT_EQ(received.load(), size);
    EXPECT_EQ(read_file(target), bytes);
    EXPECT_EQ(names_in(local.path()), (std::vector<std::string>{"down.bin", "up.bin"}));
  }
}

// lighttpd stores a PUT under a longer name of its own: names of 214 bytes and more failed.
TEST_P(WebDavServers, AnUploadTakesEveryNameAPlainPutTakes) {
  auto dav = connect();
  ASSERT_TRUE(dav);
  const fs::path source = local.write("up.bin", "long");
  // 214 gives 210 letters and ".txt", 230 gives 226. Both stay under the 255 bytes that common
  // Linux file systems allow for a name.
  for (const std::size_t size : {214u, 230u}) {
    const std::string name = std::string(size - 4, 'n') + ".txt";
    ByteCounter sent{0};
    const TransferOutcome up = dav->upload(source.string(), "/" + name, sent, CancelSignal::never());
    ASSERT_EQ(up.kind, TransferKind::Done) << size << ": " << up.error;
    EXPECT_EQ(read_file(server.root() / name), "long");
  }
}

TEST_P(WebDavServers, WrongPasswordIsRefusedWithTheStatus) {
  WebDavOptions options;
  options.ca_file = server.ca_file();
  // Calls webdav_connect directly, since connect() would record the refusal as a failure. The
  // status is expected from connecting itself, before any listing or transfer.
  auto fs = webdav_connect(params_for(server, "wrong"), options);
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error(), "HTTP 401 Unauthorized");
}

// Cancels once `counter` passes 1 MiB, from another thread, as the queue's Cancel button does.
// Cancelled by the transfer's own count, so a loaded machine cannot let the whole file pass
// before a watching thread gets to run.
struct CancelAfterAMebibyte {
  // Must stay above `signal`, whose initialiser uses it: members are initialised in the order they
  // are declared. The transfer has to be given this same counter, or the cap is never reached.
  ByteCounter counter{0};
  CancelSignal signal = CancelSignal::never().capped(counter, 1u << 20);
};

TEST_P(WebDavServers, CancelledTransfersEndCancelledAndLeaveNothingAtTheTarget) {
  // 50 MiB against a cap of 1 MiB: the cancel falls due after a fiftieth of the file, which leaves
  // ample room for a transfer that notices it a little late.
  const std::string bytes = random_bytes(50u << 20);
  write_bytes(server.root() / "big.bin", bytes);
  const fs::path source = local.write("source.bin", bytes);
  auto dav = connect();
  ASSERT_TRUE(dav);
  {
    // Scoped so that the upload below gets a fresh counter; this one is already past its cap and
    // would cancel at once.
    CancelAfterAMebibyte cancel;
    const TransferOutcome down =
        dav->download("/big.bin", (local.path() / "big.bin").string(), cancel.counter, cancel.signal);
    EXPECT_EQ(down.kind, TransferKind::Cancelled) << down.error;
    EXPECT_GE(cancel.counter.load(), 1u << 20);
  }
  EXPECT_EQ(names_in(local.path()), std::vector<std::string>{"source.bin"});
  CancelAfterAMebibyte cancel;
  const TransferOutcome up = dav->upload(source.string(), "/sent.bin", cancel.counter, cancel.signal);
  EXPECT_EQ(up.kind, TransferKind::Cancelled) << up.error;
  EXPECT_LT(cancel.counter.load(), bytes.size());
}

TEST_P(WebDavServers, FailedTransfersSayWhyAndLeaveAnExistingTargetAlone) {
  write_bytes(server.root() / "small.bin", "new");
  auto dav = connect();
  ASSERT_TRUE(dav);
  const fs::path target = local.write("small.bin", "old");
  ByteCounter unused{0};
  const auto never = CancelSignal::never();
  // The initialisers run in order, so all four transfers are over before the first check. The
  // second names a file the server does have, so its failure can only come from the missing local
  // folder.
  const std::pair<TransferOutcome, std::string> cases[] = {
      {dav->download("/nothing.bin", target.string(), unused, never), "HTTP 404 Not Found"},
      {dav->download("/small.bin", (local.path() / "no/such/x.bin").string(), unused, never),
       "No such file or directory (os error 2)"},
      {dav->upload((local.path() / "absent.bin").string(), "/absent.bin", unused, never),
       "No such file or directory (os error 2)"},
      {dav->upload(local.str(), "/folder.bin", unused, never), "Is a directory (os error 21)"},
  };
  for (const auto& [outcome, error] : cases) {
    EXPECT_EQ(outcome.kind, TransferKind::Failed);
    EXPECT_EQ(outcome.error, error);
  }
  // The 404 download was aimed at this file: the target must not be emptied before the server has
  // agreed to send something.
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(local.path()), std::vector<std::string>{"small.bin"});
  EXPECT_FALSE(fs::exists(server.root() / "absent.bin"));
}

TEST_P(WebDavServers, APauseLongerThanTheTimeOutIsNotIdleness) {
  WebDavOptions options;
  options.timeout = std::chrono::seconds(1);
  auto dav = connect(options);
  ASSERT_TRUE(dav);
  const std::string bytes = random_bytes(3u << 20);
  const fs::path source = local.write("up.bin", bytes);
  // Upload first: the download reads the /paused.bin it leaves on the server.
  for (const bool uploading : {true, false}) {
    SCOPED_TRACE(uploading ? "upload" : "download");
    auto [control, receiver] = channel<JobControl>();
    const CancelSignal signal = CancelSignal::over(std::move(receiver));
    // Queued before the transfer starts, so the pause is already waiting when the signal is first
    // consulted. It lasts about 2.5 seconds, over twice the one-second time-out.
    control.send(JobControl{JobControl::Pause{}});
    std::thread resumer([control = control] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      control.send(JobControl{JobControl::Resume{}});
    });
    ByteCounter counter{0};
    const TransferOutcome outcome =
        uploading ? dav->upload(source.string(), "/paused.bin", counter, signal)
                  : dav->download("/paused.bin", (local.path() / "down.bin").string(), counter, signal);
    // Joined before the ASSERT, which may return from the test: destroying a thread that is still
    // joinable ends the whole process.
    resumer.join();
    ASSERT_EQ(outcome.kind, TransferKind::Done) << outcome.error;
    EXPECT_EQ(read_file(uploading ? server.root() / "paused.bin" : local.path() / "down.bin"), bytes);
  }
}

TEST(WebDavTls, AnUntrustedCertificateFailsWithCurlsText) {
  WebDavServer server(WebDavServerKind::Rclone);
  ASSERT_TRUE(server.started()) << server.log();
  // No options are passed, so nothing names the server's own authority and its certificate cannot
  // be verified.
  auto fs = webdav_connect(params_for(server, server.password));
  ASSERT_FALSE(fs);
  // Only one word is looked for, as the full sentence depends on the TLS library curl was built
  // with.
  EXPECT_NE(fs.error().find("certificate"), std::string::npos) << fs.error();
  EXPECT_NE(fs.error().find(fmt::format("https://127.0.0.1:{}/", server.port())), std::string::npos) << fs.error();
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDavServers,
                         ::testing::Values(WebDavServerKind::Lighttpd, WebDavServerKind::Rclone,
                                           WebDavServerKind::Nginx),
                         [](const auto& info) { return webdav_server_name(info.param); });

}  // namespace
}  // namespace bl
