/*
 * Exercises the FTP backend through its RemoteFs interface against running server processes,
 * comparing what the backend reports with what lies on the disk behind the server. The fixture
 * keeps one server for its whole suite and opens a new connection and local folder for each test.
 * Tests that need a slow, silent, endless or path-splitting server start their own and connect by
 * themselves. ControlledTransfer moves a transfer to a second thread, so the test thread can
 * pause, cancel or time it. The global UI_LANG selects the wording of messages, so several tests
 * set it before they compare error texts.
 */
#include "remote/ftp/ftp.h"
#include "support/ftp_server.h"
#include "support/vsftpd_server.h"
#include "core/text.h"
#include "support/wait.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

namespace bl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The length is also the seed, so a given n yields the same bytes on every run. The loop copies
// whole 8-byte words, and the 8 spare bytes take what the last one writes past n: for n = 13 the
// words land at 0 and 8 and end at 16, within the 21 allocated, and resize cuts back to 13.
std::string random_bytes(std::size_t n) {
  std::mt19937_64 random(n);
  std::string out(n + 8, '\0');
  for (std::size_t at = 0; at < n; at += 8) {
    const std::uint64_t word = random();
    std::memcpy(out.data() + at, &word, 8);
  }
  out.resize(n);
  return out;
}

// The stream is a temporary, so it is flushed and closed before the function returns and a server
// can read the complete file at once.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sorted because directory_iterator promises no order. Dot-files are included, so comparing with
// an exact list also catches a partial or temporary file left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Files on the shared server outlive the test that wrote them, so each test works under top
// folders of its own, such as /list, /cmd or /round. A new test should pick an unused one.
class FtpBackendTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the matching delete runs after the last, not at
  // program exit.
  static void SetUpTestSuite() { server_ = new FtpServer(); }
  static void TearDownTestSuite() { delete server_; }

  // A failed ASSERT here makes gtest skip the test body, so the tests can use ftp_ without
  // checking it.
  void SetUp() override {
    ASSERT_TRUE(server_->ready()) << server_->log();
    Result<std::unique_ptr<RemoteFs>> connected = ftp_connect(server_->params());
    ASSERT_TRUE(connected) << connected.error();
    ftp_ = std::move(*connected);
  }

  // The server's folder for one test, and its server path.
  fs::path on_server(const std::string& relative) const { return fs::path(server_->root()) / relative; }

  // Static because gtest builds a new fixture object for each test; null until SetUpTestSuite has
  // run.
  static FtpServer* server_;
  std::unique_ptr<RemoteFs> ftp_;
  TempDir local_;
};
FtpServer* FtpBackendTest::server_ = nullptr;

TEST_F(FtpBackendTest, ListsNamesSizesFoldersAndTimes) {
  write_bytes(on_server("list/a.txt"), "hello");
  fs::create_directories(on_server("list/sub folder"));
  // The target must be an existing folder, since the listing below is expected to report the
  // followed link as one.
  fs::create_symlink("/etc", on_server("list/docs"));
  const std::string old_file = on_server("list/a.txt").string();
  utimbuf old{};
  old.modtime = 1617602820;  // 2021-04-05 06:07:00 UTC: listed with its year, no time of day
  ::utime(old_file.c_str(), &old);
  write_bytes(on_server("list/recent.bin"), random_bytes(3000));

  Result<std::vector<RemoteEntry>> rows = ftp_->list_dir("/list");
  ASSERT_TRUE(rows) << rows.error();
  std::map<std::string, RemoteEntry> by_name;
  // Indexed by name because the order of rows is not part of this test. The assertion on the size
  // comes first, as operator[] would quietly add an empty entry for a missing name.
  for (const RemoteEntry& row : *rows) by_name[row.name] = row;
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name["a.txt"].size, 5u);
  EXPECT_FALSE(by_name["a.txt"].is_dir);
  // The expected value counts 100-nanosecond ticks from 1601: 1617602820 + 11644473600 =
  // 13262076420 seconds, times 10,000,000 ticks.
  EXPECT_EQ(by_name["a.txt"].modified, (1617602820LL + 11'644'473'600) * 10'000'000);  // MLSD: to the second
  EXPECT_TRUE(by_name["sub folder"].is_dir);
  // MLSD says what the link leads to (pyftpdlib follows it); the question about links still knows it.
  EXPECT_TRUE(by_name["docs"].is_dir);
  EXPECT_TRUE(ftp_->is_link("/list/docs"));
  EXPECT_FALSE(ftp_->is_link("/list/a.txt"));
  EXPECT_EQ(by_name["recent.bin"].size, 3000u);
  const auto now_filetime =
      (std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
       11'644'473'600) *
      10'000'000;
  // The time is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(by_name["recent.bin"].modified);
  // The tolerance of 120e7 ticks is 120 seconds. Ticks of this size exceed what a double holds
  // exactly, but the rounding is a few ticks and does not matter here.
  EXPECT_NEAR(static_cast<double>(*by_name["recent.bin"].modified), static_cast<double>(now_filetime), 120e7);

  const Result<std::vector<RemoteEntry>> missing = ftp_->list_dir("/no such folder");
  ASSERT_FALSE(missing);
  // The code appears twice because the backend puts it in brackets before the server's own line,
  // which begins with it too. Only this prefix is compared, as the rest is the server's wording.
  EXPECT_TRUE(missing.error().starts_with("Invalid response: [501] 501 ")) << missing.error();
}

TEST_F(FtpBackendTest, CreatesRenamesAndRemoves) {
  ASSERT_TRUE(ftp_->create_dir("/cmd"));
  EXPECT_TRUE(fs::is_directory(on_server("cmd")));
  const Status again = ftp_->create_dir("/cmd");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("Invalid response: [550] 550 ")) << again.error();

  write_bytes(on_server("cmd/one.txt"), "1");
  ASSERT_TRUE(ftp_->rename("/cmd/one.txt", "/cmd/two.txt"));
  EXPECT_EQ(names_in(on_server("cmd")), std::vector<std::string>{"two.txt"});
  // The target exists, so the rename has to be refused with the backend's own message and the old
  // content must survive. UI_LANG goes back to 0 right after the comparison because later tests
  // share it.
  write_bytes(on_server("cmd/.kept"), "kept");
  UI_LANG = 1;
  EXPECT_EQ(ftp_->rename("/cmd/two.txt", "/cmd/.kept").error(), "An item with this name already exists: .kept");
  UI_LANG = 0;
  EXPECT_EQ(read_file(on_server("cmd/.kept")), "kept");
  ASSERT_TRUE(ftp_->remove_file("/cmd/.kept"));
  // With a free target the missing source is what fails, and that error is the server's 550 reply.
  const Status no_source = ftp_->rename("/cmd/missing", "/cmd/three.txt");
  ASSERT_FALSE(no_source);
  EXPECT_TRUE(no_source.error().starts_with("Invalid response: [550] 550 ")) << no_source.error();

  ASSERT_TRUE(ftp_->remove_file("/cmd/two.txt"));
  // Removing a file that is already gone is reported as a failure, not taken as success.
  EXPECT_FALSE(ftp_->remove_file("/cmd/two.txt"));
  ASSERT_TRUE(ftp_->remove_dir("/cmd"));
  EXPECT_FALSE(fs::exists(on_server("cmd")));

  // The tree has nested folders, files beside folders and an empty folder, so removal has to go
  // down first and delete each folder after its content. The last check shows that /tree itself
  // went as well.
  write_bytes(on_server("tree/a/b/c.txt"), "c");
  write_bytes(on_server("tree/a/d.txt"), "d");
  fs::create_directories(on_server("tree/empty"));
  write_bytes(on_server("tree/e.txt"), "e");
  ASSERT_TRUE(ftp_->remove_remote_tree("/tree", true));
  EXPECT_FALSE(fs::exists(on_server("tree")));
  EXPECT_FALSE(ftp_->remove_dir("/tree"));
}

TEST_F(FtpBackendTest, TransfersRoundTripByteForByte) {
  // Holds each of the 256 byte values, then mixed line endings and 0x1a, which a text-mode
  // transfer could change or cut.
  std::string all_values;
  for (int i = 0; i < 256; ++i) all_values += static_cast<char>(i);
  all_values += "\r\n\n\r\r\n\x1a";
  // The empty case must still create a file on both sides with a count of 0. The 3 MiB case,
  // 3,145,728 bytes, takes many libcurl blocks, so it also covers the joins between them.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""}, {"one", "x"}, {"three-mib", random_bytes(3 << 20)}, {"all-values", all_values},
      {"odd %41 name;#?\xc3\xa9", "named"}};  // reaches the server as it is, not URL-decoded twice
  for (const auto& [name, bytes] : cases) {
    const std::string source = local_.write(std::string("up/") + name, bytes).string();
    const std::string server_path = std::string("/round/") + name;
    fs::create_directories(on_server("round"));
    ByteCounter sent{0};
    const TransferOutcome up = ftp_->upload(source, server_path, sent, CancelSignal::never());
    ASSERT_EQ(up.kind, TransferKind::Done) << name << ": " << up.error;
    EXPECT_EQ(sent.load(), bytes.size()) << name;
    // substr(1) drops the leading slash, giving "round/one" from "/round/one". Joining an absolute
    // path to the server root with operator/ would discard the root.
    EXPECT_EQ(read_file(on_server(server_path.substr(1))), bytes) << name;

    ASSERT_TRUE(ftp_->list_dir("/round"));  // listings go in ASCII mode; the transfer must not
    const std::string target = (local_.path() / "down" / name).string();
    fs::create_directories(local_.path() / "down");
    ByteCounter received{0};
    const TransferOutcome down = ftp_->download(server_path, target, received, CancelSignal::never());
    ASSERT_EQ(down.kind, TransferKind::Done) << name << ": " << down.error;
    EXPECT_EQ(received.load(), bytes.size()) << name;
    EXPECT_EQ(read_file(target), bytes) << name;
  }
  // An exact list of the folder: five downloads leave five files and nothing temporary beside
  // them.
  EXPECT_EQ(names_in(local_.path() / "down"),
            (std::vector<std::string>{"all-values", "empty", "odd %41 name;#?\xc3\xa9", "one", "three-mib"}));
}

TEST_F(FtpBackendTest, AFailedDownloadLeavesTheLocalFileAsItWas) {
  const std::string kept = local_.write("kept.txt", "mine").string();
  ByteCounter counter{0};
  // The target already exists with content, so opening it for writing before the server has
  // accepted the request would lose "mine".
  const TransferOutcome missing = ftp_->download("/not-there.bin", kept, counter, CancelSignal::never());
  ASSERT_EQ(missing.kind, TransferKind::Failed);
  EXPECT_TRUE(missing.error.starts_with("Invalid response: [550] 550 ")) << missing.error;
  EXPECT_EQ(read_file(kept), "mine");

  // Here the target does not exist, and a failure must not leave an empty or partial file under
  // its name or another.
  const TransferOutcome fresh =
      ftp_->download("/not-there.bin", (local_.path() / "fresh.bin").string(), counter, CancelSignal::never());
  EXPECT_EQ(fresh.kind, TransferKind::Failed);
  EXPECT_EQ(names_in(local_.path()), std::vector<std::string>{"kept.txt"});

  // The connection is still in step: the next command gets its own reply.
  ASSERT_TRUE(ftp_->create_dir("/after-failure")) << "";
  EXPECT_TRUE(fs::is_directory(on_server("after-failure")));

  const TransferOutcome no_folder = ftp_->download("/after-failure", kept, counter, CancelSignal::never());
  EXPECT_EQ(no_folder.kind, TransferKind::Failed);
  // The local source is missing, so the error is the operating system's text for ENOENT with no
  // prefix from the connection.
  const TransferOutcome no_local =
      ftp_->upload((local_.path() / "absent").string(), "/x", counter, CancelSignal::never());
  EXPECT_EQ(no_local.kind, TransferKind::Failed);
  EXPECT_EQ(no_local.error, "No such file or directory (os error 2)");
}

// Runs a download or an upload of a 50 MiB file on another thread, controlled by a job channel.
struct ControlledTransfer {
  // Written by the transfer thread while the test thread polls it. The task reaches it through
  // this object, so a ControlledTransfer must not be copied or moved once built.
  ByteCounter counter{0};
  Sender<JobControl> control;
  // A future from std::async waits for its task when destroyed. Declared last, it is destroyed
  // first, so the transfer has ended before control and counter go, even when an ASSERT leaves the
  // test early.
  std::future<TransferOutcome> outcome;

  // The RemoteFs is held by reference and must outlive the transfer; the two paths are copied into
  // the task, since callers pass temporaries.
  ControlledTransfer(RemoteFs& ftp, bool download, const std::string& from, const std::string& to)
      : control(nullptr) {
    // The sender stays with the test and the receiver moves into the signal that the transfer
    // consults.
    auto [tx, rx] = channel<JobControl>();
    control = tx;
    // launch::async is required: a deferred task would not start until get(), and wait_for would
    // report deferred instead of ready or timeout.
    outcome = std::async(std::launch::async, [&ftp, download, from, to, this, signal = CancelSignal::over(std::move(rx))] {
      return download ? ftp.download(from, to, counter, signal) : ftp.upload(from, to, counter, signal);
    });
  }
  // Returns once the first bytes are counted, so that what follows hits a transfer under way. It
  // also returns when the transfer has ended, as one that failed before moving a byte would never
  // raise the counter.
  void wait_for_bytes() {
    wait_until([&] { return counter.load() != 0 || outcome.wait_for(0s) == std::future_status::ready; });
  }
};

// 50 << 20 is 52,428,800 bytes, enough that a Cancel or Pause sent after the first bytes arrives
// long before the end on a local connection.
constexpr std::size_t kBig = 50 << 20;

TEST_F(FtpBackendTest, ACancelStopsATransferAndTheConnectionGoesOn) {
  write_bytes(on_server("big/fifty.bin"), std::string(kBig, 'z'));
  const std::string upload_source = local_.write("fifty-up.bin", std::string(kBig, 'u')).string();
  // Both directions use the same connection one after the other, so the upload also depends on the
  // cancelled download having left it usable.
  for (const bool download : {true, false}) {
    const std::string target = (local_.path() / "fifty.bin").string();
    ControlledTransfer transfer(*ftp_, download, download ? "/big/fifty.bin" : upload_source,
                                download ? target : "/big/up.bin");
    transfer.wait_for_bytes();
    transfer.control.send({JobControl::Cancel{}});
    ASSERT_EQ(transfer.outcome.wait_for(WAIT_LIMIT), std::future_status::ready);
    const TransferOutcome outcome = transfer.outcome.get();
    EXPECT_EQ(outcome.kind, TransferKind::Cancelled) << download << " " << outcome.error;
    EXPECT_LT(transfer.counter.load(), kBig) << download;
    EXPECT_FALSE(fs::exists(target));
    // Only the upload's source may remain: the cancelled download leaves neither its target nor a
    // partial file under another name.
    EXPECT_EQ(names_in(local_.path()), std::vector<std::string>{"fifty-up.bin"});

    // The listing needs a command, a data connection and a final reply, so it would fail if the
    // cancelled transfer's replies were still waiting to be read.
    Result<std::vector<RemoteEntry>> rows = ftp_->list_dir("/big");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_TRUE(std::any_of(rows->begin(), rows->end(), [](const RemoteEntry& e) { return e.name == "fifty.bin"; }));
  }
}

TEST_F(FtpBackendTest, APauseHoldsTheTransferUntilResume) {
  write_bytes(on_server("pause/fifty.bin"), random_bytes(kBig));
  const std::string target = (local_.path() / "fifty.bin").string();
  ControlledTransfer transfer(*ftp_, true, "/pause/fifty.bin", target);
  transfer.wait_for_bytes();
  transfer.control.send({JobControl::Pause{}});
  // The signal is asked before each block libcurl hands over, so the block under way when the
  // Pause was sent is the last before the hold.
  const std::uint64_t sent_at = transfer.counter.load();
  // Unheld, the transfer would end or move many blocks meanwhile; load only makes it move less.
  constexpr auto HELD_SPAN = 600ms;  // the transfer must still be held after it
  // A timeout status means the task is still running, which is what a hold looks like from
  // outside.
  EXPECT_EQ(transfer.outcome.wait_for(HELD_SPAN), std::future_status::timeout);
  // CURL_MAX_WRITE_SIZE is the largest block libcurl passes to a write callback, so at most one
  // more block may be counted after sent_at.
  EXPECT_LE(transfer.counter.load(), sent_at + CURL_MAX_WRITE_SIZE);
  transfer.control.send({JobControl::Resume{}});
  ASSERT_EQ(transfer.outcome.wait_for(WAIT_LIMIT), std::future_status::ready);
  EXPECT_EQ(transfer.outcome.get().kind, TransferKind::Done);
  EXPECT_EQ(transfer.counter.load(), kBig);
  // Compared inside EXPECT_TRUE, so a mismatch does not print two 50 MiB strings.
  EXPECT_TRUE(read_file(target) == read_file(on_server("pause/fifty.bin")));
}

// A server that stops answering (SIGSTOP) ends a transfer and a close within the time-out; a
// Pause longer than the time-out is not the server's silence.
TEST(FtpTimeouts, AStoppedServerFailsTheTransferAndDoesNotHoldTheClose) {
  UI_LANG = 1;
  FtpServer server({.pasv_only_announcing = "", .bytes_per_second = 65536});
  ASSERT_TRUE(server.ready()) << server.log();
  // 1 << 18 is 262,144 bytes, which at 65,536 bytes per second takes about 4 seconds. The transfer
  // is therefore still running when the Pause or the SIGSTOP comes.
  write_bytes(fs::path(server.root()) / "slow.bin", std::string(1 << 18, 's'));
  const FtpOptions options{.timeout = 2s};
  TempDir local;
  {
    Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(server.params(), options);
    ASSERT_TRUE(ftp) << ftp.error();
    ControlledTransfer transfer(**ftp, true, "/slow.bin", (local.path() / "paused.bin").string());
    transfer.wait_for_bytes();
    transfer.control.send({JobControl::Pause{}});
    // 3.5 s outlasts the 2 s time-out, so a pause counted as silence would end this transfer as
    // Failed instead of Done.
    std::this_thread::sleep_for(3500ms);
    transfer.control.send({JobControl::Resume{}});
    ASSERT_EQ(transfer.outcome.wait_for(WAIT_LIMIT), std::future_status::ready);
    const TransferOutcome outcome = transfer.outcome.get();
    EXPECT_EQ(outcome.kind, TransferKind::Done) << outcome.error;
  }
  Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(server.params(), options);
  ASSERT_TRUE(ftp) << ftp.error();
  ControlledTransfer transfer(**ftp, true, "/slow.bin", (local.path() / "stopped.bin").string());
  transfer.wait_for_bytes();
  // SIGSTOP freezes the process while the kernel keeps its sockets open, so the client sees
  // silence and not a closed connection.
  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  // The result is stored instead of asserted so that SIGCONT is sent in either case; returning
  // here would leave the server frozen while the future waits for its task.
  const bool ended = transfer.outcome.wait_for(WAIT_LIMIT) == std::future_status::ready;
  const auto failed_after = std::chrono::steady_clock::now() - stopped;
  if (ended) {
    const TransferOutcome outcome = transfer.outcome.get();
    EXPECT_EQ(outcome.kind, TransferKind::Failed);
    EXPECT_EQ(outcome.error, "timed out during RETR: nothing received or sent for 2 s");
    // Looser than the 2 s time-out because bytes already in socket buffers can still arrive after
    // the stop, and each arrival restarts the silence.
    EXPECT_LT(failed_after, 8s);
  } else {
    ADD_FAILURE() << "the transfer is still running " << WAIT_LIMIT.count() << " s after the server stopped";
  }
  ::kill(server.pid(), SIGCONT);
  // The resumed server lets an unfinished transfer end, so the file check below does not race with
  // it.
  if (!ended) transfer.outcome.wait();
  EXPECT_FALSE(fs::exists(local.path() / "stopped.bin"));

  Result<std::unique_ptr<RemoteFs>> frozen = ftp_connect(server.params(), options);
  ASSERT_TRUE(frozen) << frozen.error();
  // A finished listing shows that the session is logged in and working before the server freezes,
  // so reset() has a live connection to close.
  ASSERT_TRUE((*frozen)->list_dir("/"));
  ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
  const auto closing = std::chrono::steady_clock::now();
  frozen->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 6s) << "closing waits for no reply beyond the time-out";
  ::kill(server.pid(), SIGCONT);
}

TEST_F(FtpBackendTest, RefusesLineBreaksBeforeSendingAnything) {
  const std::string refused = "Connection error: FTP command must not contain CR or LF";
  ByteCounter counter{0};
  const std::string target = (local_.path() / "x").string();
  // A break inside a path would end the command and let the rest pass as another one, here DELE.
  // The third path needs its explicit length of 4, because a plain literal would stop at the NUL
  // and lose the "b".
  for (const std::string& path : {std::string("/a\r\nDELE /victim"), std::string("/a\nb"), std::string("/a\0b", 4)}) {
    EXPECT_EQ(ftp_->list_dir(path).error(), refused);
    EXPECT_EQ(ftp_->create_dir(path).error(), refused);
    EXPECT_EQ(ftp_->remove_file(path).error(), refused);
    EXPECT_EQ(ftp_->remove_dir(path).error(), refused);
    // The first path is acceptable, so the refusal can only come from checking the second.
    EXPECT_EQ(ftp_->rename("/ok", path).error(), refused);
    EXPECT_EQ(ftp_->download(path, target, counter, CancelSignal::never()).error, refused);
    // The local source does not exist either, so getting this text shows that the server path is
    // checked before the file is opened.
    EXPECT_EQ(ftp_->upload(target, path, counter, CancelSignal::never()).error, refused);
  }
  EXPECT_FALSE(fs::exists(target));
}

TEST(FtpConnect, ReportsTheServersRefusalAndNetworkErrors) {
  FtpServer server;
  ASSERT_TRUE(server.ready()) << server.log();
  RemoteParams wrong = server.params();
  // The server is reachable and only the login fails, so the error carries the server's 530 line
  // and not a connection error.
  wrong.password = "not-the-password";
  const Result<std::unique_ptr<RemoteFs>> refused = ftp_connect(wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Invalid response: [530] 530 Authentication failed.");

  const ClosedPort closed_port;
  RemoteParams nobody = server.params();
  nobody.port = closed_port.port();
  const Result<std::unique_ptr<RemoteFs>> closed = ftp_connect(nobody);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(),
            fmt::format("Connection error: Couldn't connect to server at {} port {}", nobody.host, nobody.port));

  // Copied from nobody, so it keeps the closed port. An IPv6 host contains colons and has to be
  // bracketed inside a URL to stay apart from the port.
  RemoteParams loopback6 = nobody;
  loopback6.host = "::1";
  const Result<std::unique_ptr<RemoteFs>> no_server6 = ftp_connect(loopback6);
  ASSERT_FALSE(no_server6);
  EXPECT_NE(no_server6.error().find("::1 port"), std::string::npos) << no_server6.error();  // a host, not a URL error

  // Neither a space nor a slash can be part of a host. Put into a URL unchecked, the slash would
  // start the path and "/c" would no longer belong to the host.
  RemoteParams bad_host = server.params();
  bad_host.host = "a b/c";
  const Result<std::unique_ptr<RemoteFs>> unusable = ftp_connect(bad_host);
  ASSERT_FALSE(unusable);
  EXPECT_TRUE(unusable.error().starts_with("Connection error: ")) << unusable.error();
}

// A server that greets, then leaves USER (or PASS) unanswered: the error names the step.
TEST(FtpConnect, AStallDuringTheLoginNamesItsStep) {
  // The script greets, reads USER and then goes silent, answers and goes silent after PASS, or
  // closes the connection. CLOSE is the script's own word, not an FTP command. Silent sockets are
  // stored in kept because Python would close an unreferenced one, and the client would then see a
  // break instead of a stall.
  static constexpr const char* kSilentAfter = R"(
import socket, sys
port, step = int(sys.argv[1]), sys.argv[2]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(4)
kept = []
while True:
    c, _ = server.accept()
    c.sendall(b"220 hello\r\n")
    lines = c.makefile("rb")
    lines.readline()
    if step == "PASS":
        c.sendall(b"331 password please\r\n")
        lines.readline()
    if step == "CLOSE":
        c.shutdown(socket.SHUT_RDWR)
        c.close()
        continue
    kept.append((c, lines))
)";
  // exchange returns the former value, which is put back after the loop so that other tests keep
  // their language.
  const std::uint8_t language = UI_LANG.exchange(1);
  for (const std::string step : {"USER", "PASS", "CLOSE"}) {
    TempDir dir;
    const StartedServer server = start_on_free_port([&](std::uint16_t port) {
      return ServerProcess({"/usr/bin/python3", "-c", kSilentAfter, std::to_string(port), step},
                           (dir.path() / "log").string());
    });
    ASSERT_NE(server.port, 0);
    RemoteParams params{"127.0.0.1", "ann", "secret", "/", server.port, false, RemoteProtocol::Ftp};
    const Result<std::unique_ptr<RemoteFs>> stalled = ftp_connect(params, FtpOptions{.timeout = 1s});
    ASSERT_FALSE(stalled);
    // libcurl bounds the whole reply, however slowly its bytes would come.
    EXPECT_EQ(stalled.error(), step == "CLOSE"
                                   ? "Connection error: the connection broke while the server was replying"
                                   : fmt::format("timed out during {}: the server's reply took longer than 1 s", step));
  }
  UI_LANG = language;
}

TEST(FtpConnect, DataConnectionsGoToTheServerNotToTheAnnouncedAddress) {
  // The announced address belongs to a range reserved for documentation. The listing can only
  // arrive if the client takes the port from the reply and keeps the host of its control
  // connection.
  FtpServer server({.pasv_only_announcing = "203.0.113.9"});
  ASSERT_TRUE(server.ready()) << server.log();
  write_bytes(fs::path(server.root()) / "f.txt", "data");
  Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(server.params());
  ASSERT_TRUE(ftp) << ftp.error();
  Result<std::vector<RemoteEntry>> rows = (*ftp)->list_dir("/");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().name, "f.txt");
}

// Resident memory of the test process.
std::uint64_t resident_bytes() {
  // statm counts in pages, the total size first and the resident part second, hence the
  // multiplication by the page size. If it cannot be read, the result is 0.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

TEST(FtpListing, AnEndlessListingStopsAtItsLimitOrACancel) {
  UI_LANG = 1;
  FtpServerOptions endless;
  endless.endless_listings = true;
  FtpServer server(endless);
  ASSERT_TRUE(server.ready()) << server.log();
  const std::string label = fmt::format("ftp://127.0.0.1:{}", server.port());
  struct Case {
    ListingLimits limits;
    std::string error;
  };
  // Each case sets the other limit out of reach, so only one can trip. 4 << 20 bytes appears in
  // the message as 4 MB, and 5000 entries with a thousands separator.
  const Case cases[] = {
      {{.bytes = 4 << 20, .entries = 10'000'000}, "it passed the limit of 4 MB."},
      {{.bytes = 1 << 30, .entries = 5000}, "it passed the limit of 5,000 entries."},
  };
  for (const Case& c : cases) {
    FtpOptions options;
    options.listing = c.limits;
    Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(server.params(), options);
    ASSERT_TRUE(ftp) << ftp.error();
    const std::uint64_t before = resident_bytes();
    const Result<std::vector<RemoteEntry>> rows = (*ftp)->list_dir("/endless");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), fmt::format("The listing from {} was stopped: {}", label, c.error));
    // Allows 64 MiB of growth, far above the 4 MiB limit but small enough to show that an endless
    // listing is not piling up in memory.
    EXPECT_LT(resident_bytes(), before + (64u << 20));
    ASSERT_TRUE((*ftp)->list_dir("/")) << "the connection still lists";
  }

  Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(server.params());
  ASSERT_TRUE(ftp) << ftp.error();
  auto [control, receiver] = channel<JobControl>();
  // The Cancel is queued before the listing starts, so no second thread is needed and the result
  // does not depend on timing.
  control.send(JobControl{JobControl::Cancel{}});
  const Result<std::vector<RemoteEntry>> cancelled =
      (*ftp)->list_dir_cancellable("/endless", CancelSignal::over(std::move(receiver)));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), kListingCancelledText);
}

// A server whose LIST goes through a shell's `ls` (inetutils-ftpd) splits a path at its spaces:
// such a folder is listed from inside it, and the connection goes back to where it was.
TEST(FtpListing, APathAShellWouldSplitIsListedFromInside) {
  // Commands are logged because the rows alone cannot show how the folder was listed; the checks
  // at the end read the log.
  FtpServer server(FtpServerOptions{.log_commands = true, .without_mlst = true, .list_through_shell = true});
  ASSERT_TRUE(server.ready()) << server.log();
  write_bytes(fs::path(server.root()) / "a/one two/f.txt", "f");
  fs::create_directories(fs::path(server.root()) / "a/one two/sub");
  Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(server.params());
  ASSERT_TRUE(ftp) << ftp.error();
  for (int twice = 0; twice < 2; ++twice) {  // before and after "-a" was refused
    const Result<std::vector<RemoteEntry>> rows = (*ftp)->list_dir("/a/one two");
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> names;
    for (const RemoteEntry& row : *rows) names.push_back(row.name);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"f.txt", "sub"}));
  }
  const std::string log = server.log();
  EXPECT_NE(log.find("<- CWD /a/one two"), std::string::npos) << log;
  EXPECT_EQ(log.find("<- LIST /a/one two"), std::string::npos) << log;
  const std::size_t entered = log.find("<- CWD /a/one two");
  // The search starts at the first CWD into the folder, so only a later return counts. The newline
  // makes the match exact, as "CWD /" alone also begins "CWD /a/one two".
  EXPECT_NE(log.find("<- CWD /\n", entered), std::string::npos) << "back where the login put it: " << log;
}

// Servers that hide dot-files from a plain LIST (vsftpd), and one that knows no MLSD and takes
// "-a" for a path: every name is listed, and a rename never replaces a name the listing missed.
TEST(FtpHiddenFiles, EveryNameIsListedAndNoneReplacedUnasked) {
  const std::uint8_t language = UI_LANG.exchange(1);
  VsftpdServer vsftpd;
  ASSERT_TRUE(vsftpd.ready()) << vsftpd.log();
  FtpServer plain(FtpServerOptions{.without_mlst = true});
  ASSERT_TRUE(plain.ready()) << plain.log();
  struct Target {
    std::string name;
    RemoteParams params;
    fs::path folder;  // the local folder behind the server path `base`
    // Empty for the server's root, so that base + "/visible" gives "/visible" without a double
    // slash. Only list_dir needs "/" in its place.
    std::string base;
  } targets[] = {{"vsftpd", vsftpd.params(), vsftpd.pub(), "/pub"},
                 {"pyftpdlib without MLSD", plain.params(), plain.root(), ""}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    // "..dots" and "..." begin like the "." and ".." entries but are real names, so a filter must
    // compare whole names. Each file holds its own name as content, which later shows whether
    // .keep was overwritten.
    for (const char* name : {".hidden", "..dots", "...", "visible", ".keep", "dir/.inner", "dir/shown"})
      write_bytes(t.folder / name, name);
    fs::create_directories(t.folder / ".empty");
    // vsftpd's anonymous user changes only what every user may change.
    for (const auto& e : fs::recursive_directory_iterator(t.folder))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms::all);
    Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(t.params);
    ASSERT_TRUE(ftp) << ftp.error();
    for (int twice = 0; twice < 2; ++twice) {  // the second after a refused option was remembered
      Result<std::vector<RemoteEntry>> rows = (*ftp)->list_dir(t.base.empty() ? "/" : t.base);
      ASSERT_TRUE(rows) << rows.error();
      std::vector<std::string> names;
      for (const RemoteEntry& row : *rows) names.push_back(row.name);
      std::ranges::sort(names);
      EXPECT_EQ(names, (std::vector<std::string>{"...", "..dots", ".empty", ".hidden", ".keep", "dir", "visible"}));
    }
    // One taken name is a file and the other an empty folder. Many servers replace an existing
    // file on rename without asking, so the backend must find the name first, although a plain
    // LIST hides it.
    for (const char* taken : {".keep", ".empty"}) {
      const Status renamed = (*ftp)->rename(t.base + "/visible", t.base + "/" + taken);
      ASSERT_FALSE(renamed) << taken;
      EXPECT_EQ(renamed.error(), fmt::format("An item with this name already exists: {}", taken));
    }
    EXPECT_EQ(read_file(t.folder / ".keep"), ".keep");
    EXPECT_TRUE(fs::exists(t.folder / "visible"));
    // A free name with a leading dot is accepted, so the refusals above come from the names being
    // taken and not from the dot.
    ASSERT_TRUE((*ftp)->rename(t.base + "/visible", t.base + "/.visible"));
    // The folder still holds .inner, which a plain LIST would hide. If it were missed, the server
    // would refuse to remove a folder that is not empty.
    const Status removed = (*ftp)->remove_remote_tree(t.base + "/dir", true);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(t.folder / "dir"));
  }
  UI_LANG = language;
}

}  // namespace
}  // namespace bl
