// The backend against OpenSSH's sshd and sftp-server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "briskops/checksum.h"
#include "remote/sftp/sftp.h"
#include "support/process.h"
#include "support/sshd_params.h"
#include "support/sshd_server.h"
#include "support/tcp_table.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

// The directory iterator holds a descriptor of its own on /proc/self/fd while it counts, so the
// result includes it. Each call adds the same one, so a count taken before and one taken after can
// be compared directly.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// True once sshd has logged, after `from`, the end of a connection that never logged in (its
// lines end in "\r\n").
bool logged_connection_end(const std::string& log, std::size_t from) {
  // Any of the three endings will do, since which one sshd writes depends on how the peer left.
  // The inner loop goes on past a match that fails the test below, because other connections may
  // have ended first.
  for (const char* end : {"Connection closed by ", "Disconnected from ", "Connection reset by "})
    for (auto at = log.find(end, from); at != std::string::npos; at = log.find(end, at + 1)) {
      // A match without a newline is a line still being written. It is passed over, and a caller
      // that polls sees it complete on a later call.
      const auto line_end = log.find('\n', at);
      if (line_end != std::string::npos && log.substr(at, line_end - at).find(" [preauth]") != std::string::npos)
        return true;
    }
  // False means "not yet" as much as "no", so callers wrap this in wait_until.
  return false;
}

// Bytes that reveal lost, repeated or swapped pieces. 131 is odd, so the first term runs through
// all 256 values and repeats every 256 bytes; i / 4093 shifts that cycle by one every 4093 bytes.
// Byte 0 is 0, but byte 32768 is 8, because 32768 * 131 is a multiple of 256 and 32768 / 4093 is
// 8. Without the second term the two blocks would look the same.
std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return out;
}

// One sshd serves the whole suite through the static members, while gtest builds a new fixture
// object, and with it a new local folder, for each test. Tests stay apart by working in a remote
// folder named after the test, but they share the server's log.
class SftpServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Result<std::unique_ptr<SshdServer>> started = SshdServer::start();
    if (!started) {
      // A failed start does not fail the suite: the reason is kept and SetUp skips each test with
      // it. Either server_ or skip_reason_ is set once this function returns.
      skip_reason_ = new std::string(started.error());
      return;
    }
    // Ownership passes from the unique_ptr to the raw static pointer, and TearDownTestSuite
    // deletes it.
    server_ = started->release();
  }
  static void TearDownTestSuite() {
    // Also reached when the start failed; deleting a null pointer does nothing.
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // Skipping here returns from SetUp and keeps gtest from running the test body. It has to come
    // first, because everything below dereferences server_.
    if (server_ == nullptr) GTEST_SKIP() << "no sshd for this test: " << *skip_reason_;
    // Set again for each test, since the expected texts are English and
    // RefusedLoginsInBothLanguages leaves the value at 0.
    UI_LANG = 1;
    known_hosts_ = (local_.path() / "known_hosts").string();
    // The temporary stream closes at the end of the statement, so the line is on disk before any
    // connection reads it. With the key known, connections need no prompt.
    std::ofstream(known_hosts_) << sshd_known_hosts_line(*server_);
    // The test's own folder on the server, owned by the test account.
    remote_ = server_->files() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(remote_);
    ::chown(remote_.c_str(), owner(server_->files()), group(server_->files()));
  }

  // The account is read from the server's own folder, not passed around: whatever owns files() has
  // to own what the tests put there, or sftp-server could not change it.
  static uid_t owner(const fs::path& p) {
    struct stat s{};
    ::stat(p.c_str(), &s);
    return s.st_uid;
  }
  static gid_t group(const fs::path& p) {
    struct stat s{};
    ::stat(p.c_str(), &s);
    return s.st_gid;
  }

  RemoteParams params() const { return sshd_params(*server_); }

  // Reads known_hosts_ at the time of the call, so a test may rewrite the file or override the
  // path in the returned copy before connecting.
  SftpSettings settings() const {
    SftpSettings s;
    s.known_hosts_path = known_hosts_;
    s.request_timeout = std::chrono::seconds(10);
    return s;
  }

  // Connects with an empty prompt function, which means that a key missing from known_hosts_ is
  // refused. On failure it records the error and returns null, so callers follow it with
  // ASSERT_TRUE.
  std::unique_ptr<RemoteFs> connect() {
    Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(params(), {}, settings());
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns one. The streamed error() is evaluated only when the check fails.
    EXPECT_TRUE(fs.has_value()) << fs.error();
    return fs ? std::move(*fs) : nullptr;
  }

  // A file or folder on the server side, owned by the test account.
  std::string put_remote(const std::string& name, const std::string& content) {
    // Writes straight to the disk, not through the backend, so the setup does not depend on the
    // code under test. The name may contain folders, as in "keep/precious", but they must exist
    // already.
    const std::string path = remote_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    ::chown(path.c_str(), owner(server_->files()), group(server_->files()));
    return path;
  }
  std::string mkdir_remote(const std::string& name) {
    std::string path = remote_;
    // Goes one component at a time so that each new level gets its owner: "tree/a/b" creates and
    // hands over tree, then tree/a, then tree/a/b. A level that exists already is no error for
    // create_directory.
    for (const auto& part : fs::path(name)) {
      path += "/" + part.string();
      fs::create_directory(path);
      ::chown(path.c_str(), owner(server_->files()), group(server_->files()));
    }
    return path;
  }
  // Names in the folder, temporary siblings included.
  static std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to be compared with a literal list.
    std::sort(out.begin(), out.end());
    return out;
  }

  static SshdServer* server_;
  static std::string* skip_reason_;
  TempDir local_;
  std::string known_hosts_;
  std::string remote_;
};

SshdServer* SftpServer::server_ = nullptr;
std::string* SftpServer::skip_reason_ = nullptr;

// A job's cancel signal and a thread that cancels once `counter` has passed `after` bytes.
struct CancelAfter {
  // The counter is kept by reference in the thread, so it must outlive this object: declare it
  // first. The transfer must also be able to reach `after` bytes, because the destructor waits for
  // the thread, and the thread waits for the count.
  explicit CancelAfter(ByteCounter& counter, std::uint64_t after) {
    auto [sender, receiver] = channel<JobControl>();
    // Replaces the never() default before the thread starts. The transfer must therefore take
    // `signal` from the finished object.
    signal = CancelSignal::over(std::move(receiver));
    thread = std::thread([&counter, after, sender = std::move(sender)]() mutable {
      while (counter.load() < after) std::this_thread::yield();
      sender.send(JobControl{JobControl::Cancel{}});
    });
  }
  // Destroying a std::thread that is still joinable ends the process, so the join is required. It
  // also means that `thread` must be joinable at this point.
  ~CancelAfter() { thread.join(); }
  CancelSignal signal = CancelSignal::never();
  std::thread thread;
};

TEST_F(SftpServer, RoundTripsAreByteIdentical) {
  // The variable does not get in the way of the namespace alias: a name in front of "::" is looked
  // up among namespaces and types only, so fs::path below still means std::filesystem.
  auto fs = connect();
  ASSERT_TRUE(fs);
  // Covers an empty file, a single byte, 256 KiB and one byte more, and a size of many pieces.
  // From the second round on, the upload replaces the r.bin of the round before.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262144}, std::size_t{262145},
                           std::size_t{3 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern_bytes(size);
    const fs::path source = local_.write("up.bin", bytes);
    ByteCounter up{0};
    const std::string target = remote_ + "/r.bin";
    TransferOutcome sent = fs->upload(source.string(), target, up, CancelSignal::never());
    ASSERT_EQ(sent.kind, TransferKind::Done) << sent.error;
    EXPECT_EQ(up.load(), size);
    EXPECT_EQ(read_file(target), bytes);
    ByteCounter down{0};
    // The local target holds a longer file before: it ends up exactly the remote bytes.
    const fs::path back = local_.write("down.bin", std::string(size + 100, 'x'));
    TransferOutcome got = fs->download(target, back.string(), down, CancelSignal::never());
    ASSERT_EQ(got.kind, TransferKind::Done) << got.error;
    EXPECT_EQ(down.load(), size);
    EXPECT_EQ(read_file(back), bytes);
  }
  // An exact list, so a temporary sibling left behind by any of the rounds would show up here. The
  // same holds for the local folder below.
  EXPECT_EQ(names_in(remote_), std::vector<std::string>{"r.bin"});
  EXPECT_EQ(names_in(local_.str()), (std::vector<std::string>{"down.bin", "known_hosts", "up.bin"}));
}

// Each WRITE carries 32739 bytes (a 32 KiB packet beside a 4-byte handle); 16 of them are in flight at most.
TEST_F(SftpServer, UploadsAcrossPieceAndWindowBoundaries) {
  // 32768 less 29 bytes of framing: 4 for the packet length, 1 for the type, 4 for the request id,
  // 4 + 4 for the handle and its length, 8 for the offset and 4 for the data length.
  constexpr std::size_t piece = 32739;
  // 523824 bytes, the amount that can be on its way before a reply has to be awaited.
  constexpr std::size_t window = 16 * piece;
  auto fs = connect();
  ASSERT_TRUE(fs);
  const std::string target = remote_ + "/w.bin";
  // One below, at and one above each boundary catch a lost last byte or an extra empty write. The
  // last size, 9437191, makes 288 full pieces, or 18 windows, and a final piece of 8359 bytes.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, window - 1, window,
                           window + 1, std::size_t{9 * 1024 * 1024 + 7}}) {
    SCOPED_TRACE(size);
    const fs::path source = local_.write("w.bin", pattern_bytes(size));
    ByteCounter counter{0};
    TransferOutcome sent = fs->upload(source.string(), target, counter, CancelSignal::never());
    ASSERT_EQ(sent.kind, TransferKind::Done) << sent.error;
    EXPECT_EQ(counter.load(), size);
    EXPECT_EQ(fs::file_size(target), size);
    // Comparing digests keeps a mismatch readable: two short strings are printed in place of
    // megabytes of content.
    EXPECT_EQ(file_sha256(target), file_sha256(source.string()));
  }
  EXPECT_EQ(names_in(remote_), std::vector<std::string>{"w.bin"});
}

TEST_F(SftpServer, ListsEntriesAsTheServerGivesThem) {
  mkdir_remote("sub");
  put_remote(".profile", "p");
  put_remote("...", "");
  put_remote("back\\slash", "");  // not one plain component where "\" separates
  const std::string old = put_remote("old.txt", "12345");
  // Access and modification time both become Unix time 0, which gives the modified check below a
  // fixed value.
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  ::utimensat(AT_FDCWD, old.c_str(), epoch, 0);
  fs::create_directory_symlink(remote_ + "/sub", remote_ + "/link");
  auto fs = connect();
  ASSERT_TRUE(fs);
  Result<std::vector<RemoteEntry>> list = fs->list_dir(remote_);
  ASSERT_TRUE(list) << list.error();
  std::map<std::string, RemoteEntry> by_name;
  for (const RemoteEntry& e : *list) by_name[e.name] = e;
  // A name listed twice would collapse into one map entry and make the sizes differ.
  EXPECT_EQ(by_name.size(), list->size());
  std::vector<std::string> names;
  for (const auto& [name, e] : by_name) names.push_back(name);
  // The map has sorted the names. "..." is an ordinary file name and is kept, unlike "." and "..",
  // while the name with the backslash is left out of the listing.
  EXPECT_EQ(names, (std::vector<std::string>{"...", ".profile", "link", "old.txt", "sub"}));
  EXPECT_TRUE(by_name["sub"].is_dir);
  EXPECT_FALSE(by_name["link"].is_dir);  // a link to a folder is a file entry
  EXPECT_EQ(by_name["old.txt"].size, 5u);
  // Unix time 0 counted in 100 ns steps from 1601-01-01: 11644473600 seconds times 10000000.
  EXPECT_EQ(by_name["old.txt"].modified, std::optional<std::int64_t>(116444736000000000));

  Result<std::vector<RemoteEntry>> empty = fs->list_dir(remote_ + "/sub");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  Result<std::vector<RemoteEntry>> missing = fs->list_dir(remote_ + "/nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file: No such file");
  EXPECT_TRUE(fs->list_dir(remote_).has_value());  // the connection stays usable
}

TEST_F(SftpServer, MetadataOperations) {
  auto fs = connect();
  ASSERT_TRUE(fs);
  ASSERT_TRUE(fs->create_dir(remote_ + "/d"));
  EXPECT_TRUE(fs::is_directory(remote_ + "/d"));
  // Version 3 of SFTP has no status for "already exists", and OpenSSH answers with the general
  // failure. Only the start of the text is checked; the refusals of an existing new name and of a
  // folder that is not empty come out the same way.
  Status again = fs->create_dir(remote_ + "/d");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("Failure: ")) << again.error();

  put_remote("a", "a");
  ASSERT_TRUE(fs->rename(remote_ + "/a", remote_ + "/b"));
  EXPECT_EQ(read_file(remote_ + "/b"), "a");
  // The plain rename: OpenSSH refuses an existing new name and both files stay.
  put_remote("c", "c");
  Status taken = fs->rename(remote_ + "/b", remote_ + "/c");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().starts_with("Failure: ")) << taken.error();
  EXPECT_EQ(read_file(remote_ + "/c"), "c");
  // With c out of the way, the next rename can fail only for its missing source: a became b
  // further up.
  ASSERT_TRUE(fs->remove_file(remote_ + "/c"));
  Status lost = fs->rename(remote_ + "/a", remote_ + "/c");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), "No such file: No such file");

  // The folder must hold something, since an empty one would be removed. Once the inner file is
  // gone, the same call succeeds.
  put_remote("d/inner", "x");
  Status full = fs->remove_dir(remote_ + "/d");
  ASSERT_FALSE(full);
  EXPECT_TRUE(full.error().starts_with("Failure: ")) << full.error();
  ASSERT_TRUE(fs->remove_file(remote_ + "/d/inner"));
  ASSERT_TRUE(fs->remove_dir(remote_ + "/d"));
  ASSERT_TRUE(fs->remove_file(remote_ + "/b"));
  EXPECT_EQ(names_in(remote_), std::vector<std::string>{});
}

TEST_F(SftpServer, RemovesATreeWithoutFollowingLinks) {
  mkdir_remote("keep");
  put_remote("keep/precious", "p");
  mkdir_remote("tree/a/b");
  put_remote("tree/a/b/f", "f");
  put_remote("tree/g", "g");
  // The link sits inside the tree and points outside it. Removal has to delete the link itself;
  // entering it would take keep/precious along.
  fs::create_directory_symlink(remote_ + "/keep", remote_ + "/tree/a/link");
  auto fs = connect();
  ASSERT_TRUE(fs);
  // The path ends in a slash on purpose of the check: the tree must be removed under that spelling
  // too.
  Status removed = fs->remove_remote_tree(remote_ + "/tree/", true);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(remote_ + "/tree"));
  EXPECT_EQ(read_file(remote_ + "/keep/precious"), "p");
  Status missing = fs->remove_remote_tree(remote_ + "/gone", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file: No such file");
}

TEST_F(SftpServer, TransferFailuresLeaveBothSidesAlone) {
  auto fs = connect();
  ASSERT_TRUE(fs);
  ByteCounter counter{0};
  // An existing local file, so that the failed download can be seen to leave its content as it
  // was.
  const fs::path local = local_.write("keep.txt", "old local");
  TransferOutcome missing = fs->download(remote_ + "/nope", local.string(), counter, CancelSignal::never());
  ASSERT_EQ(missing.kind, TransferKind::Failed);
  EXPECT_EQ(missing.error, "No such file: No such file");
  EXPECT_EQ(read_file(local), "old local");

  put_remote("r.txt", "remote");
  // The remote file exists this time and the local folder does not. The "(os error 2)" ending
  // marks an error of the local system, where remote ones carry the server's status text.
  TransferOutcome no_folder =
      fs->download(remote_ + "/r.txt", (local_.path() / "no/such/x").string(), counter, CancelSignal::never());
  ASSERT_EQ(no_folder.kind, TransferKind::Failed);
  EXPECT_EQ(no_folder.error, "No such file or directory (os error 2)");

  TransferOutcome no_local =
      fs->upload((local_.path() / "absent").string(), remote_ + "/r.txt", counter, CancelSignal::never());
  ASSERT_EQ(no_local.kind, TransferKind::Failed);
  EXPECT_EQ(no_local.error, "No such file or directory (os error 2)");

  // One counter runs through all three failures, so none of them may have counted a byte. It is
  // read before the next upload, which may send data before it fails.
  EXPECT_EQ(counter.load(), 0u);
  mkdir_remote("folder");
  put_remote("folder/inside", "i");
  // A folder with content cannot be replaced by a file. The upload must fail without emptying it,
  // and the name list below shows that no temporary file stays either.
  TransferOutcome onto_folder = fs->upload(local.string(), remote_ + "/folder", counter, CancelSignal::never());
  ASSERT_EQ(onto_folder.kind, TransferKind::Failed);
  EXPECT_FALSE(onto_folder.error.empty());
  EXPECT_EQ(read_file(remote_ + "/folder/inside"), "i");
  EXPECT_EQ(read_file(remote_ + "/r.txt"), "remote");
  EXPECT_EQ(names_in(remote_), (std::vector<std::string>{"folder", "r.txt"}));
  EXPECT_TRUE(fs->list_dir(remote_).has_value());
}

TEST_F(SftpServer, ReplacingAFileKeepsItsPermissions) {
  const std::string script = put_remote("run.sh", "old");
  ::chmod(script.c_str(), 0750);
  // The new content reaches the server as a different file that takes the old one's place, so the
  // mode has to be carried over. 0750 has execute bits, which a newly written file would not have
  // by default.
  const fs::path source = local_.write("run.sh", "new");
  auto fs = connect();
  ASSERT_TRUE(fs);
  ByteCounter counter{0};
  ASSERT_EQ(fs->upload(source.string(), script, counter, CancelSignal::never()).kind, TransferKind::Done);
  EXPECT_EQ(read_file(script), "new");
  EXPECT_EQ(fs::status(script).permissions(), static_cast<fs::perms>(0750));
}

TEST_F(SftpServer, CancelFromAnotherThreadKeepsTheOldFiles) {
  // 64 MiB against a cancel at 1 MiB leaves the transfer far from its end when the signal comes.
  const std::string big = pattern_bytes(64 * 1024 * 1024);
  const std::string remote_big = put_remote("big.bin", big);
  const fs::path local_old = local_.write("target.bin", "old local");
  auto fs = connect();
  ASSERT_TRUE(fs);
  {
    // The counter is declared before the canceller and so destroyed after it, when the thread that
    // reads it has been joined.
    ByteCounter counter{0};
    CancelAfter cancel(counter, 1024 * 1024);
    TransferOutcome got = fs->download(remote_big, local_old.string(), counter, cancel.signal);
    EXPECT_EQ(got.kind, TransferKind::Cancelled) << got.error;
    // Shows that the download stopped early and did not merely report a cancel after fetching
    // everything.
    EXPECT_LT(counter.load(), big.size());
  }
  EXPECT_EQ(read_file(local_old), "old local");
  // The partial download must be gone as well: only the files the test made may be here.
  EXPECT_EQ(names_in(local_.str()), (std::vector<std::string>{"known_hosts", "target.bin"}));

  const fs::path local_big = local_.write("big.bin", big);
  const std::string remote_old = put_remote("old.bin", "old remote");
  {
    ByteCounter counter{0};
    CancelAfter cancel(counter, 1024 * 1024);
    TransferOutcome sent = fs->upload(local_big.string(), remote_old, counter, cancel.signal);
    EXPECT_EQ(sent.kind, TransferKind::Cancelled) << sent.error;
  }
  EXPECT_EQ(read_file(remote_old), "old remote");
  EXPECT_EQ(names_in(remote_), (std::vector<std::string>{"big.bin", "old.bin"}));
  // The writes still in flight were waited out: the session answers the next requests.
  {
    ByteCounter counter{0};
    const fs::path small = local_.write("small.txt", "small");
    ASSERT_EQ(fs->upload(small.string(), remote_ + "/small.txt", counter, CancelSignal::never()).kind,
              TransferKind::Done);
    EXPECT_EQ(read_file(remote_ + "/small.txt"), "small");
    // Takes the extra file away again, so that the last name list of the test can be the same as
    // the one above.
    ASSERT_TRUE(fs->remove_file(remote_ + "/small.txt"));
  }

  // A signal already set: nothing is created on either side.
  ByteCounter counter{0};
  CancelAfter cancelled(counter, 0);
  // Waiting for the thread guarantees that the cancel has been sent before either transfer starts.
  // With `after` at 0 its loop ends at once, so this cannot hang.
  cancelled.thread.join();
  // The destructor joins `thread`, and joining one that was joined already throws. An empty thread
  // gives it something to join.
  cancelled.thread = std::thread([] {});
  // The same signal serves both transfers, so it has to stay set after the first one has seen it.
  EXPECT_EQ(fs->download(remote_big, (local_.path() / "new.bin").string(), counter, cancelled.signal).kind,
            TransferKind::Cancelled);
  EXPECT_EQ(fs->upload(local_big.string(), remote_ + "/new.bin", counter, cancelled.signal).kind,
            TransferKind::Cancelled);
  EXPECT_FALSE(fs::exists(local_.path() / "new.bin"));
  EXPECT_EQ(names_in(remote_), (std::vector<std::string>{"big.bin", "old.bin"}));
  EXPECT_EQ(counter.load(), 0u);
}

TEST_F(SftpServer, RefusedLoginsInBothLanguages) {
  RemoteParams p = params();
  // The server's key is known from SetUp, so the password is the only thing left to refuse.
  p.password = "wrong";
  UI_LANG = 1;
  Result<std::unique_ptr<RemoteFs>> en = sftp_connect(p, {}, settings());
  ASSERT_FALSE(en);
  EXPECT_EQ(en.error(), "Authentication refused");
  UI_LANG = 0;
  Result<std::unique_ptr<RemoteFs>> fr = sftp_connect(p, {}, settings());
  ASSERT_FALSE(fr);
  EXPECT_EQ(fr.error(), "Authentification refusee");
}

TEST_F(SftpServer, UnknownKeyWithoutPromptIsRefusedBeforeTheLogin) {
  // Removes the line that SetUp wrote. A comment line remains, which gives the later check a
  // content that must survive the refusal.
  std::ofstream(known_hosts_, std::ios::trunc) << "# nothing remembered\n";
  // The log is shared with the tests that ran before, and a wrong password tried there would be
  // found too. Searches start from this position.
  const std::size_t logged = server_->log().size();
  RemoteParams p = params();
  p.password = "never-sent";
  Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(p, {}, settings());
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error(), "Unknown server key");
  EXPECT_EQ(read_file(known_hosts_), "# nothing remembered\n");
  // sshd logs the connection's end after any login it saw.
  ASSERT_TRUE(wait_until([&] { return logged_connection_end(server_->log(), logged); })) << server_->log();
  // Means something only after the wait above: once the end of the connection is logged, a
  // password attempt would already stand in front of it.
  EXPECT_EQ(server_->log().find("Failed password", logged), std::string::npos) << server_->log();
}

// What `ssh-keygen -lf` prints for a public key file: its second field.
std::string keygen_fingerprint(const std::string& pub) {
  const ProcessResult printed = run_process({"/usr/bin/ssh-keygen", "-lf", pub});
  // For "256 SHA256:abc host (ED25519)" the first space is at 3 and the second at 14, so 10
  // characters are taken from position 4: "SHA256:abc".
  const auto first = printed.out.find(' ');
  return printed.out.substr(first + 1, printed.out.find(' ', first + 1) - first - 1);
}

TEST_F(SftpServer, NewKeyAskedThenRemembered) {
  fs::remove(known_hosts_);
  // Neither the file nor its two parent folders exist, so accepting the key has to create them
  // all.
  const std::string stored = (local_.path() / "config/brisklane/known_hosts").string();
  SftpSettings s = settings();
  s.known_hosts_path = stored;
  std::vector<HostKeyPrompt> asked;
  auto accept = [&](const HostKeyPrompt& q) {
    asked.push_back(q);
    return HostKeyAnswer::Accept;
  };
  Result<std::unique_ptr<RemoteFs>> first = sftp_connect(params(), accept, s);
  ASSERT_TRUE(first) << first.error();
  // Exactly one question for one connection. ASSERT, because the next line reads asked[0].
  ASSERT_EQ(asked.size(), 1u);
  const auto* fresh = std::get_if<HostKeyNew>(&asked[0]);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->key_type, "ssh-ed25519");
  EXPECT_EQ(fresh->fingerprint, keygen_fingerprint(server_->host_key_file()));
  EXPECT_EQ(read_file(stored),
            "\n" + sshd_known_hosts_line(*server_));
  EXPECT_EQ(fs::status(stored).permissions(), static_cast<fs::perms>(0600));
  // Remembered: a connection without a prompt now gets through.
  Result<std::unique_ptr<RemoteFs>> second = sftp_connect(params(), {}, s);
  EXPECT_TRUE(second) << second.error();
}

TEST_F(SftpServer, ChangedKeyRefusedOrReplaced) {
  // Another key of the type the server uses, so the client meets a different key for a known host
  // and not a missing one.
  const ProcessResult made = run_process({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                                          (local_.path() / "other").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string other = read_file(local_.path() / "other.pub");
  // The .pub file reads "type key comment" with a newline. Cutting at the last space drops the
  // comment and the newline and leaves the two fields that a known_hosts line needs.
  other = other.substr(0, other.rfind(' '));
  // The known_hosts spelling of a host on a port other than 22.
  const std::string pattern = "[127.0.0.1]:" + std::to_string(server_->port());
  // Three kinds of content that the edit must respect: a comment, a line shared by two hosts that
  // ends in "\r\n", and a line for a different host with the same key.
  const std::string before = "# mine\n" + pattern + "," + "other.example " + other + "\r\nelse.example " + other + "\n";
  std::ofstream(known_hosts_, std::ios::trunc | std::ios::binary) << before;

  std::optional<HostKeyChanged> asked;
  auto answer_with = [&](HostKeyAnswer answer) {
    // `answer` is captured by value because the parameter is gone when the returned function runs;
    // `asked` outlives both connections and is captured by reference.
    return [&asked, answer](const HostKeyPrompt& q) {
      // std::get throws if the question is of the other kind, so a changed key reported as a new
      // one cannot pass unnoticed.
      asked = std::get<HostKeyChanged>(q);
      return answer;
    };
  };
  Result<std::unique_ptr<RemoteFs>> refused = sftp_connect(params(), answer_with(HostKeyAnswer::Refuse), settings());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Unknown server key");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->known_fingerprint, keygen_fingerprint((local_.path() / "other.pub").string()));
  EXPECT_EQ(asked->received_fingerprint, keygen_fingerprint(server_->host_key_file()));
  // A refusal leaves the file as it was, byte for byte, "\r\n" included.
  EXPECT_EQ(read_file(known_hosts_), before);

  // Accepting takes this host's pattern out of the shared line, whose ending becomes "\n", keeps
  // the other lines in order and appends the server's real key at the end.
  Result<std::unique_ptr<RemoteFs>> replaced =
      sftp_connect(params(), answer_with(HostKeyAnswer::Accept), settings());
  ASSERT_TRUE(replaced) << replaced.error();
  // Only this host left the comma list; the next connection knows the key.
  EXPECT_EQ(read_file(known_hosts_), "# mine\nother.example " + other + "\nelse.example " + other + "\n" + pattern +
                                         " " + server_->host_key_line() + "\n");
  EXPECT_TRUE(sftp_connect(params(), {}, settings()));
}

TEST_F(SftpServer, FailuresLeaveNoDescriptorOrThreadBehind) {
  // Created before the counts are taken, so whatever it holds open is part of both the first and
  // the last number.
  const ClosedPort nobody;
  const std::size_t fds = open_descriptors();
  const std::size_t tasks = running_threads();
  RemoteParams wrong = params();
  wrong.password = "wrong";
  EXPECT_FALSE(sftp_connect(wrong, {}, settings()));
  SftpSettings unknown = settings();
  // No such file exists, so the key is unknown and the connection ends there. Together with the
  // wrong password and the closed port, this covers failures at three stages of connecting.
  unknown.known_hosts_path = (local_.path() / "empty").string();
  EXPECT_FALSE(sftp_connect(params(), {}, unknown));
  RemoteParams closed = params();
  closed.port = nobody.port();
  EXPECT_FALSE(sftp_connect(closed, {}, settings()));
  {
    // The braces matter: the connection must be destroyed before the counts below are compared.
    auto fs = connect();
    ASSERT_TRUE(fs);
    ByteCounter counter{0};
    EXPECT_FALSE(fs->list_dir(remote_ + "/nope"));
    EXPECT_EQ(fs->download(remote_ + "/nope", (local_.path() / "x").string(), counter, CancelSignal::never()).kind,
              TransferKind::Failed);
  }
  EXPECT_EQ(open_descriptors(), fds);
  // The thread count is waited for, not read once, as the descriptors are.
  EXPECT_TRUE(wait_for_threads(tasks)) << running_threads() << " threads, " << tasks << " before";
}

TEST(SftpServerAlone, StoppedServerTimesOut) {
  // A plain TEST has no fixture to set the language, so the old value is kept here and put back at
  // the end.
  const std::uint8_t language = UI_LANG.exchange(1);
  Result<std::unique_ptr<SshdServer>> server = SshdServer::start();
  if (!server) GTEST_SKIP() << "no sshd for this test: " << server.error();
  TempDir local;
  const std::string known = (local.path() / "known_hosts").string();
  std::ofstream(known) << sshd_known_hosts_line(**server);
  const RemoteParams p = sshd_params(**server);
  SftpSettings s;
  s.known_hosts_path = known;
  s.request_timeout = std::chrono::milliseconds(800);
  // Counted after the server has started, so that its own descriptors and threads are in both
  // numbers.
  const std::size_t fds = open_descriptors();
  const std::size_t tasks = running_threads();
  {
    // The block ends before resume(), so the connection is released while the server is still
    // stopped. Releasing it must not wait for a reply.
    Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(p, {}, s);
    ASSERT_TRUE(fs) << fs.error();
    (*server)->pause();
    const auto start = std::chrono::steady_clock::now();
    Result<std::vector<RemoteEntry>> list = (*fs)->list_dir((*server)->files());
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "timed out during OPENDIR: nothing received or sent for 0.8 s");
    // The lower bound proves that the time-out was waited out and the error did not come from
    // something quicker; the upper one leaves room for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(800));
    EXPECT_LT(waited, std::chrono::seconds(5));
    ByteCounter counter{0};
    // A second request after the time-out must fail too, and the check further down shows that it
    // creates no local file.
    EXPECT_EQ((*fs)->download("/etc/hostname", (local.path() / "x").string(), counter, CancelSignal::never()).kind,
              TransferKind::Failed);
  }
  (*server)->resume();
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_TRUE(wait_for_threads(tasks)) << running_threads() << " threads, " << tasks << " before";
  EXPECT_FALSE(fs::exists(local.path() / "x"));
  UI_LANG = language;
}

// A server that stops answering after the key exchange: a cancel during the login's blocking
// steps leaves it at once, long before the request time-out.
TEST(SftpServerAlone, CancelLeavesALoginTheServerStoppedAnswering) {
  Result<std::unique_ptr<SshdServer>> server = SshdServer::start();
  if (!server) GTEST_SKIP() << "no sshd for this test: " << server.error();
  TempDir local;
  SftpSettings s;
  s.known_hosts_path = (local.path() / "known_hosts").string();
  // Five minutes, so a return within the 2 seconds checked below can come only from the cancel and
  // not from this time-out.
  s.request_timeout = std::chrono::seconds(300);
  auto [give_up, given_up] = channel<JobControl>();
  // Here the cancel is the sender's destruction, not a message as in CancelAfter. The optional
  // lets the thread destroy it at a chosen moment with reset().
  std::optional<Sender<JobControl>> held = std::move(give_up);
  std::thread canceller;
  // Written by the canceller and read only after the join, so it needs no lock.
  bool login_waited = false;
  // The key's question comes between the key exchange and the password; the cancel comes once
  // the login's next request sits unread at the stopped server.
  const HostKeyPromptFn stop_then_accept = [&](const HostKeyPrompt&) {
    (*server)->pause();
    // Bytes may already lie unread when the server stops. Only growth beyond this number shows
    // that the login has sent its next request. The thread copies the value, because this function
    // returns before it is used.
    const std::size_t unread_at_pause = unread_bytes_at((*server)->port());
    canceller = std::thread([&, unread_at_pause] {
      login_waited = wait_until([&] { return unread_bytes_at((*server)->port()) > unread_at_pause; });
      held.reset();
    });
    return HostKeyAnswer::Accept;
  };
  const auto start = std::chrono::steady_clock::now();
  const Result<std::unique_ptr<RemoteFs>> fs =
      sftp_connect(sshd_params(**server), stop_then_accept, s, CancelSignal::over(std::move(given_up)));
  const auto waited = std::chrono::steady_clock::now() - start;
  // If the connection failed before the key question, no thread was started. The join comes before
  // resume(), because a running server would read the bytes that the thread is watching.
  if (canceller.joinable()) canceller.join();
  (*server)->resume();
  EXPECT_TRUE(login_waited) << "the login never asked the stopped server";
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error(), kLoginCancelledText);
  EXPECT_LT(waited, std::chrono::seconds(2));
}

TEST(SftpConnect, AnEmptyUserNameIsAskedForBeforeAnythingIsSent) {
  // Nothing listens on this port, so an attempt to connect would give a different error. Getting
  // the text about the user name shows that the check comes first.
  ClosedPort port;
  RemoteParams params{.host = "127.0.0.1", .port = port.port(), .protocol = RemoteProtocol::Sftp};
  const std::uint8_t language = UI_LANG.exchange(1);
  EXPECT_EQ(sftp_connect(params, {}, {}).error(), "An SFTP connection needs a user name.");
  UI_LANG = 0;
  EXPECT_EQ(sftp_connect(params, {}, {}).error(), "Une connexion SFTP a besoin d'un nom d'utilisateur.");
  UI_LANG = language;
}

TEST(SftpServerAlone, ServersWithoutOrWithLimitedSftp) {
  SshdOptions none;
  none.sftp_command = {};
  Result<std::unique_ptr<SshdServer>> bare = SshdServer::start(none);
  if (!bare) GTEST_SKIP() << "no sshd for this test: " << bare.error();
  SshdOptions read_only;
  read_only.sftp_command = {"/usr/lib/openssh/sftp-server", "-R"};
  Result<std::unique_ptr<SshdServer>> locked = SshdServer::start(read_only);
  // A failure and no longer a skip: the first server has started, so sshd is known to work here.
  ASSERT_TRUE(locked) << locked.error();

  TempDir local;
  const std::string known = (local.path() / "known_hosts").string();
  std::ofstream(known) << sshd_known_hosts_line(**bare) << sshd_known_hosts_line(**locked);
  SftpSettings s;
  s.known_hosts_path = known;
  Result<std::unique_ptr<RemoteFs>> no_service = sftp_connect(sshd_params(**bare), {}, s);
  ASSERT_FALSE(no_service);
  EXPECT_FALSE(no_service.error().empty());

  Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(sshd_params(**locked), {}, s);
  ASSERT_TRUE(fs) << fs.error();
  const fs::path source = local.write("a.txt", "a");
  ByteCounter counter{0};
  TransferOutcome sent = (*fs)->upload(source.string(), (*locked)->files() + "/a.txt", counter, CancelSignal::never());
  ASSERT_EQ(sent.kind, TransferKind::Failed);
  EXPECT_EQ(sent.error, "Permission denied: Permission denied");
  Status made = (*fs)->create_dir((*locked)->files() + "/d");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Permission denied: Permission denied");
  // Covers the temporary file as well: a refused upload may leave nothing at all on the server.
  EXPECT_TRUE(fs::is_empty((*locked)->files()));
}

// A connection to a server of the test's own, its key known.
Result<std::unique_ptr<RemoteFs>> connect_to(const SshdServer& server, const TempDir& local,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  SftpSettings s;
  s.known_hosts_path = (local.path() / "known_hosts").string();
  s.request_timeout = timeout;
  // Replaces the whole file, so it then knows this server alone. Callers check the returned Result
  // themselves.
  std::ofstream(*s.known_hosts_path) << sshd_known_hosts_line(server);
  return sftp_connect(sshd_params(server), {}, s);
}

// A server that refuses the final RENAME (sftp-server -P rename): the temporary stays only where
// an old target was removed for it and it holds the only copy of the bytes.
TEST(SftpServerAlone, AFailedFinalRenameKeepsTheTemporaryOnlyInPlaceOfARemovedTarget) {
  SshdOptions no_rename;
  // Denies both the standard rename and OpenSSH's extension, so neither way of putting the
  // temporary file in place can work.
  no_rename.sftp_command = {"/usr/lib/openssh/sftp-server", "-P", "rename,posix-rename"};
  Result<std::unique_ptr<SshdServer>> server = SshdServer::start(no_rename);
  if (!server) GTEST_SKIP() << "no sshd for this test: " << server.error();
  TempDir local;
  Result<std::unique_ptr<RemoteFs>> fs = connect_to(**server, local);
  ASSERT_TRUE(fs) << fs.error();
  const fs::path source = local.write("a.txt", "new");
  const fs::path files = (*server)->files();
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(files)) out.push_back(e.path().filename().string());
    return out;
  };
  ByteCounter counter{0};
  const TransferOutcome fresh = (*fs)->upload(source.string(), files.string() + "/a.txt", counter, CancelSignal::never());
  ASSERT_EQ(fresh.kind, TransferKind::Failed);
  EXPECT_EQ(names(), std::vector<std::string>{}) << "no old target was removed: nothing stays";

  std::ofstream(files / "b.txt") << "old";
  // With b.txt present, the upload removes it to make room and is then refused the rename.
  // Deleting the temporary file at that point would lose the new bytes after the old ones are
  // gone.
  const TransferOutcome over = (*fs)->upload(source.string(), files.string() + "/b.txt", counter, CancelSignal::never());
  ASSERT_EQ(over.kind, TransferKind::Failed);
  // ASSERT on the count below comes before left[0] is read. Only the start of the name is
  // compared, not what follows the dash.
  const std::vector<std::string> left = names();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".b.txt.brisklane-")) << left[0];
  EXPECT_EQ(read_file(files / left[0]), "new");
}

TEST(SftpServerAlone, ServerGoneMidSession) {
  Result<std::unique_ptr<SshdServer>> server = SshdServer::start();
  if (!server) GTEST_SKIP() << "no sshd for this test: " << server.error();
  TempDir local;
  Result<std::unique_ptr<RemoteFs>> fs = connect_to(**server, local);
  ASSERT_TRUE(fs) << fs.error();
  (*server)->drop_connections();
  Result<std::vector<RemoteEntry>> list = (*fs)->list_dir((*server)->files());
  ASSERT_FALSE(list);
  EXPECT_FALSE(list.error().empty());
  fs->reset();  // released without complaint
}

// RSA keys go through rsa-sha2 signatures; a server that signs with SHA-1 only is refused.
TEST(SftpServerAlone, HostKeyTypes) {
  struct Case {
    const char* keygen_type;
    std::vector<std::string> extra;
    const char* key_type;  // empty: the handshake fails
  };
  // The first case expects "ssh-rsa" because that names the kind of key, whichever hash signs with
  // it. The last one allows the server that name as a signature algorithm too, which means SHA-1.
  const Case cases[] = {
      {"rsa", {}, "ssh-rsa"},
      {"ecdsa", {}, "ecdsa-sha2-nistp256"},
      {"rsa", {"HostKeyAlgorithms ssh-rsa"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keygen_type + std::string(c.extra.empty() ? "" : " sha1 only"));
    SshdOptions options;
    options.host_key_type = c.keygen_type;
    options.extra_config = c.extra;
    Result<std::unique_ptr<SshdServer>> server = SshdServer::start(options);
    if (!server) GTEST_SKIP() << "no sshd for this test: " << server.error();
    TempDir local;
    SftpSettings s;
    s.known_hosts_path = (local.path() / "known_hosts").string();
    std::optional<HostKeyNew> asked;
    auto accept = [&](const HostKeyPrompt& q) {
      asked = std::get<HostKeyNew>(q);
      return HostKeyAnswer::Accept;
    };
    Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(sshd_params(**server), accept, s);
    // The handshake must fail before the key is judged: no question is asked, and the error is not
    // the one for an unknown key.
    if (std::string_view(c.key_type).empty()) {
      ASSERT_FALSE(fs);
      EXPECT_FALSE(asked);
      EXPECT_NE(fs.error(), "Unknown server key");
      continue;
    }
    ASSERT_TRUE(fs) << fs.error();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->key_type, c.key_type);
    EXPECT_EQ(asked->fingerprint, keygen_fingerprint((*server)->host_key_file()));
  }
}

// The server's file-size limit stops a write in the middle of the window: a server that
// ignores SIGXFSZ answers it with a failure status, one that does not is killed by it.
TEST(SftpServerAlone, WriteRefusedOrServerGoneMidWindow) {
  struct Case {
    const char* what;
    const char* trap;
    bool session_lives;
  };
  // An ignored signal stays ignored across exec, so with the trap sftp-server sees its write fail
  // and can report it. Without the trap the signal keeps its default action and ends the process.
  const Case cases[] = {
      {"write refused", "trap '' XFSZ", true},
      {"server killed", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir bin;
    // The server runs the script under the test account, which has to be able to enter this folder
    // and execute the file in it.
    fs::permissions(bin.path(), static_cast<fs::perms>(0755));
    // 8192 blocks of 512 bytes: 4 MiB, far inside a 24 MiB upload.
    const fs::path wrapper = bin.write(
        "sftp-server", std::string("#!/bin/sh\n") + c.trap + "\nulimit -f 8192\nexec /usr/lib/openssh/sftp-server\n");
    fs::permissions(wrapper, static_cast<fs::perms>(0755));
    SshdOptions options;
    options.sftp_command = {wrapper.string()};
    Result<std::unique_ptr<SshdServer>> server = SshdServer::start(options);
    if (!server) GTEST_SKIP() << "no sshd for this test: " << server.error();
    TempDir local;
    Result<std::unique_ptr<RemoteFs>> fs = connect_to(**server, local);
    ASSERT_TRUE(fs) << fs.error();

    const std::string target = (*server)->files() + "/big.bin";
    std::ofstream(target) << "old remote";
    const fs::path source = local.write("big.bin", pattern_bytes(24 * 1024 * 1024));
    ByteCounter counter{0};
    const TransferOutcome sent = (*fs)->upload(source.string(), target, counter, CancelSignal::never());
    ASSERT_EQ(sent.kind, TransferKind::Failed);
    // Even with a whole window of 523824 bytes uncounted, 4194304 - 523824 = 3670480 is still
    // above the 3145728 asked for here.
    EXPECT_GT(counter.load(), 3u * 1024 * 1024) << "most of the 4 MiB the server takes is counted";
    // Holds in both cases, because the data goes to a temporary sibling and the target is not
    // touched before the upload is complete.
    EXPECT_EQ(read_file(target), "old remote");
    if (c.session_lives) {
      EXPECT_EQ(sent.error, "Failure");
      EXPECT_FALSE((*fs)->is_lost());
      // The partial temporary file is gone and the session takes the next requests.
      Result<std::vector<RemoteEntry>> list = (*fs)->list_dir((*server)->files());
      ASSERT_TRUE(list) << list.error();
      ASSERT_EQ(list->size(), 1u);
      EXPECT_EQ(list->front().name, "big.bin");
      const fs::path small = local.write("small.txt", "small");
      EXPECT_EQ((*fs)->upload(small.string(), target, counter, CancelSignal::never()).kind, TransferKind::Done);
      EXPECT_EQ(read_file(target), "small");
    } else {
      EXPECT_FALSE(sent.error.empty());
      // Cut, never left waiting for replies that will not come.
      EXPECT_TRUE((*fs)->is_lost());
      EXPECT_FALSE((*fs)->list_dir((*server)->files()));
    }
  }
}

TEST(SftpServerAlone, StoppedServerMidUploadTimesOut) {
  const std::uint8_t language = UI_LANG.exchange(1);
  Result<std::unique_ptr<SshdServer>> server = SshdServer::start();
  if (!server) GTEST_SKIP() << "no sshd for this test: " << server.error();
  TempDir local;
  Result<std::unique_ptr<RemoteFs>> fs = connect_to(**server, local, std::chrono::milliseconds(800));
  ASSERT_TRUE(fs) << fs.error();
  const std::string target = (*server)->files() + "/big.bin";
  std::ofstream(target) << "old remote";
  const fs::path source = local.write("big.bin", pattern_bytes(64 * 1024 * 1024));
  ByteCounter counter{0};
  // Set by the stopper thread and read after its join, like the counter's role in reverse: the
  // main thread counts and the stopper watches.
  std::chrono::steady_clock::time_point paused;
  std::thread stopper([&] {
    while (counter.load() < 2 * 1024 * 1024) std::this_thread::yield();
    (*server)->pause();
    paused = std::chrono::steady_clock::now();
  });
  const TransferOutcome sent = (*fs)->upload(source.string(), target, counter, CancelSignal::never());
  // Taken before the join, so the time measured ends with the upload itself.
  const auto ended = std::chrono::steady_clock::now();
  // Must come before resume(): otherwise the pause could still follow it and leave the server
  // stopped.
  stopper.join();
  (*server)->resume();
  ASSERT_EQ(sent.kind, TransferKind::Failed);
  // The middle of the text names the request that was waiting, which depends on where the pause
  // fell, so only both ends are compared.
  EXPECT_TRUE(sent.error.starts_with("timed out during ") && sent.error.ends_with(": nothing received or sent for 0.8 s"))
      << sent.error;
  // Measured from the pause and not from the start of the upload, whose first 2 MiB take a time
  // that varies with the machine.
  EXPECT_LT(ended - paused, std::chrono::seconds(5));
  EXPECT_TRUE((*fs)->is_lost());
  EXPECT_EQ(read_file(target), "old remote");
  UI_LANG = language;
}

}  // namespace
}  // namespace bl
