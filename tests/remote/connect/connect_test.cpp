// The connection flow against real servers: the form's rules, an attempt's events, host-key
// questions with known_hosts, a second attempt superseding the first, saved favourites.
#include "remote/connect/connect.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "core/thread.h"
#include "support/fake_remote_fs.h"
#include "support/ftp_server.h"
#include "support/sshd_params.h"
#include "support/sshd_server.h"
#include "support/tcp_table.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace {

using namespace std::chrono_literals;

// Held by tests that compare message texts. exchange sets the language and yields the former value
// in one step, and the destructor puts that back even when an ASSERT returns early.
struct English {
  std::uint8_t old = UI_LANG.exchange(1);
  ~English() { UI_LANG = old; }
};

// Polls like the frame logic until the attempt reports something other than "still waiting".
ConnectPoll settle(ConnectForm& form) {
  ConnectPoll poll;
  // The outcome of the wait is dropped: if it gives up, the last poll comes back as still waiting
  // and the caller's own checks fail.
  wait_until([&] {
    poll = poll_connection(form);
    // A host-key question ends the wait as well, since the test has to answer it before the
    // attempt can go on.
    return poll.connected || !poll.waiting || form.host_key_question;
  });
  return poll;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Waits until every attempt's thread has ended and is joined, so that none outlives its test.
void wait_attempts_end() { EXPECT_TRUE(join_awaited_threads(30s)) << "an attempt still runs"; }

// A port that accepts connections and never says a word: an FTP client waits for its greeting.
// With a greeting, each connection is accepted, greeted and then left without another word.
struct SilentServer {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);  // stop() must not wait for a connection
  std::uint16_t port = 0;
  std::atomic<bool> stopping = false;
  // Filled by the greeter thread alone and read only after stop() has joined it, so it needs no
  // lock.
  std::vector<int> taken;
  std::thread greeter;
  explicit SilentServer(std::string greeting = {}) {
    // The port is left at 0, so the kernel picks a free one, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // Without a greeting no thread is needed: the kernel completes connections up to the backlog
    // by itself, and the client waits for words that do not come.
    if (greeting.empty()) return;
    greeter = std::thread([this, greeting = std::move(greeting)] {
      while (!stopping) {
        // The socket does not block, so the loop looks at stopping again after each short sleep
        // even if no client ever connects.
        if (const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); c >= 0) {
          (void)!::write(c, greeting.data(), greeting.size());
          // Kept open until stop(), because closing it here would tell the client that the
          // connection has ended.
          taken.push_back(c);
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~SilentServer() { stop(); }
  // Accepts what waits and closes it, so the client reads the end at once, then stops listening.
  void stop() {
    // Makes a second call harmless, so a test may stop the server early and still leave the
    // destructor to run.
    if (fd < 0) return;
    stopping = true;
    // The greeter uses both fd and taken, so it has to end before either is touched here.
    if (greeter.joinable()) greeter.join();
    for (const int c : taken) ::close(c);
    for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) ::close(c);
    ::close(fd);
    fd = -1;
  }
};

TEST(ConnectForm, ValidationTable) {
  English english;
  struct Case {
    std::string host, port;
    std::optional<std::uint16_t> expected;  // none: the error below
    std::string error;
  } cases[] = {
      {"   ", "22", std::nullopt, "Host is required."}, {"h", " 2121 ", 2121, ""}, {"h", "+21", 21, ""},
      {"h", "0", 0, ""},  {"h", "65535", 65535, ""}, {"h", "65536", std::nullopt, "Invalid port."},
      {"h", "-1", std::nullopt, "Invalid port."},   {"h", "21a", std::nullopt, "Invalid port."},
      {"h", "", std::nullopt, "Invalid port."},     {"h", "+", std::nullopt, "Invalid port."},
      {"h", "-", std::nullopt, "Invalid port."},    {"h", "++2", std::nullopt, "Invalid port."},
      // known_hosts would read these as two hosts or a line of other fields
      {"a,b", "22", std::nullopt, "Invalid host."}, {" a b ", "22", std::nullopt, "Invalid host."},
      {"a\tb", "22", std::nullopt, "Invalid host."},
  };
  // The accepted rows show the port's rules: blanks around it are dropped and one leading plus is
  // allowed, so " 2121 " gives 2121 and "+21" gives 21. 0 and 65535 are the ends of the range;
  // 65536 no longer fits into 16 bits.
  for (const Case& c : cases) {
    ConnectForm form = reset_connection_form(Side::Left);
    form.host = c.host;
    form.port_text = c.port;
    Result<RemoteParams> params = connection_params(form);
    if (c.expected) {
      ASSERT_TRUE(params) << c.port << ": " << params.error();
      EXPECT_EQ(params->port, *c.expected);
    } else {
      ASSERT_FALSE(params);
      EXPECT_EQ(params.error(), c.error) << "[" << c.host << "] [" << c.port << "]";
    }
  }
  // The host loses the blanks and tabs around it, while the user name and password keep theirs,
  // since a blank can be part of either. A root path of blanks alone counts as none and becomes
  // "/".
  ConnectForm form = reset_connection_form(Side::Right);
  form.host = "  nas \t";
  form.username = " me ";
  form.password = " secret ";
  form.root_path = "   ";
  const RemoteParams params = *connection_params(form);
  EXPECT_EQ(params.host, "nas");
  EXPECT_EQ(params.username, " me ") << "sent with its spaces";
  EXPECT_EQ(params.password, " secret ");
  EXPECT_EQ(params.root_path, "/");
  // Neither protocol nor port was set on this form, so SFTP and the 22 in the root's name come
  // from the reset.
  EXPECT_EQ(params.protocol, RemoteProtocol::Sftp);
  EXPECT_EQ(remote_root_path(params), "/REMOTE/sftp/nas_22");
}

TEST(ConnectForm, AFormErrorLeavesTheRunningAttemptAlone) {
  English english;
  SilentServer silent;
  ConnectForm form = reset_connection_form(Side::Left);
  form.protocol = RemoteProtocol::Ftp;
  form.host = "127.0.0.1";
  form.port_text = std::to_string(silent.port);
  start_connect(form, {});
  ASSERT_TRUE(form.events && form.connecting);
  form.port_text = "nope";
  // The port is checked before the running attempt is touched, so the form keeps its channel, and
  // form.attempt still holds the first port.
  start_connect(form, {});
  EXPECT_EQ(form.error, "Invalid port.");
  EXPECT_TRUE(form.events && form.connecting) << "no thread started, the earlier attempt stays";
  EXPECT_EQ(form.attempt->port, silent.port);
  // The attempt is still waiting for a greeting. Closing its connection lets it fail and its
  // thread end, so that the join below does not have to sit out a time-out.
  silent.stop();
  wait_attempts_end();
}

TEST(ConnectForm, AChannelClosedWithoutAnEventIsAnInternalError) {
  English english;
  ConnectForm form = reset_connection_form(Side::Left);
  // The test plays the attempt's part and holds the sending end itself. While tx exists and says
  // nothing, the form counts as waiting.
  auto [tx, rx] = channel<RemoteEvent>();
  form.events = std::move(rx);
  form.connecting = true;
  EXPECT_TRUE(poll_connection(form).waiting);
  { auto gone = std::move(tx); }
  // Moving tx into a local of an inner block destroyed it there, which closed the channel without
  // any event having been sent.
  const ConnectPoll poll = poll_connection(form);
  EXPECT_FALSE(poll.waiting || poll.connected);
  EXPECT_EQ(form.error, "Internal connection error.");
  // The form is back at rest, with neither channel end left over from the lost attempt.
  EXPECT_FALSE(form.connecting || form.events || form.answers);
}

TEST(ConnectFlow, ASecondAttemptSupersedesTheFirst) {
  FtpServer ftp;
  ASSERT_TRUE(ftp.ready()) << ftp.log();
  SilentServer slow;
  ConnectForm form = reset_connection_form(Side::Right);
  form.protocol = RemoteProtocol::Ftp;
  form.host = "127.0.0.1";
  form.port_text = std::to_string(slow.port);
  // This attempt connects to the silent server and stays there, so it is still running when the
  // second one starts.
  start_connect(form, {});
  EXPECT_TRUE(poll_connection(form).waiting);

  form.port_text = std::to_string(ftp.port());
  form.username = ftp.user();
  form.password = ftp.password();
  // The same form starts again with another port and a login. Whatever the first attempt may still
  // report must not reach the form from here on.
  start_connect(form, {});
  ConnectPoll poll = settle(form);
  ASSERT_TRUE(poll.connected) << form.error.value_or("");
  EXPECT_EQ(poll.connected->params.port, ftp.port()) << "only the second attempt reports";
  EXPECT_EQ(poll.connected->root, "/REMOTE/ftp/127.0.0.1_" + std::to_string(ftp.port()));
  EXPECT_TRUE(poll.connected->fs->list_dir("/"));
  // The first attempt may still be waiting for its greeting, and its thread has to end before the
  // join.
  slow.stop();
  wait_attempts_end();
}

// A server that takes the connection and then falls silent (WebDAV: before its reply; FTP after its
// greeting; SSH after its banner): dropping the form (its Cancel or close) gives the attempt up at
// once, long before the server's time-out would.
TEST(ConnectFlow, ClosingTheFormGivesAWaitingAttemptUp) {
  ConnectOptions options;
  // Five minutes, far beyond the one second allowed for the join below, so a time-out cannot be
  // what ends an attempt here.
  options.webdav.timeout = 300s;
  options.ftp.timeout = 300s;
  options.sftp.request_timeout = 300s;
  TempDir dir;
  // Keeps the SSH row away from the known_hosts file of the user who runs the tests.
  options.sftp.known_hosts_path = (dir.path() / "known_hosts").string();
  const struct Case {
    RemoteProtocol protocol;
    std::string greeting;
  } cases[] = {
      {RemoteProtocol::WebDav, ""},
      {RemoteProtocol::Ftp, "220 ready\r\n"},
      {RemoteProtocol::Sftp, "SSH-2.0-OpenSSH_9.2p1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(protocol_caption(c.protocol));
    SilentServer silent(c.greeting);
    std::optional<ConnectForm> form = reset_connection_form(Side::Left);
    form->protocol = c.protocol;
    form->insecure_http = true;
    form->host = "127.0.0.1";
    form->username = "me";
    form->port_text = std::to_string(silent.port);
    start_connect(*form, options);
    // The attempt has spoken (its request, its user name, its banner) and waits for the answer.
    EXPECT_TRUE(wait_until([&] { return unread_bytes_at(silent.port) > 0; })) << "the attempt never reached the server";
    EXPECT_TRUE(poll_connection(*form).waiting) << form->error.value_or("");
    form.reset();
    // Joined before silent.stop(), so the server closing its side cannot be what ended the
    // attempt.
    EXPECT_TRUE(join_awaited_threads(1s)) << "the attempt still waits on the server";
    silent.stop();
    wait_attempts_end();
  }
}

// A tab's connection is closed on a thread of its own that the program waits for: dropping it
// never waits for the server, and once the close ends the wait joins it.
TEST(ConnectFlow, AConnectionDroppedClosesOnAnAwaitedThread) {
  // The destructor blocks until the test opens the gate and only then sets closed, so the test
  // decides when the close ends. closed is a reference to the test's own variable because the
  // object is gone by the time it is read.
  struct SlowToClose : FakeRemoteFs {
    std::shared_future<void> may_close;
    std::atomic<bool>& closed;
    SlowToClose(std::shared_future<void> gate, std::atomic<bool>& done) : may_close(std::move(gate)), closed(done) {}
    ~SlowToClose() override {
      may_close.wait();
      closed = true;
    }
  };
  std::promise<void> release;
  std::atomic<bool> closed = false;
  std::shared_ptr<RemoteFs> held =
      closed_in_background(std::make_unique<SlowToClose>(release.get_future().share(), closed));
  held.reset();  // returns while the close waits
  EXPECT_FALSE(closed);
  // The gate is still shut, so this short wait runs out and returns false. The thread stays on the
  // list and is joined by the longer wait below.
  EXPECT_FALSE(join_awaited_threads(20ms)) << "the close still runs";
  release.set_value();
  EXPECT_TRUE(join_awaited_threads(10s));
  EXPECT_TRUE(closed);
}

TEST(ConnectFlow, AFailedAttemptShowsTheBackendsText) {
  SilentServer silent;
  ::close(silent.fd);  // nobody listens any more
  // The port was bound a moment ago and now has no listener, so the connection is refused. Setting
  // fd to -1 keeps the destructor from closing the same number again, which could by then belong
  // to another descriptor.
  silent.fd = -1;
  ConnectForm form = reset_connection_form(Side::Left);
  form.protocol = RemoteProtocol::Ftp;
  form.host = "127.0.0.1";
  form.port_text = std::to_string(silent.port);
  start_connect(form, {});
  const ConnectPoll poll = settle(form);
  EXPECT_FALSE(poll.connected || poll.waiting);
  // The wording belongs to the backend, so only the presence of a text is checked.
  EXPECT_TRUE(form.error && !form.error->empty());
  EXPECT_FALSE(form.connecting || form.events);
  wait_attempts_end();
}

struct SftpFlow : ::testing::Test {
  TempDir dir;
  std::unique_ptr<SshdServer> server;
  ConnectOptions options;
  std::string known_hosts;

  void SetUp() override {
    auto started = SshdServer::start();
    // Where no server can be started, skipping in SetUp keeps the test body from running, so the
    // tests may use server without a check.
    if (!started) GTEST_SKIP() << started.error();
    server = std::move(*started);
    // Only the path is set and no file is made, so a test starts without any known key unless it
    // writes one itself.
    known_hosts = dir.str() + "/known_hosts";
    options.sftp.known_hosts_path = known_hosts;
  }
  // Runs before the fixture's members are destroyed, so no attempt is still using the server or
  // the folder when they go. It also runs after a skip, when there is nothing to join.
  void TearDown() override { wait_attempts_end(); }
  ConnectForm form(std::string host = "127.0.0.1") const {
    ConnectForm f = reset_connection_form(Side::Left);
    f.host = std::move(host);
    f.port_text = std::to_string(server->port());
    f.username = server->user();
    f.password = server->password();
    return f;
  }
};

TEST_F(SftpFlow, FirstContactAsksThenRemembersTheKey) {
  ConnectForm f = form("  127.0.0.1 ");
  start_connect(f, options);
  ConnectPoll poll = settle(f);
  ASSERT_TRUE(f.host_key_question) << f.error.value_or("");
  EXPECT_EQ(f.host_key_question->host, "127.0.0.1") << "the host being verified, trimmed";
  EXPECT_EQ(f.host_key_question->port, server->port());
  // No key is on record for this host yet, so the prompt is the one for a new key and not for a
  // changed one.
  const auto* fresh = std::get_if<HostKeyNew>(&f.host_key_question->prompt);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->key_type, "ssh-ed25519");
  EXPECT_TRUE(fresh->fingerprint.starts_with("SHA256:"));
  answer_host_key(f, HostKeyAnswer::Accept);
  // The answer clears the question at once. Were it still set, the next settle would return
  // immediately, before the connection is made.
  EXPECT_FALSE(f.host_key_question);
  poll = settle(f);
  ASSERT_TRUE(poll.connected) << f.error.value_or("");
  EXPECT_NE(read_text(known_hosts).find(server->host_key_line()), std::string::npos);

  // A second form with the same options reads the known_hosts file that the first one has just
  // added to.
  ConnectForm again = form();
  start_connect(again, options);
  poll = settle(again);
  EXPECT_TRUE(poll.connected) << "a remembered key asks nothing";
  EXPECT_FALSE(again.host_key_question);
  EXPECT_TRUE(remote_connect(sshd_params(*server), options)) << "the silent road connects to a known key";
}

TEST_F(SftpFlow, AChangedKeyRefusedLeavesKnownHostsUnchanged) {
  // A line for this very server, written as [host]:port because the port is not 22, but with a
  // different key. That makes the prompt one for a changed key instead of a new one.
  const std::string other = "[127.0.0.1]:" + std::to_string(server->port()) +
                            " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n";
  { std::ofstream(known_hosts) << other; }
  ConnectForm f = form();
  start_connect(f, options);
  settle(f);
  ASSERT_TRUE(f.host_key_question) << f.error.value_or("");
  const auto* changed = std::get_if<HostKeyChanged>(&f.host_key_question->prompt);
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->known_fingerprint, changed->received_fingerprint);
  answer_host_key(f, HostKeyAnswer::Refuse);
  const ConnectPoll poll = settle(f);
  EXPECT_FALSE(poll.connected);
  EXPECT_EQ(f.error, std::string(kUnknownServerKey));
  // The whole text is compared, so neither a replaced line nor an added one would go unnoticed.
  EXPECT_EQ(read_text(known_hosts), other);
}

TEST_F(SftpFlow, TheSilentRoadNeverAsksNorAdds) {
  // This call takes no form through which a question could be put, so an unknown key is an error
  // straight away, and known_hosts is not even created.
  const auto opened = remote_connect(sshd_params(*server), options);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), std::string(kUnknownServerKey));
  EXPECT_FALSE(std::filesystem::exists(known_hosts));
}

// Points HOME and the data folder into the temporary folder, so what is looked up below them stays
// apart from the user's own files. dir has to come first: the other two are built from its path
// and, being destroyed in reverse order, are gone before it.
struct Favorites : ::testing::Test {
  TempDir dir;
  ScopedEnv home{"HOME", dir.str()};
  ScopedEnv data{"XDG_DATA_HOME", dir.str() + "/data"};
};

TEST_F(Favorites, BuiltFromWhatConnectedWithAnEncryptedPassword) {
  RemoteParams params{.host = "nas", .username = "", .password = "hunter2", .root_path = "/srv", .port = 2222,
                      .insecure_http = false, .protocol = RemoteProtocol::Sftp};
  const RemoteFavorite saved = favorite_from(params, true);
  // The label joins user name and host with an @, which stays even when the user name is empty.
  EXPECT_EQ(saved.label, "@nas");
  EXPECT_EQ(saved.port, 2222);
  ASSERT_TRUE(saved.password_protected);
  // The stored text must not contain the password in readable form.
  EXPECT_EQ(saved.password_protected->find("hunter2"), std::string::npos);
  EXPECT_FALSE(favorite_from(params, false).password_protected);
  params.password.clear();
  EXPECT_FALSE(favorite_from(params, true).password_protected) << "an empty password is not saved";

  // The saved password comes back, also through line breaks and padding; a foreign text gives none.
  RemoteFavorite wrapped = saved;
  wrapped.password_protected = wrapped.password_protected->substr(0, 10) + "\r\n " + wrapped.password_protected->substr(10);
  for (const RemoteFavorite& f : {saved, wrapped}) {
    const ConnectForm form = fill_connection_form(Side::Right, f);
    EXPECT_EQ(form.password, "hunter2");
    EXPECT_EQ(form.port_text, "2222");
    EXPECT_EQ(form.side, Side::Right);
    EXPECT_TRUE(form.save_favorite && form.save_password);
  }
  RemoteFavorite foreign = saved;
  foreign.password_protected = "not base64 at all!";
  // A text that cannot be turned back into a password leaves the field empty instead of failing,
  // so the rest of the form is still filled in.
  EXPECT_EQ(fill_connection_form(Side::Left, foreign).password, "");
}

TEST_F(Favorites, TheSameServerIsUpdatedInPlace) {
  std::vector<RemoteFavorite> list;
  auto make = [](std::string host, std::string root) {
    // The members are initialised in the order written, so label reads host before the initialiser
    // of .host moves it away.
    return RemoteFavorite{.label = "me@" + host, .protocol = RemoteProtocol::Ftp, .host = std::move(host), .port = 21,
                          .username = "me", .root_path = std::move(root), .insecure_http = false,
                          .password_protected = std::nullopt};
  };
  store_favorite(list, make("a", "/"));
  store_favorite(list, make("b", "/"));
  store_favorite(list, make("a", "/new"));
  store_favorite(list, make("A", "/"));  // letter case counts
  // Four calls leave three entries: the third matches the first although its root path differs, so
  // it replaces that entry and keeps its place. "A" matches neither and is added at the end.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].root_path, "/new");
  EXPECT_EQ(list[1].host, "b");
  EXPECT_EQ(list[2].host, "A");
}

}  // namespace

}  // namespace bl
