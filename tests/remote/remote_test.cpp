/*
 * Exercises the remote layer without a real server: label and address text, pausing and
 * cancelling, counted reads, tree removal, records of leftover temporaries, and staged downloads.
 * The cancel tests send messages down a channel and ask the signal for its answer, on a second
 * thread where that answer has to block. The tree tests run the removal walk over folders held in
 * memory, while TreeFs records what goes and refuses chosen paths. The download tests use real
 * files in a temporary folder and compare its contents before and after a commit.
 */
#include "core/paths.h"
#include "core/utf8.h"
#include "platform/leftovers.h"
#include "remote/remote.h"
#include "support/failing_disk.h"
#include "support/held_child.h"
#include "support/fake_remote_fs.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace bl {
namespace {

using namespace std::chrono_literals;
// A span within which a paused caller must still be held: no wait, only a check.
constexpr auto STILL_HELD = 100ms;
using Paths = std::vector<std::string>;

TEST(RemoteText, LabelOmitsOnlyTheProtocolsDefaultPort) {
  struct Case {
    RemoteProtocol protocol;
    std::uint16_t port;
    bool insecure;
    const char* label;
  } cases[] = {
      {RemoteProtocol::Ftp, 21, false, "ftp://h"},          {RemoteProtocol::Ftp, 2121, false, "ftp://h:2121"},
      {RemoteProtocol::Ftp, 22, false, "ftp://h:22"},       {RemoteProtocol::Sftp, 22, false, "sftp://h"},
      {RemoteProtocol::Sftp, 21, false, "sftp://h:21"},     {RemoteProtocol::WebDav, 443, false, "webdav://h"},
      {RemoteProtocol::WebDav, 443, true, "webdav://h"},    {RemoteProtocol::WebDav, 80, true, "webdav://h:80"},
      {RemoteProtocol::WebDav, 0, false, "webdav://h:0"},
  };
  for (const Case& c : cases) {
    // The values are positional: host, user, password, root path, port, insecure, protocol. A
    // field put in the middle of RemoteParams would shift them.
    RemoteParams params{"h", "ann", "pw", "/", c.port, c.insecure, c.protocol};
    EXPECT_EQ(remote_label(params), c.label);
  }
  // An IPv6 address stands in brackets in the label and the tab's address.
  RemoteLocation ipv6{{"::1", "ann", "pw", "/", 47102, false, RemoteProtocol::Ftp}, "/REMOTE/ftp/::1_47102", nullptr};
  EXPECT_EQ(remote_label(ipv6.params), "ftp://[::1]:47102");
  // The address swaps the local prefix /REMOTE/ftp/::1_47102 for the server's root, so the file
  // comes out as /a. The local prefix itself holds the IPv6 address without brackets.
  EXPECT_EQ(remote_url(ipv6, "/REMOTE/ftp/::1_47102/a"), "ftp://ann@[::1]:47102/a");
  // On the default port the number goes, but the brackets stay.
  ipv6.params.port = 21;
  EXPECT_EQ(remote_label(ipv6.params), "ftp://[::1]");
}

TEST(RemoteText, AddressesKeepAnEmptyUserAndNeverThePassword) {
  const std::string root = "/REMOTE/ftp/h_21";
  // The password contains both : and @, the characters that divide an address into its parts.
  RemoteLocation location{{"h", "", "Secr3t:pw@x", "/", 21, false, RemoteProtocol::Ftp}, root, nullptr};
  // Unlike the label, the address spells out port 21 although it is FTP's default, and the @ stays
  // in place with no user before it.
  EXPECT_EQ(remote_url(location, root + "/a"), "ftp://@h:21/a");

  for (const auto protocol : {RemoteProtocol::Ftp, RemoteProtocol::Sftp, RemoteProtocol::WebDav}) {
    for (const bool insecure : {false, true}) {
      location.params = {"h", "ann", "Secr3t:pw@x", "/srv", 8021, insecure, protocol};
      const std::string url = remote_url(location, root + "/a b");
      const std::string label = remote_label(location.params);
      // Looking for the leading letters and digits is enough: they need no percent-encoding, so an
      // escaped password would be found as well.
      EXPECT_EQ(url.find("Secr3t"), std::string::npos) << url;
      EXPECT_EQ(label.find("Secr3t"), std::string::npos) << label;
    }
  }
}

// Runs is_cancelled on another thread; the future tells whether it is still held.
std::future<bool> check_async(const CancelSignal& signal) {
  // Only launch::async makes wait_for meaningful here, since a deferred task would report deferred
  // instead of timeout. The task holds its own copy of the signal. The future's destructor waits
  // for the task, so a pause must be ended before the future is dropped.
  return std::async(std::launch::async, [signal] { return signal.is_cancelled(); });
}

TEST(RemoteText, ATypedComponentWithABackslashIsRefusedNotMappedElsewhere) {
  UI_LANG = 1;
  const RemoteLocation location{{.host = "h", .root_path = "/srv", .port = 21}, "/REMOTE/ftp/h_21", nullptr};
  // The backslash sits in the middle component, and the error quotes that component alone, a\b,
  // not the whole path.
  const Result<std::string> refused = remote_target(location, "/REMOTE/ftp/h_21/a\\b/c", false);
  ASSERT_FALSE(refused) << *refused;
  EXPECT_EQ(refused.error(), "A name on the server cannot hold \"\\\": a\\b");
  // The component check fails for a backslash in the last component too, not just in a folder on
  // the way.
  EXPECT_FALSE(check_remote_components(location, "/REMOTE/ftp/h_21/x/a\\b"));
  EXPECT_EQ(*remote_target(location, "/REMOTE/ftp/h_21/a/c", false), "/srv/a/c");
}

TEST(RemoteCancelSignal, AnswersTheControlChannel) {
  // A signal from never() answers false, while one over a channel whose sender is gone answers
  // true. The two cases must stay apart.
  EXPECT_FALSE(CancelSignal::never().is_cancelled());
  EXPECT_FALSE(CancelSignal::never().is_cancelled());

  struct Case {
    const char* what;
    std::vector<JobControl> sent;
    // Closes the channel after the messages are sent, so the receiver finds neither a message nor
    // a sender.
    bool drop_sender;
    bool cancelled;
  } cases[] = {
      {"nothing waiting", {}, false, false},
      {"cancel", {{JobControl::Cancel{}}}, false, true},
      {"other messages are dropped", {{JobControl::Conflict{}}, {JobControl::Resume{}}}, false,
       false},
      {"sender dropped", {}, true, true},
      {"pause then cancel waiting", {{JobControl::Pause{}}, {JobControl::Cancel{}}}, false, true},
      {"pause then resume waiting", {{JobControl::Pause{}}, {JobControl::Resume{}}}, false, false},
  };
  // The rows are not const because their messages are moved into the channel.
  for (Case& c : cases) {
    auto [tx, rx] = channel<JobControl>();
    const CancelSignal signal = CancelSignal::over(std::move(rx));
    for (JobControl& message : c.sent) tx.send(std::move(message));
    if (c.drop_sender) tx = Sender<JobControl>(nullptr);
    // Everything is queued before the question is asked, so the pause rows can run on this thread:
    // the Resume or Cancel already waiting ends the pause. A row with a Pause and nothing after it
    // would block here.
    EXPECT_EQ(signal.is_cancelled(), c.cancelled) << c.what;
  }
}

TEST(RemoteCancelSignal, PauseHoldsTheCallerUntilResumeOrCancelFromAnotherThread) {
  for (const bool resume : {true, false}) {
    auto [tx, rx] = channel<JobControl>();
    const CancelSignal signal = CancelSignal::over(std::move(rx));
    tx.send({JobControl::Pause{}});
    std::future<bool> held = check_async(signal);
    // The Pause was queued before the thread began, so the call meets it however late it runs. A
    // slow start also gives timeout, so a busy machine does not fail this check.
    EXPECT_EQ(held.wait_for(STILL_HELD), std::future_status::timeout);
    if (resume) tx.send({JobControl::Resume{}});
    else tx.send({JobControl::Cancel{}});
    // get() has no time limit, so the bounded wait comes first.
    ASSERT_EQ(held.wait_for(WAIT_LIMIT), std::future_status::ready);
    // Resume lets the held call answer false, and Cancel makes the same call answer true.
    EXPECT_EQ(held.get(), !resume);
  }
}

TEST(RemoteCancelSignal, CopiesShareOneReceiverAndAClosedChannelWakesAPause) {
  auto [tx, rx] = channel<JobControl>();
  const CancelSignal first = CancelSignal::over(std::move(rx));
  const CancelSignal copy = first;
  tx.send({JobControl::Cancel{}});
  EXPECT_TRUE(copy.is_cancelled());
  EXPECT_FALSE(first.is_cancelled());  // the one Cancel was taken by the copy

  // The Cancel taken by the copy left no lasting mark: first still accepts this Pause and blocks
  // on it.
  tx.send({JobControl::Pause{}});
  std::future<bool> held = check_async(first);
  EXPECT_EQ(held.wait_for(STILL_HELD), std::future_status::timeout);
  // Replacing the sender with a null one closes the channel. A paused call has nobody left to
  // resume it, so closing counts as a cancel and the call returns true.
  tx = Sender<JobControl>(nullptr);  // the job's controls are gone
  ASSERT_EQ(held.wait_for(WAIT_LIMIT), std::future_status::ready);
  EXPECT_TRUE(held.get());
}

// A source over `data` that records the size of every request.
struct RecordingSource {
  std::string data;
  std::size_t at = 0;
  // The buffer size of each request, noted before anything else happens, so its length is the
  // number of times the source was called.
  std::vector<std::size_t> asked;
  std::optional<std::size_t> fail_after;  // bytes after which the next read fails

  // The returned function keeps a pointer to this object, so the object must outlive it and stay
  // where it is. Each call copies the smaller of the buffer and the bytes left, moves the position
  // on, and gives 0 once the data is used up.
  ByteSource source() {
    return [this](std::span<char> buffer) -> Result<std::size_t> {
      asked.push_back(buffer.size());
      if (fail_after && at >= *fail_after) return fail("Input/output error (os error 5)");
      const std::size_t n = std::min(buffer.size(), data.size() - at);
      std::copy_n(data.data() + at, n, buffer.data());
      at += n;
      return n;
    };
  }
};

TEST(RemoteReader, CountsBytesAndStopsWithTheCancelledText) {
  RecordingSource src;
  // Must hold at least one kTransferChunk, or the first read would come back short.
  src.data = std::string(20000, 'x');
  // Starting from 5 shows that the reader adds to the counter and does not overwrite it.
  ByteCounter counter{5};
  auto [tx, rx] = channel<JobControl>();
  CancellableReader reader{&counter, CancelSignal::over(std::move(rx)), std::make_shared<std::atomic<bool>>(false),
                           src.source()};
  std::vector<char> buffer(kTransferChunk);
  EXPECT_EQ(reader.read(buffer), kTransferChunk);
  EXPECT_EQ(counter.load(), 5 + kTransferChunk);

  tx.send({JobControl::Cancel{}});
  const Result<std::size_t> cancelled = reader.read(buffer);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "transfert annule");
  // The flag is raised along with the error, so whoever shares the pointer can tell a cancel from
  // a read failure without comparing texts.
  EXPECT_TRUE(reader.cancelled->load());
  EXPECT_EQ(src.asked.size(), 1u);  // the source was not read after the cancel
  EXPECT_EQ(counter.load(), 5 + kTransferChunk);
}

// Records removals; a path in `refuse` fails with its text; `endless` nests one more folder
// below every folder it lists.
class TreeFs : public FakeRemoteFs {
 public:
  // Successful removals in the order they happened. Folders carry the prefix "dir ", so one list
  // shows both the order and which of the two calls was used.
  Paths removed;
  // Keys take the same form as entries in removed: "/t/b" refuses the file call, while refusing a
  // folder needs "dir /t/b".
  std::map<std::string, std::string> refuse;
  bool endless = false;

  // The endless branch notes the path itself because it returns before the base class, which
  // otherwise does the noting.
  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& path, const CancelSignal& signal) override {
    if (endless) {
      listed.push_back(path);
      return std::vector<RemoteEntry>{remote_folder("d")};
    }
    return FakeRemoteFs::list_dir_cancellable(path, signal);
  }
  Status remove_file(const std::string& path) override { return remove(path); }
  Status remove_dir(const std::string& path) override { return remove("dir " + path); }

 private:
  // A refused path is not recorded. Removing changes nothing in the folders map, so a second walk
  // over the same tree finds it whole again.
  Status remove(const std::string& what) {
    if (const auto found = refuse.find(what); found != refuse.end()) return fail(found->second);
    removed.push_back(what);
    return {};
  }
};

TEST(RemoteTree, RemovesDepthFirstAndStopsAtTheFirstError) {
  TreeFs fs;
  // The second argument says whether the path is a folder. With false the path goes straight to
  // remove_file.
  EXPECT_TRUE(fs.remove_remote_tree("/f.txt", false));
  EXPECT_EQ(fs.removed, Paths{"/f.txt"});

  fs.removed.clear();
  fs.folders["/empty/"] = std::vector<RemoteEntry>{};
  EXPECT_TRUE(fs.remove_remote_tree("/empty/", true));
  // The list is not cleared after the first call, so this also shows that deleting the file listed
  // nothing.
  EXPECT_EQ(fs.listed, Paths{"/empty/"});
  EXPECT_EQ(fs.removed, Paths{"dir /empty/"});

  fs.removed.clear();
  fs.folders["/t"] = std::vector<RemoteEntry>{remote_folder("a"), remote_file("b", 1, 1), remote_file("c", 1, 1)};
  fs.folders["/t/a"] = std::vector<RemoteEntry>{remote_file("x", 1, 1)};
  fs.refuse["/t/b"] = "550 b: Permission denied";
  // The walk enters a, removes x and then a itself, is refused at b, and returns that error
  // without trying c.
  const Status status = fs.remove_remote_tree("/t", true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "550 b: Permission denied");
  EXPECT_EQ(fs.removed, (Paths{"/t/a/x", "dir /t/a"}));  // c and /t stay

  fs.removed.clear();
  // When the listing itself fails, its error is returned and no removal is tried.
  fs.folders["/gone"] = fail("550 /gone: No such file or directory");
  EXPECT_EQ(fs.remove_remote_tree("/gone", true).error(), "550 /gone: No such file or directory");
  EXPECT_TRUE(fs.removed.empty());
}

TEST(RemoteTree, StopsBelowSixtyFourNestedFolders) {
  TreeFs deep;
  std::string path = "/top";
  // Builds /top with 63 nested d folders below it, the last one empty. /top counts as level 1, so
  // the deepest folder is level 64.
  for (int level = 1; level <= kRemoteTreeDepth; ++level) {
    deep.folders[path] = std::vector<RemoteEntry>{};
    if (level < kRemoteTreeDepth) deep.folders[path] = std::vector<RemoteEntry>{remote_folder("d")};
    path += "/d";
  }
  EXPECT_TRUE(deep.remove_remote_tree("/top", true));  // exactly 64 levels
  EXPECT_EQ(deep.removed.size(), static_cast<std::size_t>(kRemoteTreeDepth));

  TreeFs endless;
  endless.endless = true;
  UI_LANG = 1;
  const Status status = endless.remove_remote_tree("/top", true);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().starts_with("More than 64 nested folders: /top/d/d/")) << status.error();
  // The walk lists 64 folders and gives up before listing a 65th. Folders are removed only on the
  // way back up, so nothing is gone yet.
  EXPECT_EQ(endless.listed.size(), static_cast<std::size_t>(kRemoteTreeDepth));
  EXPECT_TRUE(endless.removed.empty());
  // UI_LANG is shared by the whole process, so it goes back to 0 for the tests that follow.
  UI_LANG = 0;
}

// A server that shows links to folders as folders and tells them apart only by the unique fact
// or by where a folder resolves to: each is removed as the link it is, never gone into.
TEST(RemoteTree, AFolderMetBeforeOrResolvedElsewhereIsNotGoneInto) {
  struct ResolvingFs : TreeFs {
    std::map<std::string, std::string> resolved;  // where a folder really is; else where asked
    // Answering with the path asked for means the folder really is where it appears. Any other
    // path marks it as leading elsewhere.
    std::optional<std::string> resolved_folder(const std::string& path) override {
      const auto found = resolved.find(path);
      return found == resolved.end() ? path : found->second;
    }
  } fs;
  auto folder = [](std::string name, std::string unique) {
    RemoteEntry e = remote_folder(std::move(name));
    e.unique = std::move(unique);
    return e;
  };
  // The folder again repeats the unique value of a, so it is the same folder under a second name.
  // The folder out has no such value and can be told apart only by where it resolves.
  fs.folders["/t"] = std::vector<RemoteEntry>{folder("a", "u1"), folder("again", "u1"), folder("out", ""),
                                              remote_file("f", 1, 1)};
  fs.folders["/t/a"] = std::vector<RemoteEntry>{remote_file("x", 1, 1)};
  // The linked folders have contents so that a walk going into one would show up as a removal of
  // /t/again/x or /t/out/precious.
  fs.folders["/t/again"] = std::vector<RemoteEntry>{remote_file("x", 1, 1)};
  fs.folders["/t/out"] = std::vector<RemoteEntry>{remote_file("precious", 1, 1)};
  fs.resolved["/t/out"] = "/elsewhere";
  EXPECT_TRUE(fs.remove_remote_tree("/t", true));
  // Neither /t/again nor /t/out carries "dir ", so both went through remove_file. The walk then
  // carries on with f and ends with /t itself.
  EXPECT_EQ(fs.removed, (Paths{"/t/a/x", "dir /t/a", "/t/again", "/t/out", "/t/f", "dir /t"}));

  // What cannot be removed as a link stays, and the delete says why it did not go in.
  fs.removed.clear();
  fs.refuse["/t/out"] = "550 Is a directory";
  UI_LANG = 1;
  const Status refused = fs.remove_remote_tree("/t", true);
  // Reset before the assertion, which leaves the test when it fails and would skip a later reset.
  UI_LANG = 0;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Not deleted: /t/out leads to a folder outside the one being deleted (a link the server lists as a "
            "folder), so it was not gone into.");
  // The list covers both deletes above, so out was not listed in either of them.
  EXPECT_EQ(std::ranges::count(fs.listed, "/t/out"), 0);
  // The folder asked for is judged too: one resolving elsewhere is removed as a link.
  fs.removed.clear();
  fs.resolved["/t/a"] = "/elsewhere";
  EXPECT_TRUE(fs.remove_remote_tree("/t/a", true));
  // Called as a folder, yet recorded without "dir ": the link was removed, and x inside it was
  // left alone.
  EXPECT_EQ(fs.removed, Paths{"/t/a"});
}

// A temporary whose removal is refused while the server still shows it (rclone's 423 for a
// moment after a cut-off PUT) keeps its record for the next connection; one gone keeps none.
TEST(ServerLeftovers, ARecordStaysWhileItsTemporaryIsStillThere) {
  TempDir dir;
  set_server_records_folder(dir.str() + "/records");
  const std::string server = "http://ann@127.0.0.1:8080";
  const std::string temp = "/up/.a.bin.brisklane-0123456789ab.part";
  NotedTemporary noted = note_server_temporary(server, temp);
  ASSERT_FALSE(noted.record.empty());
  // Releasing leaves the record on disk, where the cleanup finds it.
  release_server_temporary(noted);
  TreeFs fs;
  fs.folders["/up"] = std::vector<RemoteEntry>{remote_file(".a.bin.brisklane-0123456789ab.part", 9, 1)};
  fs.refuse[temp] = "HTTP 423 Locked";
  // The refusal alone does not decide. The listing of /up still shows the file, so the count is 0
  // and the record is kept for another try.
  EXPECT_EQ(remove_server_leftovers(fs, server), 0u);
  EXPECT_TRUE(std::filesystem::exists(noted.record)) << "kept for the next connection";
  fs.refuse.clear();
  EXPECT_EQ(remove_server_leftovers(fs, server), 1u);
  EXPECT_EQ(fs.removed, Paths{temp});
  EXPECT_FALSE(std::filesystem::exists(noted.record));

  NotedTemporary gone = note_server_temporary(server, temp);
  release_server_temporary(gone);
  fs.folders["/up"] = std::vector<RemoteEntry>{};
  fs.refuse[temp] = "HTTP 404 Not Found";
  // The removal is refused again, but now /up lists nothing. The count stays 0 because nothing was
  // removed, while the record goes, as there is nothing left to retry.
  EXPECT_EQ(remove_server_leftovers(fs, server), 0u);
  EXPECT_FALSE(std::filesystem::exists(gone.record)) << "its temporary is no longer there";
  set_server_records_folder("");
}

TEST(RemoteDownloadTarget, ReplacesTheTargetOnlyOnCommit) {
  TempDir dir;
  const std::string target = dir.write("report.txt", "old").string();
  ::chmod(target.c_str(), 0640);
  {
    Result<DownloadTarget> staged = DownloadTarget::create(target);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(staged->write(std::string_view("new bytes")));
    // The new bytes are staged next to the target under a hidden name built from the target's own,
    // so exactly one such entry exists while the target still reads "old".
    std::size_t siblings = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      siblings += e.path().filename().string().starts_with(".report.txt.");
    EXPECT_EQ(siblings, 1u);
    EXPECT_EQ(read_file(target), "old");
  }  // dropped without commit
  EXPECT_EQ(read_file(target), "old");
  // One entry means that dropping the object also removed its temporary.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  Result<DownloadTarget> staged = DownloadTarget::create(target);
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->write(std::string_view("new bytes")));
  ASSERT_TRUE(staged->commit());
  EXPECT_EQ(read_file(target), "new bytes");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The committed file takes over the mode 0640 of the file it replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A missing folder fails at creation, before any bytes are written, and the folder is not
  // created.
  const Result<DownloadTarget> nowhere = DownloadTarget::create(dir.str() + "/missing/x");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "No such file or directory (os error 2)");
}

// Onto a disk that stores nothing more, a download that would replace an older file fails with
// the disk's error, and the older file stays.
TEST(RemoteDownloadTarget, AnOlderFileOnADiskThatLosesWritesIsKept) {
  TempDir dir;
  // Declared after dir and so destroyed first, while the folder it was given still exists.
  FailingDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  const std::string target = (disk.path() / "report.txt").string();
  // The stream is a temporary that closes at the end of this statement. The sync after it puts the
  // older file on the disk before writes start to fail.
  std::ofstream(target) << "older";
  ::sync();
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  {
    Result<DownloadTarget> staged = DownloadTarget::create(target);
    ASSERT_TRUE(staged);
    // This write succeeds because the system takes the 1 MiB into memory first. The disk's error
    // appears only when the data is forced out, so commit has to meet it before it replaces the
    // target.
    ASSERT_TRUE(staged->write(std::string(1 << 20, 'n')));
    const Status committed = staged->commit();
    ASSERT_FALSE(committed) << "reported as downloaded";
    EXPECT_EQ(committed.error(), "Input/output error (os error 5)");
  }
  EXPECT_EQ(read_file(target), "older");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.path()), {}), 2) << "the file and lost+found";
}

// A download killed -9 midway leaves its hidden sibling; the next start removes it, and only it.
TEST(RemoteDownloadTarget, AKilledDownloadsSiblingGoesAtTheNextStart) {
  TempDir dir;
  // Kept outside the folder in, so that counting the entries there sees just the target and its
  // sibling.
  const std::string records = dir.str() + "/records";
  const std::string target = dir.write("in/report.txt", "old").string();
  const pid_t killed = fork_held([&](const std::function<void()>& hold) {
    set_leftover_records_folder(records);
    Result<DownloadTarget> staged = DownloadTarget::create(target);
    // The child is held while staged is still alive. The kill then ends it without running the
    // destructor, which would have removed the sibling.
    if (staged && staged->write(std::string_view("half"))) hold();
  });
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(kill_and_reap(killed));
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "in"), {}), 2);

  EXPECT_EQ(remove_leftovers(records).temporaries, 1u);
  EXPECT_EQ(file_tree(dir.path() / "in"), (std::map<std::string, std::string>{{"report.txt", "old"}}));
}

// A name as long as names get, its two-byte characters starting at odd offsets: a cut at a fixed
// byte count would split one.
TEST(RemoteSiblings, ALongUtf8NameKeepsWholeCharactersWithin255Bytes) {
  std::string name = "a";
  while (name.size() + 2 <= 255) name += "\xC3\xA9";
  TempDir dir;
  const std::string local = dir.str() + "/" + name;
  const Result<std::string> download = reserve_download_sibling(local);
  ASSERT_TRUE(download) << download.error();
  const std::string upload = remote_temporary_sibling("/srv/in/" + name);
  ASSERT_TRUE(upload.starts_with("/srv/in/."));
  const struct {
    const char* what;
    std::string name;
  } made[] = {{"download", file_name(*download)}, {"upload", upload.substr(upload.rfind('/') + 1)}};
  for (const auto& m : made) {
    EXPECT_LE(m.name.size(), 255u) << m.what;
    EXPECT_TRUE(valid_utf8(m.name)) << m.what;
    // 101 bytes are the first letter and 50 whole characters, so the compared prefix does not
    // itself split one.
    EXPECT_TRUE(m.name.starts_with("." + name.substr(0, 101))) << m.what << ": keeps the name's start";
  }
  // A server taking the name takes its temporary (lighttpd stores a PUT under a longer name).
  for (const std::size_t size : {64u, 100u, 230u, 255u}) {
    const std::string temp = remote_temporary_sibling("/srv/" + std::string(size, 'n'));
    // Taking off the 5 bytes of /srv/ leaves the temporary's own name. For a 64-byte name it may
    // have at most 64 bytes, so the original is shortened to make room for what is added.
    EXPECT_LE(temp.size() - 5, size) << size;
  }
  EXPECT_TRUE(upload.ends_with(".part"));
  // A second call for the same path gives another name, so two uploads to one target do not share
  // a temporary.
  EXPECT_NE(remote_temporary_sibling("/srv/in/" + name), upload);
}

}  // namespace
}  // namespace bl
